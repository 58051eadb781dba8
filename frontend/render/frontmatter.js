// Reading and editing a note's YAML front matter.
//
// The front matter is parsed into the yaml library's Document. Edits name the
// top-level keys they change; writing back keeps the original text of every
// other key byte for byte (comments, blank lines, key order, quoting and the
// way each value was written, so 'id: 007' stays '007'), and only the changed
// keys are written in the library's own form. A front matter that does not
// parse, or that holds a list or a scalar instead of a mapping, is never
// rewritten: the edit leaves the note as it was.
import { isMap, isScalar, parseDocument, stringify, visit } from 'yaml'
import { indexLists } from './frontMatterLists.js'
import { splitFrontMatter } from './markdown.js'

// ---------------------------------------------------------------- reading

// Aliases and tags, read from the parsed front matter (the yaml library's Document, or null) as
// the note index reads them.
export const aliasesOf = (doc) => indexLists(doc).aliases
export const tagsOf = (doc) => indexLists(doc).tags

const OWN_KEYS = new Set(['aliases', 'alias', 'tags', 'tag'])

// The text a field's value is shown as: a list, a mapping or null as its JSON text
// ('["a","b"]', '{"k":1}', "null"), anything else as its text. A value that holds itself (an
// anchor used inside its own node) has no JSON text: it keeps YAML's one-line form.
export function fieldText(value) {
  if (value === undefined) return ''
  if (value === null) return 'null'
  if (typeof value !== 'object') return String(value)
  try {
    return JSON.stringify(value)
  } catch {
    return stringify(value, { collectionStyle: 'flow', lineWidth: 0 }).trimEnd()
  }
}

// The other keys in the mapping's order, each with its value and the text shown for it.
export function fieldsOf(data) {
  return Object.entries(data)
    .filter(([key]) => !OWN_KEYS.has(key))
    .map(([key, value]) => ({ key, value, text: fieldText(value) }))
}

// How the front matter of `text` reads:
//   kind "none": no front matter; "mapping": a mapping (empty or comment-only
//   front matter counts as an empty one); "invalid": it does not parse, or it
//   is a list or a scalar. data is the mapping as plain values ({} unless
//   "mapping"); aliases, tags and fields as the properties panel shows them.
export function readFrontMatter(text) {
  const split = splitFrontMatter(text)
  const parsed = split.fm === null ? null : parseFrontMatter(split.fm)
  const kind = split.fm === null ? 'none' : parsed ? 'mapping' : 'invalid'
  const data = parsed?.data ?? {}
  const { aliases, tags } = indexLists(parsed?.doc)
  return {
    kind,
    fm: split.fm,
    body: split.body,
    data,
    aliases,
    tags,
    fields: fieldsOf(data),
  }
}

// Whether a mapping anywhere in the document repeats a key. The library's own check compares
// each key with every key before it (seconds for a front matter of thousands of keys); this one
// keeps each mapping's keys in a set. Keys are equal as the library compares them: the same
// scalar value, so "1" and "0x1" are one key, while NaN equals nothing, itself included.
function repeatsAKey(doc) {
  let repeated = false
  visit(doc, {
    Map(_, map) {
      const seen = new Set()
      for (const { key } of map.items) {
        if (!isScalar(key) || Number.isNaN(key.value)) continue
        if (seen.has(key.value)) {
          repeated = true
          return visit.BREAK
        }
        seen.add(key.value)
      }
    },
  })
  return repeated
}

// {doc, data} for a front matter that is a mapping (or empty), else null.
function parseFrontMatter(fm) {
  const doc = parseDocument(fm, { uniqueKeys: false })
  if (doc.errors.length > 0 || repeatsAKey(doc)) return null
  if (doc.contents !== null && !isMap(doc.contents)) return null
  let data
  try {
    data = doc.contents === null ? {} : doc.toJS()
  } catch {
    // Aliases past the library's limits, for one.
    return null
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) return null
  return { doc, data }
}

// ---------------------------------------------------------------- editing

// The edits made to one front matter, applied to its text by `write`.
class FrontMatterEdit {
  constructor(fm, doc, data) {
    this.fm = fm
    this.doc = doc
    this.data = data
    // key → {value} to set, or null to delete; `as` renames the pair in place.
    this.changes = new Map()
  }

