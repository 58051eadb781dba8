// Rendering a note block by block, for a preview that follows typing: the
// body is split into its top-level blocks, a block whose source text is
// unchanged takes its HTML from the last render, and only the blocks whose HTML
// changed need new elements. The blocks' HTML joined in order is exactly what
// renderMarkdown gives for the whole text, but for a long paragraph or list, which comes as pieces
// of its own (see longBlockPieces in markdown.js).
import { parseBlocks, renderParsedBlocks, reparseBlocks } from './markdown.js'

// The HTML of the blocks last rendered, by source text. It is valid for one
// set of reference definitions and one way of resolving links: clear it when
// the note list or the interface language changes.
// It also keeps the last parse, so the next edit parses only around itself.
// `shown` tells how the last parse stands to the blocks of the last finished
// plan (the ones the page shows): {head, tail}, the counts of blocks at each end
// that are those blocks with their HTML, or null when unknown.
// `complete` says the cache holds the HTML of every block of the last parse.
export function createBlockCache() {
  return { references: '', html: new Map(), parsed: null, shown: null, complete: false }
}

export function clearBlockCache(cache) {
  cache.html.clear()
  cache.shown = null
  cache.complete = false
}

// The relation to the shown blocks of two steps made one after the other.
function followOn(before, step) {
  if (!before || !step) return null
  return { head: Math.min(before.head, step.head), tail: Math.min(before.tail, step.tail) }
}

// Splits the text and takes what the cache knows: {parsed, blocks, pending,
// next, same}; blocks[i].html is null for a block still to render; `same`, when
// not null, is {head, tail}: the first `head` and the last `tail` blocks are
// those of the last finished plan, with the same HTML (the ones between may
// differ), so whoever shows the plan need not compare the others. `edit`, when
// known, is the span of the text that changed since the last plan (editSpan of
// the changes between), so the two texts need not be compared; with it, `text`
// may be the editor's document (a CodeMirror Text), read in slices around the
// edit and joined as a whole only when the whole text must be parsed.
export function planBlocks(text, cache, edit = null) {
  const whole = () => (text !== null && typeof text === 'object' ? text.toString() : text)
  const known = cache.complete ? null : (key) => cache.html.has(key)
  const partly = reparseBlocks(cache.parsed, text, known, edit)
  const parsed = partly ?? parseBlocks(whole())
  cache.parsed = parsed
  cache.shown = partly ? followOn(cache.shown, partly.same) : null
  // A block kept from the parse before already has its HTML (the cache's, for its key).
  const keptHtml = partly !== null && parsed.references === cache.references
  if (parsed.references !== cache.references) {
    cache.html.clear()
    cache.references = parsed.references
    cache.shown = null
  }
  const pending = []
  for (const block of parsed.blocks) {
    if (keptHtml && block.html !== null) continue
    const html = block.key === null ? undefined : cache.html.get(block.key)
    if (html === undefined) pending.push(block)
    else {
      block.html = html
      block.tokens = null
    }
  }
  cache.complete = pending.length === 0
  return { parsed, blocks: parsed.blocks, pending, next: 0, same: cache.shown }
}

const SLICE = 8

// Renders pending blocks in text order until all are done or `deadline`
// (a performance.now() time) has passed; at least one slice is rendered.
// Returns true once every block has its HTML.
export function renderPlan(plan, context, cache, deadline = Infinity, now = () => performance.now()) {
  const { pending } = plan
  do {
    const slice = pending.slice(plan.next, plan.next + SLICE)
    if (slice.length === 0) break
    renderParsedBlocks(plan.parsed, slice, context)
    for (const block of slice) if (block.key !== null) cache.html.set(block.key, block.html)
    plan.next += slice.length
  } while (plan.next < pending.length && now() < deadline)
  const done = plan.next >= pending.length
  if (done && cache.parsed === plan.parsed) cache.complete = true
  return done
}

// Lets go of the blocks the finished plan no longer has, so the cache never
// grows with the edits: once it holds much more than the plan's blocks (an edit
// leaves a block or two behind; walking a long note's blocks on every edit
// would cost more than the memory it frees). The plan's blocks are then the
// ones shown, which the next plans are told against.
export const SPARE_BLOCKS = 256
export function pruneCache(plan, cache) {
  if (cache.html.size > plan.blocks.length * 1.5 + SPARE_BLOCKS) {
    const kept = new Map()
    for (const block of plan.blocks) if (block.key !== null) kept.set(block.key, block.html)
    cache.html = kept
  }
  cache.shown = cache.parsed === plan.parsed ? { head: Infinity, tail: Infinity } : null
}

// The whole HTML of a render plan once it is finished.
export function planHtml(plan) {
  return plan.blocks.map((block) => block.html).join('')
}

// The runs of blocks that differ between two lists of block HTML, as
// [{from, to, at, until}]: before[from, to) is replaced by after[at, until).
// Common runs at both ends stay; between them, lists of equal length are
// compared block by block (links that resolve differently after a note-list
// change), others are replaced as one run (blocks added or removed).
export function diffBlocks(before, after) {
  let head = 0
  const shortest = Math.min(before.length, after.length)
  while (head < shortest && before[head] === after[head]) head++
  let tail = 0
  while (
    tail < shortest - head &&
    before[before.length - 1 - tail] === after[after.length - 1 - tail]
  )
    tail++
  const to = before.length - tail
  const until = after.length - tail
  if (head === to && head === until) return []
  if (to - head !== until - head) return [{ from: head, to, at: head, until }]
  const runs = []
  for (let i = head; i < to; i++) {
    if (before[i] === after[i]) continue
    const last = runs.at(-1)
    if (last && last.to === i) {
      last.to = i + 1
      last.until = i + 1
    } else runs.push({ from: i, to: i + 1, at: i, until: i + 1 })
  }
  return runs
}

const resolutionKeys = new WeakMap()

// What link resolution depends on in a note list (paths, titles, aliases, in
// order), as one text: lists with equal keys resolve every link alike.
export function resolutionKey(notes) {
  if (!notes) return ''
  const known = resolutionKeys.get(notes)
  if (known !== undefined) return known
  const key = JSON.stringify(notes.map((note) => [note.path, note.title, note.aliases ?? []]))
  resolutionKeys.set(notes, key)
  return key
}
