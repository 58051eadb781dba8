// What the panels read of the open note, taken from the editor's document (a CodeMirror Text) line by
// line instead of from the whole note joined into one string: the front matter at its top, and its
// headings. Each gives exactly what the text-based rules (splitFrontMatter, extractOutline) give for
// the document's text. Pure.
import { outlineHeading } from '../render/markdown.js'

const BOM = '\uFEFF'
// A line on which the front matter's closing "---" or "..." can end the line: at its start, or after
// one of the line separators a CodeMirror line may hold (JavaScript's multi-line "^" also starts there).
const CLOSING_LINE = /(?:^|[\u2028\u2029])(?:---|\.\.\.)[^\S\n]*$/

// {head, bodyLine}: head is the start of the document that decides its front matter (through the
// closing line and its line feed; the first line alone when no front matter is opened and closed), so
// splitFrontMatter(head).fm equals splitFrontMatter(text).fm; bodyLine is the 1-based number of the
// first line of the body (1 without front matter).
export function frontMatterOfDoc(doc) {
  const first = doc.line(1).text
  const opens = doc.lines > 1 && (first === '---' || first === BOM + '---')
  if (opens) {
    for (let n = 2; n <= doc.lines; n++) {
      const line = doc.line(n)
      if (CLOSING_LINE.test(line.text)) return { head: doc.sliceString(0, Math.min(doc.length, line.to + 1)), bodyLine: n + 1 }
    }
  }
  return { head: first, bodyLine: 1 }
}

// extractOutline of the document's text.
export function outlineOfDoc(doc) {
  const { bodyLine } = frontMatterOfDoc(doc)
  const items = []
  if (bodyLine > doc.lines) return items
  let n = bodyLine
  for (const iter = doc.iterLines(bodyLine); !iter.next().done; n++) {
    // The body's first line is read without a byte-order mark, as splitFrontMatter gives it.
    const text = n === 1 && iter.value.startsWith(BOM) ? iter.value.slice(1) : iter.value
    const heading = outlineHeading(text, n - 1)
    if (heading) items.push(heading)
  }
  return items
}

// The outline row of the document's 0-based line `n` (of its body), or null.
function headingOfLine(doc, n) {
  const text = doc.line(n + 1).text
  return outlineHeading(n === 0 && text.startsWith(BOM) ? text.slice(1) : text, n)
}

// outlineOfDoc(doc), from `rows` = outlineOfDoc(before) and `changes`, the change set that made
// doc of before: only the lines the changes touched are read again, the rows of the other lines
// move with them. A change inside the front matter (or one that moves its end) reads it all again.
export function outlineAfterChange(rows, before, doc, changes) {
  if (changes.length !== before.length || changes.newLength !== doc.length) return outlineOfDoc(doc)
  const bodyLine = frontMatterOfDoc(before).bodyLine
  if (frontMatterOfDoc(doc).bodyLine !== bodyLine) return outlineOfDoc(doc)
  const firstBody = bodyLine - 1
  const out = []
  let i = 0
  let shift = 0
  let scannedTo = -1
  let inFrontMatter = false
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const a0 = before.lineAt(fromA).number - 1
    const a1 = before.lineAt(toA).number - 1
    const b0 = doc.lineAt(fromB).number - 1
    const b1 = doc.lineAt(toB).number - 1
    if (a0 < firstBody || b0 < firstBody) inFrontMatter = true
    if (inFrontMatter) return
    while (i < rows.length && rows[i].line < a0) out.push({ ...rows[i], line: rows[i++].line + shift })
    while (i < rows.length && rows[i].line <= a1) i++
    for (let n = Math.max(b0, scannedTo + 1); n <= b1; n++) {
      const heading = headingOfLine(doc, n)
      if (heading) out.push(heading)
    }
    scannedTo = Math.max(scannedTo, b1)
    shift = b1 - a1
  })
  if (inFrontMatter) return outlineOfDoc(doc)
  for (; i < rows.length; i++) out.push(shift === 0 ? rows[i] : { ...rows[i], line: rows[i].line + shift })
  return out
}

// The document's whole text, as doc.toString() gives it: its lines joined at once, which builds one
// flat string; toString() adds the lines up one by one, and the many pieces of a long note cost
// more to make and then to flatten when the text is read.
export function docString(doc) {
  return doc.toJSON().join('\n')
}