  has(key) {
    return Object.hasOwn(this.data, key)
  }

  get(key) {
    return this.has(key) ? this.data[key] : undefined
  }

  keys() {
    return Object.keys(this.data)
  }

  // Sets key to a plain value; a new key goes after the existing ones.
  set(key, value) {
    this.changes.set(key, { value })
    this.data = { ...this.data, [key]: value }
  }

  delete(key) {
    if (!this.has(key)) return
    this.changes.set(key, null)
    const { [key]: _gone, ...rest } = this.data
    this.data = rest
  }

  // Puts newKey with value where oldKey stands, so the key order holds.
  replace(oldKey, newKey, value) {
    if (!this.has(oldKey) || this.has(newKey)) {
      this.delete(oldKey)
      this.set(newKey, value)
      return
    }
    this.changes.set(oldKey, { value, as: newKey })
    const entries = Object.entries(this.data).map(([k, v]) => (k === oldKey ? [newKey, value] : [k, v]))
    this.data = Object.fromEntries(entries)
    this.changes.set(newKey, { value, placed: true })
  }

  // The front matter's new text (without the "---" lines).
  write() {
    if (this.changes.size === 0) return this.fm
    const contents = this.doc.contents
    if (contents !== null && contents.flow) return this.writeWhole()
    const eol = this.fm.includes('\r\n') ? '\r\n' : '\n'
    const src = this.fm
    const pieces = []
    let at = 0
    const done = new Set()
    for (const pair of contents?.items ?? []) {
      const key = pair.key
      if (!isScalar(key) || !key.range) continue
      const name = String(key.value)
      if (!this.changes.has(name) || done.has(name)) continue
      done.add(name)
      const region = pairRegion(src, pair)
      pieces.push(src.slice(at, region.start))
      const change = this.changes.get(name)
      if (change) pieces.push(renderPair(change.as ?? name, change.value, region.indent, region.comment, eol))
      at = region.end
    }
    let rest = src.slice(at)
    for (const [name, change] of this.changes) {
      if (done.has(name) || !change || change.placed) continue
      if (rest !== '' && !rest.endsWith('\n')) rest += eol
      rest += renderPair(name, change.value, '', '', eol)
    }
    pieces.push(rest)
    return pieces.join('')
  }

  // Fallback for a flow mapping ('{a: 1}'): the library writes all of it.
  writeWhole() {
    const doc = this.doc
    for (const [name, change] of this.changes) {
      if (change === null) doc.delete(name)
      else if (!change.placed) {
        if (change.as) doc.delete(name)
        doc.set(change.as ?? name, doc.createNode(change.value))
      }
    }
    return String(doc)
  }
}

// The text of one top-level pair: from the start of its key's line to the
// end of its value's last line. A comment on that last line is kept.
function pairRegion(src, pair) {
  const keyStart = pair.key.range[0]
  const start = src.lastIndexOf('\n', keyStart - 1) + 1
  const indent = /^[ \t]*/.exec(src.slice(start, keyStart))[0]
  const valueEnd = pair.value?.range ? pair.value.range[1] : pair.key.range[1]
  if (valueEnd > 0 && src[valueEnd - 1] === '\n') return { start, end: valueEnd, indent, comment: '' }
  const lineEnd = src.indexOf('\n', valueEnd)
  const end = lineEnd === -1 ? src.length : lineEnd + 1
  const tail = src.slice(valueEnd, lineEnd === -1 ? src.length : lineEnd).replace(/\r$/, '')
  const comment = /^\s+#/.test(tail) ? tail.trim() : ''
  return { start, end, indent, comment }
}

// "key: value" as the library writes it, indented like its neighbours.
function renderPair(key, value, indent, comment, eol) {
  const lines = stringify(new Map([[key, value]])).replace(/\n$/, '').split('\n')
  if (comment) lines[0] += ' ' + comment
  return lines.map((line) => indent + line).join(eol) + eol
}

