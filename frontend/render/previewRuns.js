// The children of a preview element as runs of top-level blocks (the chunks of chunks.js: cut at
// CHUNK_BLOCKS blocks, a run then grows or shrinks with the edits made inside it, so an edit that
// adds a block moves no other run's blocks). A run the page shows holds its blocks' nodes; a run far from the view is one empty stand-in element
// ("kvl-unshown") of the run's height, measured when it was last shown or estimated from its
// HTML. A short note is shown whole; a long one keeps far runs as stand-ins, and only its shown
// runs change in the page when their blocks change. Knows the element and plain HTML, nothing else.
import { CHUNK_BLOCKS, chunkHtmls, estimateHeight, htmlLength, sameHtmls, WHOLE_BLOCKS } from './chunks.js'
import { diffBlocks } from './blocks.js'
import { wholeNote } from './previewCopy.js'

// The blocks' HTML is parsed in one go, joined with a comment between blocks, which the page's
// own HTML never holds (a note's raw HTML is shown as text).
const SEPARATOR = '<!--kvl-block-->'
const COMMENT_NODE = 8

// heights: the height model of chunks.js, shared with whoever measures the shown runs.
export function createRuns(element, heights) {
  const doc = element.ownerDocument
  // One record a run: {htmls, chars, blocks, gap, height}. A shown run has blocks = [{html,
  // nodes}], nodes being what html parses to; another has its stand-in as gap.
  let runs = []
  let partial = false
  // How many blocks the runs hold.
  let total = 0

  // The DOM nodes of each block's HTML.
  function nodesOf(htmls) {
    const template = doc.createElement('template')
    template.innerHTML = htmls.join(SEPARATOR)
    const groups = [[]]
    for (const node of [...template.content.childNodes]) {
      if (node.nodeType === COMMENT_NODE) groups.push([])
      else groups.at(-1).push(node)
    }
    return groups
  }

  function fragmentOf(groups) {
    const fragment = doc.createDocumentFragment()
    for (const group of groups) fragment.append(...group)
    return fragment
  }

  function firstNodeOfBlocks(blocks, from = 0) {
    for (let i = from; i < blocks.length; i++) if (blocks[i].nodes.length > 0) return blocks[i].nodes[0]
    return null
  }

  function headOf(run) {
    return run.blocks ? firstNodeOfBlocks(run.blocks) : run.gap
  }

  // The first node of the runs from `index` on: where run index-1 ends.
  function headFrom(index) {
    for (let i = index; i < runs.length; i++) {
      const head = headOf(runs[i])
      if (head) return head
    }
    return null
  }

  function removeRun(run) {
    if (run.gap) run.gap.remove()
    if (run.blocks) for (const block of run.blocks) for (const node of block.nodes) node.remove()
  }

  function makeGap(height) {
    const gap = doc.createElement('div')
    gap.className = 'kvl-unshown'
    gap.setAttribute('aria-hidden', 'true')
    gap.style.height = `${Math.max(1, Math.round(height))}px`
    return gap
  }

  // Gives a run its elements, in place of its stand-in.
  function showRun(index) {
    const run = runs[index]
    if (run.blocks) return
    const groups = nodesOf(run.htmls)
    element.insertBefore(fragmentOf(groups), run.gap ?? headFrom(index + 1))
    if (run.gap) run.gap.remove()
    run.gap = null
    run.blocks = run.htmls.map((html, i) => ({ html, nodes: groups[i] }))
  }

  // Turns a shown run back into a stand-in of the height it had.
  function hideRun(index, height) {
    const run = runs[index]
    if (!run.blocks) return
    const gap = makeGap(height)
    element.insertBefore(gap, firstNodeOfBlocks(run.blocks) ?? headFrom(index + 1))
    for (const block of run.blocks) for (const node of block.nodes) node.remove()
    run.blocks = null
    run.gap = gap
    run.height = height
  }

  // Replaces, in a shown run, only the blocks whose HTML changed; the others keep their nodes
  // (and their filled embeds).
  function patchRun(index, htmls) {
    const run = runs[index]
    const changes = diffBlocks(run.htmls, htmls)
    // From the end, so the indices of the changes before stay valid.
    for (let r = changes.length - 1; r >= 0; r--) {
      const { from, to, at, until } = changes[r]
      const fresh = htmls.slice(at, until)
      const groups = nodesOf(fresh)
      const before = firstNodeOfBlocks(run.blocks, to) ?? headFrom(index + 1)
      for (let i = from; i < to; i++) for (const node of run.blocks[i].nodes) node.remove()
      element.insertBefore(fragmentOf(groups), before)
      run.blocks.splice(from, to - from, ...fresh.map((html, i) => ({ html, nodes: groups[i] })))
    }
    run.htmls = htmls
    run.chars = htmlLength(htmls)
    return changes.length > 0
  }

  // A stand-in's blocks changed: it keeps its measured height, changed by the estimate of what its
  // blocks gained or lost.
  function reshapeStandIn(run, htmls) {
    const chars = htmlLength(htmls)
    const before = run.height ?? estimateHeight(heights, run.chars)
    const height = before + estimateHeight(heights, chars) - estimateHeight(heights, run.chars)
    run.htmls = htmls
    run.chars = chars
    run.height = Math.max(1, Math.round(height))
    run.gap.style.height = `${run.height}px`
  }

  // The blocks between `head` and `tail` (see show) replaced inside the one run that holds them,
  // which then holds more or fewer blocks than the others: the runs after it keep their blocks,
  // their nodes and their heights. Returns whether the shown elements changed, or null when the
  // change reaches over more than one run or would leave a run empty or too long (the runs are
  // then cut again into runs of CHUNK_BLOCKS).
  function replaceInOneRun(htmls, head, tail) {
    if (runs.length === 0) return null
    let c = 0
    let start = 0
    while (c < runs.length - 1 && start + runs[c].htmls.length <= head) start += runs[c++].htmls.length
    const run = runs[c]
    const oldEnd = total - tail
    const newEnd = htmls.length - tail
    if (oldEnd > start + run.htmls.length) return null
    if (oldEnd === head && newEnd === head) return false
    const next = run.htmls.slice(0, head - start)
    for (let i = head; i < newEnd; i++) next.push(htmls[i])
    for (let i = oldEnd - start; i < run.htmls.length; i++) next.push(run.htmls[i])
    if (next.length === 0 || next.length > 2 * CHUNK_BLOCKS) return null
    if (run.blocks) return patchRun(c, next)
    reshapeStandIn(run, next)
    return false
  }

  // The runs cut again into runs of CHUNK_BLOCKS blocks: each compared with what it held, those
  // lying wholly in the common head, or (with as many blocks as before) in the common tail, and
  // holding the same blocks as before, without a look at their blocks.
  function rechunk(htmls, head, tail) {
    const groups = chunkHtmls(htmls)
    let changed = false
    const kept = Math.min(runs.length, groups.length)
    const starts = []
    for (let c = 0, at = 0; c < kept; at += runs[c++].htmls.length) starts.push(at)
    const unchanged = (c) =>
      starts[c] === c * CHUNK_BLOCKS &&
      runs[c].htmls.length === groups[c].length &&
      (starts[c] + groups[c].length <= head || starts[c] >= htmls.length - tail)
    while (runs.length > groups.length) {
      removeRun(runs.pop())
      changed = true
    }
    for (let c = runs.length; c < groups.length; c++) {
      const run = { htmls: groups[c], chars: htmlLength(groups[c]), blocks: null, gap: null, height: null }
      runs.push(run)
      if (partial) {
        run.gap = makeGap(estimateHeight(heights, run.chars))
        element.append(run.gap)
      }
    }
    for (let c = 0; c < kept; c++) {
      const run = runs[c]
      if (unchanged(c)) {
        run.htmls = groups[c]
        continue
      }
      if (sameHtmls(run.htmls, groups[c])) continue
      if (run.blocks) {
        if (patchRun(c, groups[c])) changed = true
      } else reshapeStandIn(run, groups[c])
    }
    return changed
  }

  // Puts the blocks' HTML into the element. Returns whether the shown elements changed. `same`,
  // when known, is {head, tail}: the first `head` and the last `tail` blocks are those shown now
  // (the same HTML), so only the blocks between are looked at: an edit inside one run changes that
  // run alone, however many blocks it adds or removes.
  function show(htmls, same = null) {
    partial = htmls.length > WHOLE_BLOCKS
    const head = same ? Math.min(same.head, total, htmls.length) : 0
    const tail = same ? Math.min(same.tail, total - head, htmls.length - head) : 0
    let changed = same ? replaceInOneRun(htmls, head, tail) : null
    if (changed === null) changed = rechunk(htmls, head, total === htmls.length ? tail : 0)
    total = htmls.length
    if (!partial) {
      for (let c = 0; c < runs.length; c++) {
        if (!runs[c].blocks) {
          showRun(c)
          changed = true
        }
      }
    }
    return changed
  }

  // Empties the element; the next show starts afresh.
  function clear() {
    element.replaceChildren()
    runs = []
    partial = false
    total = 0
  }

  return {
    // Whether the note is long enough to be shown in part.
    get partial() {
      return partial
    },
    get count() {
      return runs.length
    },
    isShown: (index) => runs[index].blocks !== null,
    // The length of a run's HTML, which its height is estimated from.
    chars: (index) => runs[index].chars,
    // The first node of a run in the page: its first block's, or its stand-in.
    head: (index) => headOf(runs[index]),
    // A shown run's height as laid out, kept for when it becomes a stand-in again.
    measured(index, height) {
      runs[index].height = height
    },
    // Each run's block HTML, [[html, ...], ...].
    htmls: () => runs.map((run) => run.htmls),
    show,
    showRun,
    hideRun,
    clear,
    // The whole note as a copy holds it, {text, html}: shown runs as they stand (embeds filled),
    // the others from their HTML.
    wholeNote: () =>
      wholeNote(
        runs.map((run) => (run.blocks ? { nodes: run.blocks.flatMap((block) => block.nodes) } : { htmls: run.htmls })),
        doc,
      ),
  }
}
