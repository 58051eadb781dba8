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
