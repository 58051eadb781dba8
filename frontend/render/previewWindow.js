// The live window of a long preview: the runs near the view are shown, far ones go back to
// stand-ins, and what the view shows keeps its place while runs above it change height. Works on
// the preview element and its runs (previewRuns.js) as the page has laid them out.
import { learnHeight, liveWindow } from './chunks.js'

// Runs within this many screens of the view are shown; shown ones farther than KEEP_SCREENS go
// back to stand-ins, so scrolling back and forth does not build them again and again.
export const AHEAD_SCREENS = 1
export const KEEP_SCREENS = 3

function topOfNode(node) {
  if (node.nodeType === 1) return node.getBoundingClientRect().top
  const range = node.ownerDocument.createRange()
  range.selectNode(node)
  return range.getBoundingClientRect().top
}

// The runs' tops and the content's end, in the element's content coordinates.
function runTops(element, runs) {
  const base = element.getBoundingClientRect().top - element.scrollTop
  const tops = []
  for (let i = 0; i < runs.count; i++) tops.push(topOfNode(runs.head(i)) - base)
  const last = element.lastElementChild
  const end = last ? last.getBoundingClientRect().bottom - base : 0
  return { tops, end }
}

// The first run that begins inside the view, or the one the view ends in: changes above it move
// it, and the view moves with it.
function anchorOf(tops, viewTop) {
  for (let i = 0; i < tops.length; i++) if (tops[i] >= viewTop) return i
  return tops.length - 1
}

// Shows the runs near the view and lets far ones go, measuring the runs it shows into `heights`.
// Returns whether it showed any (their embeds are still to fill).
export function showNearView(element, runs, heights) {
  if (runs.count === 0) return false
  const screen = element.clientHeight || element.ownerDocument.defaultView?.innerHeight || 800
  let grew = false
  for (let pass = 0; pass < 3; pass++) {
    const { tops, end } = runTops(element, runs)
    const viewTop = element.scrollTop
    const shown = []
    for (let i = 0; i < runs.count; i++) if (runs.isShown(i)) shown.push(i)
    const { first, last, drop } = liveWindow(
      tops,
      end,
      viewTop,
      viewTop + screen,
      screen * AHEAD_SCREENS,
      screen * KEEP_SCREENS,
      shown,
    )
    const wanted = []
    for (let i = first; i <= last; i++) if (!runs.isShown(i)) wanted.push(i)
    if (wanted.length === 0 && drop.length === 0) break
    const anchor = anchorOf(tops, viewTop)
    const bottomOf = (i) => (i + 1 < tops.length ? tops[i + 1] : end)
    for (const i of drop) runs.hideRun(i, bottomOf(i) - tops[i])
    for (const i of wanted) runs.showRun(i)
    const after = runTops(element, runs)
    for (const i of wanted) {
      if (i + 1 >= runs.count) continue
      const height = after.tops[i + 1] - after.tops[i]
      learnHeight(heights, runs.chars(i), height)
      runs.measured(i, height)
    }
    const moved = after.tops[anchor] - tops[anchor]
    if (moved) element.scrollTop += moved
    if (wanted.length > 0) grew = true
  }
  return grew
}
