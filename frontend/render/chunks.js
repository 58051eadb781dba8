// The geometry of a long preview shown in part: the note's blocks are grouped
// in runs of about a fixed count ("chunks"); a chunk near the viewport holds its
// blocks' elements, one far from it is an empty stand-in of the chunk's height,
// measured when it was last shown or estimated from its HTML's length. The page
// then lays out a few screens of elements, not the whole note.
import { escapeAttribute, headingSlug } from './markdown.js'

export const CHUNK_BLOCKS = 32

// A note of at most this many blocks is always shown whole.
export const WHOLE_BLOCKS = 96

// The blocks' HTML split into chunks: [[html, ...], ...].
export function chunkHtmls(htmls, size = CHUNK_BLOCKS) {
  const chunks = []
  for (let i = 0; i < htmls.length; i += size) chunks.push(htmls.slice(i, i + size))
  return chunks
}

export function sameHtmls(a, b) {
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false
  return true
}

export function htmlLength(htmls) {
  let n = 0
  for (const html of htmls) n += html.length
  return n
}

// Heights per HTML character, learnt from the chunks measured so far. Before
// any measurement a chunk is estimated at a text line of ~26 px for ~170
// characters of HTML.
const DEFAULT_PX_PER_CHAR = 0.15

export function createHeightModel() {
  return { px: 0, chars: 0 }
}

export function learnHeight(model, chars, px) {
  if (chars <= 0 || !(px >= 0)) return
  model.px += px
  model.chars += chars
}

export function estimateHeight(model, chars) {
  const ratio = model.chars > 0 ? model.px / model.chars : DEFAULT_PX_PER_CHAR
  return Math.max(1, Math.round(chars * ratio))
}

// The chunks to show and those to let go, from their tops (content
// coordinates, ascending) and the content's end: chunks that overlap
// [viewTop - ahead, viewBottom + ahead] are wanted; shown ones wholly outside
// [viewTop - keep, viewBottom + keep] may go. Returns {first, last} of the
// wanted run (last < first when there are no chunks) and the indices to drop.
export function liveWindow(tops, end, viewTop, viewBottom, ahead, keep, shown) {
  const bottomOf = (i) => (i + 1 < tops.length ? tops[i + 1] : end)
  let first = 0
  while (first < tops.length - 1 && bottomOf(first) <= viewTop - ahead) first++
  let last = first
  while (last < tops.length - 1 && tops[last + 1] < viewBottom + ahead) last++
  if (tops.length === 0) last = -1
  const drop = []
  for (const i of shown) {
    if (i >= first && i <= last) continue
    if (bottomOf(i) < viewTop - keep || tops[i] > viewBottom + keep) drop.push(i)
  }
  return { first, last, drop }
}

// The chunk whose blocks hold the heading found by its id, else by its
// data-heading text, as a heading scroll looks for it; -1 when none does.
export function headingChunk(chunks, text) {
  const byId = `id="${escapeAttribute('kvl-h-' + headingSlug(text))}"`
  const byText = `data-heading="${escapeAttribute(text)}"`
  for (const needle of [byId, byText]) {
    for (let c = 0; c < chunks.length; c++) {
      if (chunks[c].some((html) => html.includes(needle))) return c
    }
  }
  return -1
}
