// Export of a note: the export name, the rewrite of the note into plain
// Markdown, its HTML with embeds filled, the inlining of images as data URLs
// and the stand-alone HTML document with the export style sheet (exportSheet.js).
// Pure functions: the note list, the note reader and fetch are handed in.
import MarkdownIt from 'markdown-it'
import { assetUrl } from '../api.js'
import { exportStyleSheet } from './exportSheet.js'
import {
  embedImagePath,
  escapeAttribute,
  escapeHtml,
  headingSlug,
  isImagePath,
  resolveNoteLink,
  splitFrontMatter,
} from './markdown.js'

// A parser of its own: plain CommonMark with tables and strikethrough, none of
// the preview's rules, since the note is rewritten into plain Markdown first.
const exportParser = new MarkdownIt('default', { html: false, linkify: true })

// The open note's last path segment without ".md"; "未命名" when that is empty.
export function exportName(path) {
  const name = (path ?? '').slice((path ?? '').lastIndexOf('/') + 1).replace(/\.md$/i, '')
  return name === '' ? '未命名' : name
}

export const EMBED_PREFIX = '%%EMBED::'
export const EMBED_SUFFIX = '%%'

// --- code regions ---------------------------------------------------------

// The body as pieces {text, raw}: raw pieces are fenced or indented code
// blocks and inline code spans, which the rewrite leaves as they are.
function codePieces(body) {
  const tokens = []
  exportParser.block.parse(body, exportParser, {}, tokens)
  const codeLines = []
  for (const token of tokens) {
    if ((token.type === 'fence' || token.type === 'code_block') && token.map) codeLines.push(token.map)
  }
  if (codeLines.length === 0) return splitInlineCode(body)
  // line start offsets
  const starts = [0]
  for (let i = body.indexOf('\n'); i !== -1; i = body.indexOf('\n', i + 1)) starts.push(i + 1)
  const offset = (line) => (line < starts.length ? starts[line] : body.length)
  const pieces = []
  let last = 0
  for (const [from, to] of codeLines) {
    const a = offset(from)
    const b = offset(to)
    if (a < last) continue
    if (a > last) pieces.push(...splitInlineCode(body.slice(last, a)))
    pieces.push({ text: body.slice(a, b), raw: true })
    last = b
  }
  if (last < body.length) pieces.push(...splitInlineCode(body.slice(last)))
  return pieces
}

// Splits inline code spans (a run of backticks up to the next run of the same
// length, within one paragraph) out of prose.
function splitInlineCode(text) {
  const pieces = []
  // paragraph ends (blank lines), in text order; `next` follows the scan
  const ends = [...text.matchAll(/\n[ \t]*\n/g)].map((m) => m.index)
  let next = 0
  let last = 0
  let i = 0
  while (i < text.length) {
    const ch = text[i]
    if (ch === '\\') {
      i += 2
      continue
    }
    if (ch !== '`') {
      i++
      continue
    }
    let j = i
    while (text[j] === '`') j++
    while (next < ends.length && ends[next] < j) next++
    const limit = next < ends.length ? ends[next] : text.length
    const end = closingRun(text, j, j - i, limit)
    if (end === -1) {
      i = j
      continue
    }
    if (i > last) pieces.push({ text: text.slice(last, i), raw: false })
    pieces.push({ text: text.slice(i, end), raw: true })
    last = i = end
  }
  if (last < text.length) pieces.push({ text: text.slice(last), raw: false })
  return pieces
}

// End of the backtick run of exactly `length` that closes a span opened
// before `from`, or -1 when none comes before `limit` (the paragraph's end).
function closingRun(text, from, length, limit) {
  let k = text.indexOf('`', from)
  while (k !== -1 && k < limit) {
    let e = k
    while (text[e] === '`') e++
    if (e - k === length) return e
    k = text.indexOf('`', e)
  }
  return -1
}

