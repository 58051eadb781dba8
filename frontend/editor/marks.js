// Marks over wiki links, embeds, tags and highlights in the source text. Only the visible ranges are
// scanned, and only when the document or the viewport changes, so long notes stay responsive.
import { Decoration, ViewPlugin } from '@codemirror/view'
import { RangeSetBuilder } from '@codemirror/state'

const MARKUP = /!?\[\[[^[\]\n]+\]\]|#[\p{L}\p{N}_][\p{L}\p{N}_/-]*|==[^=\n]+==/gu

export function markClass(match) {
  if (match.startsWith('![[')) return 'cm-embed-mark'
  if (match.startsWith('[[')) return 'cm-wikilink'
  if (match.startsWith('==')) return 'cm-mark'
  return 'cm-mdtag'
}

// The marks of one piece of text that starts at document offset `offset`: {from, to, cls}, in order.
export function findMarks(text, offset = 0) {
  const marks = []
  for (const match of text.matchAll(MARKUP)) {
    const from = offset + match.index
    marks.push({ from, to: from + match[0].length, cls: markClass(match[0]) })
  }
  return marks
}

const DECORATIONS = Object.fromEntries(
  ['cm-embed-mark', 'cm-wikilink', 'cm-mark', 'cm-mdtag'].map((cls) => [cls, Decoration.mark({ class: cls })]),
)

function build(view) {
  const builder = new RangeSetBuilder()
  let last = -1
  for (const { from, to } of view.visibleRanges) {
    for (const mark of findMarks(view.state.doc.sliceString(from, to), from)) {
      if (mark.from < last) continue
      builder.add(mark.from, mark.to, DECORATIONS[mark.cls])
      last = mark.to
    }
  }
  return builder.finish()
}

export const markupDecorations = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = build(view)
    }
    update(update) {
      if (update.docChanged || update.viewportChanged) this.decorations = build(update.view)
    }
  },
  { decorations: (plugin) => plugin.decorations },
)
