// Front matter in the source editor's Markdown parse: a note that begins with a "---" line and has
// a closing "---" or "..." line further down starts with one FrontMatter block, as the index reads
// it. Without this the block is a thematic break followed by a setext heading (its last YAML line
// underlined by the closing "---"), and is drawn as a heading.
import { tags } from '@lezer/highlight'

const OPENING = /^\uFEFF?---$/
const CLOSING = /^(?:---|\.\.\.)$/m

// The offset of the closing line's start in the text after the opening line, or -1. The text is
// read in growing pieces, so a short front matter costs a short read however long the note is.
export function closingLineStart(input, from) {
  for (let size = 4096; ; size *= 2) {
    const to = Math.min(input.length, from + size)
    const text = input.read(from, to)
    // Only whole lines count: the last one may go on past the piece.
    const whole = to === input.length ? text : text.slice(0, text.lastIndexOf('\n') + 1)
    const match = CLOSING.exec(whole)
    if (match) return from + match.index
    if (to === input.length) return -1
  }
}

export const frontMatter = {
  defineNodes: [
    { name: 'FrontMatter', block: true, style: tags.meta },
    { name: 'FrontMatterMark', style: tags.processingInstruction },
  ],
  parseBlock: [
    {
      name: 'FrontMatter',
      before: 'HorizontalRule',
      parse(cx, line) {
        if (cx.lineStart !== 0 || line.pos !== 0 || !OPENING.test(line.text)) return false
        const closing = closingLineStart(cx.input, line.text.length + 1)
        if (closing < 0) return false
        const marks = [cx.elt('FrontMatterMark', 0, line.text.length)]
        while (cx.nextLine() && cx.lineStart < closing) {
          // the YAML lines, kept as they are
        }
        const end = cx.lineStart + line.text.length
        marks.push(cx.elt('FrontMatterMark', cx.lineStart, end))
        cx.nextLine()
        cx.addElement(cx.elt('FrontMatter', 0, end, marks))
        return true
      },
    },
  ],
}
