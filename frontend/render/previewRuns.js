// The children of a preview element as runs of top-level blocks (the chunks of chunks.js). A run
// the page shows holds its blocks' nodes; a run far from the view is one empty stand-in element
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

  // Puts the blocks' HTML into the element. Returns whether the shown elements changed. `same`,
  // when known, is {head, tail}: the first `head` and the last `tail` blocks are those shown now
  // (the same HTML), so only the runs between are compared.
  function show(htmls, same = null) {
    const groups = chunkHtmls(htmls)
    partial = htmls.length > WHOLE_BLOCKS
    let changed = false
    const kept = Math.min(runs.length, groups.length)
    const head = same ? Math.min(same.head, total, htmls.length) : 0
    const tail = same && total === htmls.length ? Math.min(same.tail, total - head) : 0
    // Run c holds the same blocks before and after when they lie wholly in the common head, or,
    // with as many blocks as before (no run's blocks shifted), wholly in the common tail.
    const unchanged = (c) =>
      runs[c].htmls.length === groups[c].length &&
      (c * CHUNK_BLOCKS + groups[c].length <= head || c * CHUNK_BLOCKS >= htmls.length - tail)
    total = htmls.length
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
        continue
      }
      // A stand-in keeps its measured height, changed by the estimate of what its blocks gained
      // or lost.
      const chars = htmlLength(groups[c])
      const before = run.height ?? estimateHeight(heights, run.chars)
      const height = before + estimateHeight(heights, chars) - estimateHeight(heights, run.chars)
      run.htmls = groups[c]
      run.chars = chars
      run.height = Math.max(1, Math.round(height))
      run.gap.style.height = `${run.height}px`
    }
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
