// The note renderer and the small text functions around it: front-matter
// split, heading slugs, outline, section and block extraction for embeds,
// image names and the page's own wiki-link resolver.
//
// One markdown-it parser, configured once, renders every note. Three inline
// rules of our own (wiki links and embeds, tags, marks) and six output rules
// shape the HTML the preview, embeds and canvas cards show. Everything here is
// synchronous and reads no files: embeds come out as empty placeholders that
// the preview fills afterwards.
import MarkdownIt from 'markdown-it'
import { assetUrl } from '../api.js'
import { translate } from '../i18n/index.js'

// ---------------------------------------------------------------- escapes

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }
const HTML_SPECIAL = /[&<>"]/g
const ATTRIBUTE_SPECIAL = /[&<>"']/g

export function escapeHtml(text) {
  return String(text).replace(HTML_SPECIAL, (ch) => HTML_ESCAPES[ch])
}

export function escapeAttribute(text) {
  return String(text).replace(ATTRIBUTE_SPECIAL, (ch) => HTML_ESCAPES[ch])
}

// ---------------------------------------------------------------- front matter

const BOM = '\uFEFF'
// A closing line: "---" or "..." and nothing but white space up to its line
// feed or the end of the text.
const FRONT_MATTER_CLOSE = /^(?:---|\.\.\.)[^\S\n]*(?:\n|(?![\s\S]))/m

function countLineFeeds(text) {
  let n = 0
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) n++
  return n
}

// {fm, body, bodyStartLine}: fm is the text between the "---" lines (or null
// when the note has no closed front matter); bodyStartLine is the 0-based line
// of the whole note on which the body begins.
export function splitFrontMatter(text) {
  const source = text.startsWith(BOM) ? text.slice(1) : text
  let openLength = 0
  if (source.startsWith('---\n')) openLength = 4
  else if (source.startsWith('---\r\n')) openLength = 5
  if (openLength === 0) return { fm: null, body: source, bodyStartLine: 0 }
  const rest = source.slice(openLength)
  const close = FRONT_MATTER_CLOSE.exec(rest)
  if (!close) return { fm: null, body: source, bodyStartLine: 0 }
  const fm = rest.slice(0, close.index)
  return {
    fm,
    body: rest.slice(close.index + close[0].length),
    bodyStartLine: countLineFeeds(fm) + 2,
  }
}

// ---------------------------------------------------------------- headings

const WHITE_RUN = /\s+/g
const NOT_SLUG = /[^\p{L}\p{N}\-_]/gu

// The part of a heading's element id after "kvl-h-"; never empty. Runs of "-"
// are kept and equal headings share a slug.
export function headingSlug(text) {
  const slug = String(text).trim().toLowerCase().replace(WHITE_RUN, '-').replace(NOT_SLUG, '')
  return slug === '' ? 'h' : slug
}

const OUTLINE_LINE = /^ {0,3}(#{1,6})[ \t]+(\S.*)$/
const CLOSING_HASHES = /\s*#+\s*$/

// A line without the carriage return a CRLF file leaves before its line feed.
function withoutCr(line) {
  return line.endsWith('\r') ? line.slice(0, -1) : line
}

// The headings of a note in text order, {level, text, line} with line counted
// in the whole note. Lines inside fenced code count too, as the index does.
export function extractOutline(text) {
  const { body, bodyStartLine } = splitFrontMatter(text)
  const items = []
  const lines = body.split('\n')
  for (let i = 0; i < lines.length; i++) {
    const heading = outlineHeading(lines[i], i + bodyStartLine)
    if (heading) items.push(heading)
  }
  return items
}

// The outline's row for one line of a note's body, {level, text, line}, or null when the line is no
// heading; `line` is its 0-based number in the whole note.
export function outlineHeading(text, line) {
  // Cheap test first: most lines of a long note are no heading.
  const hash = text.indexOf('#')
  if (hash === -1 || hash > 3) return null
  const match = OUTLINE_LINE.exec(withoutCr(text))
  if (!match) return null
  return { level: match[1].length, text: match[2].trim().replace(CLOSING_HASHES, ''), line }
}

const SECTION_HEADING = /^(#{1,6})\s+(.*)$/
const ANY_HEADING = /^(#{1,6})\s+/

// The lines under the first heading whose text (any case) is `heading`, up
// to the next heading of the same or a higher level; without the heading line.
export function extractHeadingSection(text, heading) {
  const wanted = String(heading).trim().toLowerCase()
  const lines = text.split('\n')
  let start = -1
  let level = 0
  for (let i = 0; i < lines.length; i++) {
    const match = SECTION_HEADING.exec(withoutCr(lines[i]))
    if (match && match[2].trim().toLowerCase() === wanted) {
      start = i + 1
      level = match[1].length
      break
    }
  }
  if (start === -1) return ''
  let end = lines.length
  for (let i = start; i < lines.length; i++) {
    const match = ANY_HEADING.exec(lines[i])
    if (match && match[1].length <= level) {
      end = i
      break
    }
  }
  return lines.slice(start, end).join('\n').trim()
}

// ---------------------------------------------------------------- blocks

const BLOCK_ID_AT_END = /\^([A-Za-z0-9-]+)\s*$/

function isBlank(line) {
  return line.trim() === ''
}

// The paragraph-like run of lines around the first line that ends with
// "^" + id, bounded by blank lines, without the id itself.
export function extractBlock(text, id) {
  const lines = text.split('\n')
  let at = -1
  for (let i = 0; i < lines.length; i++) {
    const match = BLOCK_ID_AT_END.exec(lines[i])
    if (match && match[1] === id) {
      at = i
      break
    }
  }
  if (at === -1) return ''
  let first = at
  while (first > 0 && !isBlank(lines[first - 1])) first--
  let last = at
  while (last < lines.length - 1 && !isBlank(lines[last + 1])) last++
  const joined = lines.slice(first, last + 1).join('\n')
  const marker = '^' + id
  const trimmedEnd = joined.trimEnd()
  const withoutId = trimmedEnd.endsWith(marker)
    ? trimmedEnd.slice(0, -marker.length).trimEnd()
    : joined
  return withoutId.trim()
}

// ---------------------------------------------------------------- images

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif']

export function isImagePath(name) {
  const lower = String(name).toLowerCase()
  return IMAGE_EXTENSIONS.some((ext) => lower.endsWith('.' + ext))
}

function trimSlashes(text) {
  let start = 0
  let end = text.length
  while (start < end && text[start] === '/') start++
  while (end > start && text[end - 1] === '/') end--
  return text.slice(start, end)
}

// The vault path an image embed loads: a path with "/" stands as written, a
// bare file name lives in the attachments folder.
export function embedImagePath(target, attachmentsDir) {
  const path = String(target).trim().replaceAll('\\', '/')
  if (path === '' || path.includes('/')) return path
  const folder = trimSlashes(String(attachmentsDir ?? '').trim()) || 'assets'
  return folder + '/' + path
}

const PASSED_SOURCE = /^(?:https?:|kvlasset:|data:|blob:)/i

// The src of a Markdown image: web, asset, data and blob addresses as they
// are; anything else is a vault path served through the asset scheme.
function imageSource(src) {
  if (src === '' || PASSED_SOURCE.test(src)) return src
  let path = src
  try {
    path = decodeURIComponent(src)
  } catch {
    // A broken escape: the path stays as written.
  }
  if (path.startsWith('/')) path = path.slice(1)
  return assetUrl(path)
}

// ---------------------------------------------------------------- link resolution

// Lookup tables for one note list, kept while the list itself is unchanged
// (the stores replace the list on every change). A render resolves every link
// of the note, so the lookups must not scan the whole list each time.
const lookups = new WeakMap()

function lookupFor(notes) {
  const cached = lookups.get(notes)
  if (cached && cached.length === notes.length) return cached
  const byPath = new Map()
  const byTitle = new Map()
  const byAlias = new Map()
  for (const note of notes) {
    const path = String(note.path ?? '').toLowerCase()
    if (!byPath.has(path)) byPath.set(path, note)
    const title = String(note.title ?? '').toLowerCase()
    const titled = byTitle.get(title)
    if (titled) titled.push(note)
    else byTitle.set(title, [note])
    const seen = new Set()
    for (const alias of note.aliases ?? []) {
      const key = String(alias).toLowerCase()
      if (seen.has(key)) continue
      seen.add(key)
      const aliased = byAlias.get(key)
      if (aliased) aliased.push(note)
      else byAlias.set(key, [note])
    }
  }
  const table = { length: notes.length, byPath, byTitle, byAlias }
  lookups.set(notes, table)
  return table
}

function pick(candidates) {
  if (!candidates || candidates.length === 0) return null
  return { path: candidates[0].path, ambiguous: candidates.length > 1 }
}

// {path, ambiguous}: the note a wiki-link target names in `notes` (in list
// order), by folder path, then title, then alias, ignoring case.
export function resolveNoteLink(target, notes) {
  const wanted = String(target ?? '').trim().replaceAll('\\', '/').toLowerCase()
  if (wanted === '' || !notes || notes.length === 0) return { path: null, ambiguous: false }
  const table = lookupFor(notes)
  if (wanted.includes('/')) {
    const exact = table.byPath.get(wanted)
    const withExt = table.byPath.get(wanted + '.md')
    let found = exact ?? withExt
    // Both forms present (rare): the one earlier in the list wins.
    if (exact && withExt && notes.indexOf(withExt) < notes.indexOf(exact)) found = withExt
    if (found) return { path: found.path, ambiguous: false }
  }
  const title = wanted.endsWith('.md') ? wanted.slice(0, -3) : wanted
  return (
    pick(table.byTitle.get(title)) ?? pick(table.byAlias.get(wanted)) ?? { path: null, ambiguous: false }
  )
}

// ---------------------------------------------------------------- inline rules

// The context of the render in progress ({resolveNote(target) → path|null});
// null outside a render, where every wiki link counts as unresolved.
let currentContext = null

const BANG = 0x21
const BRACKET = 0x5b
const HASH = 0x23
const EQUALS = 0x3d
const PAREN = 0x28

// '[[target#subpath|alias]]' and '![[...]]'.
function wikilinkRule(state, silent) {
  const { src, posMax } = state
  let pos = state.pos
  const embed = src.charCodeAt(pos) === BANG
  if (embed) pos++
  if (src.charCodeAt(pos) !== BRACKET || src.charCodeAt(pos + 1) !== BRACKET) return false
  const close = src.indexOf(']]', pos + 2)
  // The closing brackets must lie inside this inline range.
  if (close === -1 || close + 2 > posMax) return false
  const inner = src.slice(pos + 2, close)
  if (inner.includes('[') || inner.includes('\n')) return false
  if (!silent) {
    const bar = inner.indexOf('|')
    const linkPart = (bar === -1 ? inner : inner.slice(0, bar)).trim()
    const alias = bar === -1 ? null : inner.slice(bar + 1).trim()
    const hash = linkPart.indexOf('#')
    const target = (hash === -1 ? linkPart : linkPart.slice(0, hash)).trim()
    const subpath = hash === -1 ? null : linkPart.slice(hash + 1)
    const token = state.push(embed ? 'kvl_embed' : 'kvl_wikilink', '', 0)
    token.meta = { target, subpath, alias }
    token.content = src.slice(state.pos, close + 2)
  }
  state.pos = close + 2
  return true
}

const TAG_NAME = /#([\p{L}\p{N}_][\p{L}\p{N}_/-]*)/uy
const SPACE_BEFORE_TAG = /[\s(]/u
const DIGITS_ONLY = /^[0-9]+$/

// '#tag' at the start of the inline text or after white space or "(".
function tagRule(state, silent) {
  const { src, posMax } = state
  const pos = state.pos
  if (src.charCodeAt(pos) !== HASH) return false
  // Inside a Markdown link's text a "#" stays text, as it does for the index.
  if (state.linkLevel > 0) return false
  if (pos > 0 && !SPACE_BEFORE_TAG.test(src[pos - 1])) return false
  const scope = posMax < src.length ? src.slice(0, posMax) : src
  TAG_NAME.lastIndex = pos
  const match = TAG_NAME.exec(scope)
  if (!match) return false
  let name = match[1]
  let end = name.length
  while (end > 0 && name[end - 1] === '/') end--
  name = name.slice(0, end)
  if (name === '' || DIGITS_ONLY.test(name)) return false
  if (!silent) {
    const token = state.push('kvl_tag', '', 0)
    token.content = name
  }
  state.pos = pos + match[0].length
  return true
}

// '==text==': plain text between the markers, no "=" and no line break.
function markRule(state, silent) {
  const { src, posMax } = state
  const pos = state.pos
  if (src.charCodeAt(pos) !== EQUALS || src.charCodeAt(pos + 1) !== EQUALS) return false
  const close = src.indexOf('==', pos + 2)
  if (close === -1 || close === pos + 2 || close + 2 > posMax) return false
  const inner = src.slice(pos + 2, close)
  if (inner.includes('=') || inner.includes('\n')) return false
  if (!silent) {
    const token = state.push('kvl_mark', '', 0)
    token.content = inner
  }
  state.pos = close + 2
  return true
}

// ---------------------------------------------------------------- output rules

function resolveTarget(target) {
  if (target === '' || !currentContext?.resolveNote) return null
  return currentContext.resolveNote(target) ?? null
}

function wikilinkText({ target, subpath, alias }) {
  if (alias) return alias
  if (target) return subpath ? target + '#' + subpath : target
  if (subpath) return subpath
  return translate('pv.self2')
}

function renderWikilink(tokens, idx) {
  const meta = tokens[idx].meta
  const cls = resolveTarget(meta.target) ? 'internal-link' : 'internal-link is-unresolved'
  return (
    `<a class="${cls}" data-target="${escapeAttribute(meta.target)}"` +
    ` data-subpath="${escapeAttribute(meta.subpath ?? '')}" href="javascript:void(0)">` +
    `${escapeHtml(wikilinkText(meta))}</a>`
  )
}

function renderEmbed(tokens, idx) {
  const meta = tokens[idx].meta
  return (
    `<div class="kvl-embed" data-embed-target="${escapeAttribute(meta.target)}"` +
    ` data-embed-sub="${escapeAttribute(meta.subpath ?? '')}"></div>`
  )
}

function renderTag(tokens, idx) {
  const name = tokens[idx].content
  return `<a class="md-tag" data-tag="${escapeAttribute(name)}" href="javascript:void(0)">#${escapeHtml(name)}</a>`
}

function renderMark(tokens, idx) {
  return `<mark class="md-mark">${escapeHtml(tokens[idx].content)}</mark>`
}

function renderImage(tokens, idx) {
  const token = tokens[idx]
  const src = imageSource(token.attrGet('src') ?? '')
  return `<img src="${escapeAttribute(src)}" alt="${escapeAttribute(token.content)}" loading="lazy">`
}

function renderHeadingOpen(tokens, idx) {
  const token = tokens[idx]
  const inline = tokens[idx + 1]
  const raw = inline && inline.type === 'inline' ? inline.content : ''
  const id = 'kvl-h-' + headingSlug(raw)
  return `<${token.tag} id="${escapeAttribute(id)}" data-heading="${escapeAttribute(raw)}">`
}

// ---------------------------------------------------------------- the parser

const parser = new MarkdownIt('default', { html: false, linkify: true, breaks: false, typographer: false })
parser.inline.ruler.before('link', 'kvl_wikilink', wikilinkRule)
parser.inline.ruler.before('emphasis', 'kvl_tag', tagRule)
parser.inline.ruler.after('kvl_tag', 'kvl_mark', markRule)
parser.renderer.rules.kvl_wikilink = renderWikilink
parser.renderer.rules.kvl_embed = renderEmbed
parser.renderer.rules.kvl_tag = renderTag
parser.renderer.rules.kvl_mark = renderMark
parser.renderer.rules.image = renderImage
parser.renderer.rules.heading_open = renderHeadingOpen

// linkify-it's test scans the whole text with large Unicode classes and runs
// on every paragraph, though most hold no address at all. Every scheme it knows
// ("http:", "https:", "ftp:", "mailto:", "//") needs a ":" or "//", a bare e-mail
// address an "@", and a schemeless host (when fuzzy links are on) a ".": text
// without any of them cannot hold a link, so the full scan is skipped for it.
const linkifyTest = parser.linkify.test.bind(parser.linkify)
const LINK_CANDIDATE = linkifyTest('example.com') ? /[:@.]|\/\// : /[:@]|\/\//
parser.linkify.test = (text) => LINK_CANDIDATE.test(text) && linkifyTest(text)

// A tight task item: '<li>' then optional white space, "[ ]" / "[x]" / "[X]"
// and one white-space character.
const TASK_ITEM = /<li>(\s*)\[([ xX])\]\s/g

function taskCheckboxes(html) {
  if (html.indexOf('[') === -1) return html
  return html.replace(TASK_ITEM, (_, space, mark) => {
    const checked = mark === ' ' ? '' : ' checked'
    return `<li><input type="checkbox" class="md-task" disabled${checked}>${space ? '' : ' '}`
  })
}

// The HTML of a note's body (front matter left out). context.resolveNote
// decides which wiki links count as resolved.
export function renderMarkdown(text, context = null) {
  const previous = currentContext
  currentContext = context
  try {
    return taskCheckboxes(parser.render(splitFrontMatter(String(text ?? '')).body))
  } finally {
    currentContext = previous
  }
}

// ---------------------------------------------------------------- rendering by blocks

// The core chain split in two: the block stage runs over the whole body (it
// decides where each top-level block begins and ends and collects reference
// definitions); the rest (inline parsing, linkify, reference stripping, text
// joining) works token by token, so it can run on any run of top-level blocks.
const CORE_RULES = parser.core.ruler.__rules__.filter((rule) => rule.enabled)
const BLOCK_STAGE_END = CORE_RULES.findIndex((rule) => rule.name === 'block') + 1
if (BLOCK_STAGE_END === 0) throw new Error('markdown-it has no block rule')
const BLOCK_STAGE = CORE_RULES.slice(0, BLOCK_STAGE_END).map((rule) => rule.fn)
const TOKEN_STAGE = CORE_RULES.slice(BLOCK_STAGE_END).map((rule) => rule.fn)

const NORMALIZE = CORE_RULES.filter((rule) => rule.name === 'normalize').map((rule) => rule.fn)

function lineStartsOf(src) {
  const starts = [0]
  for (let i = src.indexOf('\n'); i !== -1; i = src.indexOf('\n', i + 1)) starts.push(i + 1)
  return starts
}

// The top-level blocks of the block stage's tokens, their line numbers moved
// down by `offset` lines; `src` holds exactly the lines the tokens were made from.
function blocksOf(tokens, src, offset) {
  const starts = lineStartsOf(src)
  const lineStart = (line) => (line < starts.length ? starts[line] : src.length)
  const blocks = []
  for (let i = 0; i < tokens.length; ) {
    const first = i
    let depth = tokens[i].nesting
    i++
    while (depth > 0 && i < tokens.length) depth += tokens[i++].nesting
    if (offset !== 0) for (let t = first; t < i; t++) if (tokens[t].map) tokens[t].map = tokens[t].map.map((line) => line + offset)
    const block = tokens.slice(first, i)
    const parts = longBlockPieces(block)
    parts.forEach((part, n) => {
      const map = part[0].map
      const text = map ? src.slice(lineStart(map[0] - offset), lineStart(map[1] - offset)) : null
      // A piece's HTML also depends on whether pieces come before and after it.
      const key = text === null || parts.length === 1 ? text : `${text}\0${n > 0 ? 1 : 0}${n + 1 < parts.length ? 1 : 0}`
      blocks.push({ key, lines: map ? [map[0], map[1]] : null, tokens: part, html: null })
    })
  }
  return blocks
}

// ---------------------------------------------------------------- long blocks in pieces

// A paragraph or a list of more lines than this is shown as pieces of about this many lines, each
// a block of its own: the preview then renders, lays out and shows the pieces near the view, and
// an edit renders the piece it touched again, instead of the whole block (a pasted paragraph of
// 40,000 lines took the web view 11 s to lay out, on each change). The pieces carry the classes
// below, which join them up again (no margin between them). A paragraph is cut only before a line
// that begins with a letter or a digit (and is no list marker), so each piece reads as the lines
// did inside the paragraph, apart from inline syntax running across the cut; a list is cut between
// its items, which keep their looseness and, in an ordered list, their numbers.
export const PIECE_LINES = 50
const PIECE_START = /^(?!\d{1,9}[.)]([ \t]|$))[\p{L}\p{N}]/u
const GOES_ON = 'kvl-piece-more'
const GOES_ON_FROM = 'kvl-piece-next'

function pieceOpening(open, map, n, count) {
  const copy = Object.assign(Object.create(Object.getPrototypeOf(open)), open)
  copy.map = map
  copy.attrs = open.attrs ? open.attrs.map((attr) => [...attr]) : null
  const classes = [n > 0 ? GOES_ON_FROM : '', n + 1 < count ? GOES_ON : ''].filter(Boolean).join(' ')
  copy.attrJoin('class', classes)
  return copy
}

function paragraphPieces(block) {
  const [open, inline, close] = block
  const [from, to] = open.map
  const lines = inline.content.split('\n')
  if (lines.length !== to - from) return [block]
  const cuts = [0]
  for (let line = PIECE_LINES; line < lines.length; line++)
    if (line - cuts.at(-1) >= PIECE_LINES && PIECE_START.test(lines[line])) cuts.push(line)
  if (cuts.length === 1) return [block]
  cuts.push(lines.length)
  const pieces = []
  for (let n = 0; n + 1 < cuts.length; n++) {
    const map = [from + cuts[n], from + cuts[n + 1]]
    const text = Object.assign(Object.create(Object.getPrototypeOf(inline)), inline, { map, children: [] })
    text.content = lines.slice(cuts[n], cuts[n + 1]).join('\n').trimEnd()
    const end = Object.assign(Object.create(Object.getPrototypeOf(close)), close)
    pieces.push([pieceOpening(open, map, n, cuts.length - 1), text, end])
  }
  return pieces
}

function listPieces(block) {
  const open = block[0]
  const close = block.at(-1)
  const items = []
  for (let t = 1; t < block.length - 1; t++)
    if (block[t].type === 'list_item_open' && block[t].level === open.level + 1) items.push(t)
  const cuts = [0]
  for (let n = 1; n < items.length; n++)
    if (block[items[n]].map[0] - block[items[cuts.at(-1)]].map[0] >= PIECE_LINES) cuts.push(n)
  if (cuts.length === 1) return [block]
  cuts.push(items.length)
  const pieces = []
  for (let n = 0; n + 1 < cuts.length; n++) {
    const firstItem = block[items[cuts[n]]]
    const end = cuts[n + 1] < items.length ? block[items[cuts[n + 1]]].map[0] : open.map[1]
    const opening = pieceOpening(open, [firstItem.map[0], end], n, cuts.length - 1)
    if (open.type === 'ordered_list_open') {
      const number = Number(firstItem.info)
      opening.attrs = (opening.attrs ?? []).filter(([name]) => name !== 'start')
      if (Number.isFinite(number) && number !== 1) opening.attrs.unshift(['start', String(number)])
    }
    const tokens = block.slice(items[cuts[n]], cuts[n + 1] < items.length ? items[cuts[n + 1]] : block.length - 1)
    pieces.push([opening, ...tokens, Object.assign(Object.create(Object.getPrototypeOf(close)), close)])
  }
  return pieces
}

// The pieces of one top-level block (its tokens), or the block alone.
function longBlockPieces(block) {
  const open = block[0]
  if (!open.map || open.map[1] - open.map[0] <= PIECE_LINES) return [block]
  if (open.type === 'paragraph_open' && block.length === 3 && block[1].type === 'inline') return paragraphPieces(block)
  if (open.type === 'bullet_list_open' || open.type === 'ordered_list_open') return listPieces(block)
  return [block]
}

// The body's top-level blocks, not yet rendered: {src, lineStarts, env,
// references, blocks: [{key, lines, tokens, html: null}]}. A block's key is its
// source text (null when its extent is unknown) and lines its [first, end) line
// numbers in src; references is the note's reference definitions as text,
// which every block's links may use.
export function parseBlocks(text) {
  const whole = String(text ?? '')
  const { fm, body } = splitFrontMatter(whole)
  const state = new parser.core.State(body, parser, {})
  for (const rule of BLOCK_STAGE) rule(state)
  const src = state.src
  const references = state.env.references ? JSON.stringify(state.env.references) : ''
  // Where the body starts in the whole text, when it is the whole text's end
  // unchanged (no line breaks or NULs normalised); -1 otherwise.
  const bodyAt = src === body ? whole.length - src.length : -1
  return { src, bodyAt, settledStart: settledStart(whole, fm, body), lineStarts: lineStartsOf(src), env: state.env, references, blocks: blocksOf(state.tokens, src, 0) }
}

// ---------------------------------------------------------------- parsing only around an edit

// A line that can only begin a block of its own after a blank line: nothing
// before it can take it in (no indentation that continues a list item, no list
// marker that continues a list).
const FRESH_LINE = /^(?![-*+][ \t]|[-*+]$|\d{1,9}[.)]([ \t]|$))[^ \t]/
const BLANK_LINE = /^[ \t]*$/
// Edits that may change how far away text reads: a fence opened or closed, a
// reference definition (its links may be anywhere in the note).
const FENCE_MARK = /```|~~~/
const DEFINITION_MARK = ']:'

function lineAt(starts, src, line) {
  if (line >= starts.length) return ''
  const end = line + 1 < starts.length ? starts[line + 1] - 1 : src.length
  return src.slice(starts[line], end)
}

// The last line whose start is at or before `pos`.
function lineOf(starts, pos) {
  let lo = 0
  let hi = starts.length - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (starts[mid] <= pos) lo = mid
    else hi = mid - 1
  }
  return lo
}

// The lengths of the longest common start and end of two texts (not
// overlapping), compared a run of characters at a time.
const RUN = 512
function commonEnds(a, b) {
  const shortest = Math.min(a.length, b.length)
  let head = 0
  while (head + RUN <= shortest && a.startsWith(b.substring(head, head + RUN), head)) head += RUN
  while (head < shortest && a.charCodeAt(head) === b.charCodeAt(head)) head++
  let tail = 0
  const room = shortest - head
  while (tail + RUN <= room && a.endsWith(b.substring(b.length - tail - RUN, b.length - tail), a.length - tail)) tail += RUN
  while (tail < room && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail)) tail++
  return { head, tail }
}

// The common start and end of the bodies before and after an edit, from the
// edit's span in the whole texts; null when the span does not fit them (a
// change in the front matter, a body that was normalised).
function editEnds(previous, whole, src, edit) {
  if (!edit || previous.bodyAt === undefined || previous.bodyAt < 0) return null
  const at = whole.length - src.length
  const old = previous.src
  const head = edit.fromA - previous.bodyAt
  const tail = old.length - (edit.toA - previous.bodyAt)
  const fits =
    at === previous.bodyAt &&
    edit.fromB === edit.fromA &&
    head >= 0 &&
    tail >= 0 &&
    head + tail <= old.length &&
    head + tail <= src.length &&
    edit.toB - at === src.length - tail
  return fits ? { head, tail } : null
}

const isText = (value) => typeof value === 'string'

// The body of an edited document as a text read in slices ({length,
// slice(from, to)}, what reparseBlocks needs of a body), or null when the edit
// may reach what comes before the body or brings characters to normalise.
function documentBody(previous, doc, edit) {
  if (!edit || !previous.settledStart || previous.bodyAt < 0 || edit.fromA < previous.bodyAt) return null
  if (/[\r\0]/.test(doc.sliceString(edit.fromB, edit.toB))) return null
  const at = previous.bodyAt
  const length = doc.length - at
  return { length, slice: (from, to = length) => doc.sliceString(at + from, at + to) }
}

// Whether an edit after the body's start leaves the front matter as it is:
// true when the front matter is closed by a whole line, or when the text cannot
// open one (a closing line at the text's very end could be typed on).
const OPENS_FRONT_MATTER = /^\uFEFF?---\r?\n/
function settledStart(whole, fm, body) {
  if (fm !== null) return whole.charAt(whole.length - body.length - 1) === '\n'
  return !OPENS_FRONT_MATTER.test(whole.slice(0, 6))
}

// The line starts of `src` from those of `old`, the two texts sharing their
// first `head` and last `tail` characters: only the lines between are looked at.
// They are kept in a typed array: a long note's are copied on every edit, which
// is then one block copy and one tight loop, and no garbage of a number a line.
function lineStartsAfter(oldStarts, old, src, head, tail) {
  const from = lineOf(oldStarts, head)
  const end = src.length - tail
  const between = src.slice(oldStarts[from], end)
  const added = []
  for (let i = between.indexOf('\n'); i !== -1; i = between.indexOf('\n', i + 1)) added.push(oldStarts[from] + i + 1)
  // Old lines whose line break lies in the common end keep their place from the end.
  const shift = src.length - old.length
  let line = lineOf(oldStarts, old.length - tail)
  if (oldStarts[line] <= old.length - tail) line++
  const starts = new Float64Array(from + 1 + added.length + oldStarts.length - line)
  starts.set(oldStarts.subarray ? oldStarts.subarray(0, from + 1) : oldStarts.slice(0, from + 1))
  starts.set(added, from + 1)
  let at = from + 1 + added.length
  for (; line < oldStarts.length; line++) starts[at++] = oldStarts[line] + shift
  return starts
}

// parseBlocks of `text`, from the parse of the text before an edit: only the
// blocks around the changed lines are parsed again, from a blank line before
// them to a blank line after them where nothing on either side can reach
// across; the blocks outside keep their source text (and so their HTML, which
// `known(key)` must confirm; a null `known` says every block of `previous` has
// its HTML known). Gives null when it cannot be sure, and the whole text is
// then parsed. Blocks kept where they were are the same objects as before.
// `edit`, when known, is the one span of the whole text that changed
// ({fromA, toA} before, {fromB, toB} after, as editSpan gives it): the text
// outside it is taken as unchanged, so the two texts are not compared.
// The result also tells how the blocks stand to those before: `same` is
// {head, tail}, the counts of blocks at the start and at the end kept as they
// were.
// `text` may also be the editor's document (a CodeMirror Text) with `edit`
// given: the body is then read in slices where it is needed and never joined
// as a whole; it is refused (null) where the edit may change the front matter
// or bring characters the parser would normalise.
export function reparseBlocks(previous, text, known, edit = null) {
  if (!previous || previous.blocks.length === 0) return null
  let whole
  let body
  let src
  let settled = previous.settledStart
  if (text !== null && typeof text === 'object') {
    src = documentBody(previous, text, edit)
    if (src === null) return null
    whole = text
    body = src
  } else {
    whole = String(text ?? '')
    const split = splitFrontMatter(whole)
    settled = settledStart(whole, split.fm, split.body)
    body = split.body
    src = body
    // The normalising rule only changes line breaks other than "\n" and NULs.
    if (body.indexOf('\r') !== -1 || body.indexOf('\0') !== -1) {
      const state = new parser.core.State(body, parser, {})
      for (const fn of NORMALIZE) fn(state)
      src = state.src
    }
  }
  const old = previous.src
  const oldStarts = previous.lineStarts
  const blocks = previous.blocks
  if (blocks.some((block) => block.key === null)) return null

  const ends = (src === body && editEnds(previous, whole, src, edit)) || (isText(old) && isText(src) && commonEnds(old, src))
  if (!ends) return null
  const { head, tail } = ends
  const starts = lineStartsAfter(oldStarts, old, src, head, tail)
  const changedFrom = lineOf(oldStarts, head)
  const oldChangedTo = lineOf(oldStarts, old.length - tail)
  const newChangedTo = lineOf(starts, src.length - tail)
  const shift = newChangedTo - oldChangedTo

  const changedText = (s, st, to) => s.slice(st[changedFrom], to + 1 < st.length ? st[to + 1] : s.length)
  const oldChanged = changedText(old, oldStarts, oldChangedTo)
  const newChanged = changedText(src, starts, newChangedTo)
  if (FENCE_MARK.test(oldChanged) || FENCE_MARK.test(newChanged)) return null

  // The blocks the changed lines touch, with one more on each side.
  let first = blocks.findIndex((block) => block.lines[1] > changedFrom)
  if (first === -1) first = blocks.length
  let last = first - 1
  while (last + 1 < blocks.length && blocks[last + 1].lines[0] <= oldChangedTo) last++
  first = Math.max(0, Math.min(first, last) - 1)
  last = Math.min(blocks.length - 1, Math.max(first, last) + 1)

  const freshAt = (line) => {
    const above = lineAt(starts, src, line - 1)
    return BLANK_LINE.test(above) && FRESH_LINE.test(lineAt(starts, src, line))
  }
  const startLine = () => (first === 0 ? 0 : blocks[first].lines[0])
  const endLine = () => (last + 1 < blocks.length ? blocks[last + 1].lines[0] : oldStarts.length)
  while (first > 0 && !freshAt(startLine())) first--
  while (last + 1 < blocks.length && !freshAt(endLine() + shift)) last++
  const from = startLine()
  const to = endLine()
  const reachesEnd = last + 1 === blocks.length

  const offsetOf = (st, s, line) => (line < st.length ? st[line] : s.length)
  const region = src.slice(offsetOf(starts, src, from), reachesEnd ? src.length : offsetOf(starts, src, to + shift))
  const oldRegion = old.slice(offsetOf(oldStarts, old, from), reachesEnd ? old.length : offsetOf(oldStarts, old, to))
  if (region.includes(DEFINITION_MARK) || oldRegion.includes(DEFINITION_MARK)) return null

  if (known) {
    for (let i = 0; i < first; i++) if (!known(blocks[i].key)) return null
    for (let i = last + 1; i < blocks.length; i++) if (!known(blocks[i].key)) return null
  }

  // The region's own parse; the note's reference definitions are those of the
  // text before, which this edit did not touch.
  const part = new parser.core.State(region, parser, previous.env)
  for (const rule of BLOCK_STAGE) rule(part)
  const regionLines = (reachesEnd ? starts.length : to + shift) - from
  // A fence left open inside the region would run on past it in the whole text.
  if (!reachesEnd && part.tokens.some((token) => token.type === 'fence' && token.map && token.map[1] >= regionLines))
    return null

  // The blocks kept: those before the region as they are (nothing here changes a block; the
  // planner only fills in their HTML), those after it moved by the lines the edit added.
  const next = blocks.slice(0, first)
  for (const block of blocksOf(part.tokens, region, from)) next.push(block)
  for (let i = last + 1; i < blocks.length; i++) {
    const block = blocks[i]
    next.push(
      shift === 0
        ? block
        : { key: block.key, lines: [block.lines[0] + shift, block.lines[1] + shift], tokens: null, html: block.html },
    )
  }
  return {
    src,
    bodyAt: src === body ? whole.length - src.length : -1,
    settledStart: settled,
    lineStarts: starts,
    env: previous.env,
    references: previous.references,
    // How many blocks at each end are those of the text before, unchanged.
    same: { head: first, tail: blocks.length - 1 - last },
    blocks: next,
  }
}

// Renders the given blocks of one parseBlocks result; each gets its html. The
// blocks' HTML joined in order is renderMarkdown's HTML of the whole text, but for the pieces of a
// long paragraph or list (see longBlockPieces), each of which is a whole paragraph or list.
export function renderParsedBlocks(parsed, blocks, context = null) {
  const previous = currentContext
  currentContext = context
  try {
    for (const block of blocks) {
      const state = new parser.core.State(parsed.src, parser, parsed.env)
      state.tokens = block.tokens
      for (const rule of TOKEN_STAGE) rule(state)
      block.html = taskCheckboxes(parser.renderer.render(state.tokens, parser.options, parsed.env))
      block.tokens = null
    }
  } finally {
    currentContext = previous
  }
}