// Runs one rewrite over the prose pieces; `replace` gets the match and gives
// the pieces to put in its place. `atStart(match, pieces, index)` may veto a
// match at the very start of a piece.
function rewrite(pieces, pattern, replace, vetoAtStart = null) {
  const out = []
  for (let n = 0; n < pieces.length; n++) {
    const piece = pieces[n]
    if (piece.raw) {
      out.push(piece)
      continue
    }
    const prev = out.length ? out[out.length - 1].text : ''
    let last = 0
    pattern.lastIndex = 0
    for (const match of piece.text.matchAll(pattern)) {
      if (match.index === 0 && vetoAtStart && vetoAtStart(prev)) continue
      if (match.index > last) out.push({ text: piece.text.slice(last, match.index), raw: false })
      out.push(...replace(match))
      last = match.index + match[0].length
    }
    if (last < piece.text.length) out.push({ text: piece.text.slice(last), raw: false })
  }
  return out
}

// --- the rewrite ----------------------------------------------------------

const EMBED = /!\[\[([^[\]\n]*)\]\]/g
const WIKILINK = /(?<!!)\[\[([^[\]\n]*)\]\]/g
const TAG = /(?<!\S)#([\p{L}\p{N}_][\p{L}\p{N}_/-]*)/gu
const MARK = /==([^=\n]+)==/g