// Applies edit(fm) to the front matter of `text` and gives the new note text:
// "---", the front matter, "---", then the body. Without front matter the
// block goes on top. A front matter that is invalid or no mapping leaves the
// text as it is, and so does an edit that changes nothing.
export function editFrontMatter(text, edit) {
  const split = splitFrontMatter(text)
  const fm = split.fm ?? ''
  const parsed = parseFrontMatter(fm)
  if (!parsed) return text
  const editor = new FrontMatterEdit(fm, parsed.doc, parsed.data)
  edit(editor)
  if (editor.changes.size === 0 && split.fm !== null) return text
  const written = editor.write().trimEnd()
  const eol = fm.includes('\r\n') ? '\r\n' : '\n'
  const bom = text.startsWith('\uFEFF') ? '\uFEFF' : ''
  return bom + '---' + eol + (written === '' ? '{}' : written) + eol + '---' + eol + split.body
}

// Adds one tag (a leading "#" dropped) to the front matter's tags, as a list
// under "tags"; a "tag" key gives way to it.
export function addTagToFrontMatter(text, tag) {
  let name = String(tag ?? '').trim()
  if (name.startsWith('#')) name = name.slice(1)
  if (name === '') return text
  return editFrontMatter(text, (fm) => {
    const tags = tagsOf(fm.doc)
    const list = tags.includes(name) ? tags : [...tags, name]
    if (fm.has('tags')) {
      const value = fm.get('tags')
      // A list keeps its items as they are; the new tag goes at its end.
      if (!Array.isArray(value)) fm.set('tags', list)
      else if (!tags.includes(name)) fm.set('tags', [...value, name])
      fm.delete('tag')
    } else if (fm.has('tag')) {
      fm.replace('tag', 'tags', list)
    } else {
      fm.set('tags', list)
    }
  })
}

// ---------------------------------------------------------------- the properties panel's edits

// The value a typed field text is stored as: "true" and "false" become
// booleans and a decimal literal becomes its number; everything else, such
// as "007", "0x1F", "+1", " 12" or "Infinity", stays the text as typed.
const DECIMAL_LITERAL = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?$/

export function fieldValue(text) {
  const typed = String(text)
  if (typed === 'true') return true
  if (typed === 'false') return false
  if (DECIMAL_LITERAL.test(typed)) {
    const number = Number(typed)
    if (Number.isFinite(number)) return number
  }
  return typed
}

// Adds an alias as a list under "aliases"; an "alias" key gives way to it.
export function addAliasToFrontMatter(text, alias) {
  const name = String(alias ?? '').trim()
  if (name === '') return text
  return editFrontMatter(text, (fm) => {
    const shown = aliasesOf(fm.doc)
    if (fm.has('aliases')) {
      const value = fm.get('aliases')
      if (!Array.isArray(value)) fm.set('aliases', shown.includes(name) ? shown : [...shown, name])
      else if (!value.map(String).includes(name)) fm.set('aliases', [...value, name])
      fm.delete('alias')
    } else if (fm.has('alias')) {
      fm.replace('alias', 'aliases', shown.includes(name) ? shown : [...shown, name])
    } else {
      fm.set('aliases', [name])
    }
  })
}

// "aliases" becomes the shown aliases without this one; "alias" stays as it is.
export function removeAliasFromFrontMatter(text, alias) {
  return editFrontMatter(text, (fm) => {
    fm.set('aliases', aliasesOf(fm.doc).filter((a) => a !== alias))
  })
}

// "tags" becomes the shown tags without this one; "tag" stays as it is.
export function removeTagFromFrontMatter(text, tag) {
  return editFrontMatter(text, (fm) => {
    fm.set('tags', tagsOf(fm.doc).filter((t) => t !== tag))
  })
}

// A new key with the empty text, unless the key is there already.
export function addFieldToFrontMatter(text, key) {
  const name = String(key ?? '').trim()
  if (name === '') return text
  return editFrontMatter(text, (fm) => {
    if (!fm.has(name)) fm.set(name, '')
  })
}

export function setFieldInFrontMatter(text, key, typed) {
  return editFrontMatter(text, (fm) => fm.set(key, fieldValue(typed)))
}

export function removeFieldFromFrontMatter(text, key) {
  return editFrontMatter(text, (fm) => fm.delete(key))
}

// An empty front matter over a note that has none.
export function addFrontMatter(text) {
  return editFrontMatter(text, () => {})
}