// Backslash before every ASCII punctuation character, so the parser shows a
// target as the literal text it is (no emphasis, no link, no entity).
function escapeMarkdown(text) {
  return text.replace(/[!-/:-@[-`{-~]/g, '\\$&')
}

function embedTarget(inner) {
  return inner.split('|')[0].split('#')[0].trim()
}

// The address of a wiki link, written between angle brackets so that a path
// with spaces or parentheses stays one destination.
function linkDestination(address) {
  return '<' + address.replace(/[\\<>&]/g, '\\$&') + '>'
}

function wikiLinkPieces(inner, notes) {
  const parts = inner.split('|')
  const linkPart = parts[0]
  const alias = parts.length > 1 ? parts[1].trim() : ''
  const text = alias !== '' ? alias : linkPart.trim()
  const [target, heading] = linkPart.trim().split('#')
  const resolved = resolveNoteLink(target, notes).path
  let address = (resolved !== null ? resolved.replace(/\.md$/i, '') : target) + '.html'
  if (heading !== undefined && heading !== '') address += '#kvl-h-' + headingSlug(heading)
  return [
    { text: '[' + text, raw: false },
    { text: '](' + linkDestination(address) + ')', raw: true },
  ]
}

// The note's body in plain Markdown for the export parser: embeds as
// placeholders, wiki links as Markdown links, tags as inline code, marks as
// bold. Code blocks and code spans are left as they are.
export function toExportMarkdown(text, notes = []) {
  let pieces = codePieces(splitFrontMatter(text).body)
  pieces = rewrite(pieces, EMBED, (m) => [
    { text: EMBED_PREFIX + escapeMarkdown(embedTarget(m[1])) + EMBED_SUFFIX, raw: true },
  ])
  pieces = rewrite(pieces, WIKILINK, (m) => wikiLinkPieces(m[1], notes))
  pieces = rewrite(
    pieces,
    TAG,
    (m) => [{ text: '`#' + m[1] + '`', raw: true }],
    (prev) => prev !== '' && !/\s$/.test(prev),
  )
  pieces = rewrite(pieces, MARK, (m) => [{ text: '**' + m[1] + '**', raw: false }])
  return pieces.map((p) => p.text).join('')
}

// --- HTML -----------------------------------------------------------------

const ENTITY = /&(amp|lt|gt|quot|#39);/g
const ENTITY_CHARS = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" }

export function unescapeHtml(text) {
  return text.replace(ENTITY, (_, name) => ENTITY_CHARS[name])
}

const PLACEHOLDER = /<p>%%EMBED::(.*?)%%<\/p>|%%EMBED::(.*?)%%/g

// HTML of the note's body for export. ctx: {notes, readNote(path) -> Promise
// of the text, attachmentsDir, translateWith(key, params)}. Embeds are filled
// one level deep: an embedded note's body is shown as written.
export async function renderExportHtml(text, ctx) {
  const { notes = [], readNote, attachmentsDir = '', translateWith } = ctx
  const html = exportParser.render(toExportMarkdown(text, notes))
  const targets = new Set()
  for (const m of html.matchAll(PLACEHOLDER)) targets.add(unescapeHtml((m[1] ?? m[2]).trim()))
  if (targets.size === 0) return html
  const filled = new Map()
  await Promise.all(
    [...targets].map(async (target) => {
      filled.set(target, await embedHtml(target, notes, readNote, attachmentsDir, translateWith))
    }),
  )
  return html.replace(PLACEHOLDER, (_, alone, inline) => {
    const fill = filled.get(unescapeHtml((alone ?? inline).trim()))
    if (typeof fill === 'string') return fill
    // an image stays inline inside a paragraph and gets its own one alone
    return alone !== undefined ? `<p>${fill.image}</p>` : fill.image
  })
}

async function embedHtml(target, notes, readNote, attachmentsDir, translateWith) {
  if (isImagePath(target)) {
    const src = assetUrl(embedImagePath(target, attachmentsDir))
    return { image: `<img src="${escapeAttribute(src)}" alt="${escapeAttribute(target)}">` }
  }
  const path = resolveNoteLink(target, notes).path
  if (path !== null) {
    try {
      const body = splitFrontMatter(await readNote(path)).body
      return exportParser.render(body).replace(/\n$/, '')
    } catch {
      // an unreadable note is reported like a missing one
    }
  }
  return `<blockquote>${escapeHtml(translateWith('ex.embedMissing', { name: target }))}</blockquote>`
}

// --- images ---------------------------------------------------------------

const SRC = /\ssrc=(["'])(.*?)\1/g
const REMOTE = /^(?:https?:|data:|blob:)/i

// Where an image source is loaded from, as the preview loads it: kvlasset
// addresses as they are, anything else as a vault path (percent-encoding
// undone, one leading "/" dropped).
export function imageAddress(src) {
  if (/^kvlasset:/i.test(src)) return src
  let path = src
  try {
    path = decodeURIComponent(src)
  } catch {
    // a source whose encoding cannot be undone is used as it stands
  }
  if (path.startsWith('/')) path = path.slice(1)
  return assetUrl(path)
}

function base64(bytes) {
  let binary = ''
  const CHUNK = 0x8000
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK))
  }
  return btoa(binary)
}

async function dataUrl(address, fetchFn) {
  const response = await fetchFn(address)
  if (!response.ok) return null
  const type = (response.headers.get('content-type') ?? '').split(';')[0].trim() || 'application/octet-stream'
  const bytes = new Uint8Array(await response.arrayBuffer())
  return `data:${type};base64,${base64(bytes)}`
}

// The HTML with every local image replaced by a data URL of its file. Each
// distinct source is fetched once; an image that cannot be fetched (failure
// or an answer other than 2xx) keeps its address.
export async function inlineImages(html, fetchFn = globalThis.fetch) {
  const sources = new Set()
  for (const m of html.matchAll(SRC)) {
    if (m[2] !== '' && !REMOTE.test(unescapeHtml(m[2]))) sources.add(m[2])
  }
  const urls = new Map()
  await Promise.all(
    [...sources].map(async (src) => {
      try {
        const url = await dataUrl(imageAddress(unescapeHtml(src)), fetchFn)
        if (url !== null) urls.set(src, url)
      } catch {
        // left as it was
      }
    }),
  )
  if (urls.size === 0) return html
  return html.replace(SRC, (whole, quote, value) => {
    const url = urls.get(value)
    return url === undefined ? whole : whole.replace(quote + value + quote, quote + url + quote)
  })
}

// --- style sheet and document ---------------------------------------------

// The export style sheet of the theme "dark", or else of the light theme.
export { exportStyleSheet }

// The stand-alone HTML file: one element a line.
export function exportDocument(name, bodyHtml, theme) {
  const title = escapeHtml(name)
  return [
    '<!DOCTYPE html>',
    '<html lang="zh-CN">',
    '<head>',
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${title}</title>`,
    `<style>${exportStyleSheet(theme)}</style>`,
    '</head>',
    '<body>',
    `<h1 class="export-title">${title}</h1>`,
    bodyHtml,
    '</body>',
    '</html>',
  ].join('\n')
}

// What the print root holds while printing. Its sheet styles the body, so it applies to print
// alone: a print dialog that is cancelled sends no "afterprint", and until the next export the
// filled root must leave the window as it was.
export function printRootHtml(name, bodyHtml, theme) {
  return `<style>@media print {\n${exportStyleSheet(theme)}\n}</style><h1>${escapeHtml(name)}</h1>${bodyHtml}`
}
