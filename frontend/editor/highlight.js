// Syntax colours of the source editor. The tags and font styles are CodeMirror's default highlight
// style (but for headings); the colours are the stylesheet's theme properties, so every mark stays readable on the dark
// background as well as the light one (the default's fixed dark blues and browns vanish on dark).
import { Prec, RangeSetBuilder } from '@codemirror/state'
import { Decoration, EditorView, ViewPlugin } from '@codemirror/view'
import { HighlightStyle, syntaxTree } from '@codemirror/language'
import { highlightTree, tags } from '@lezer/highlight'

export const editorHighlightStyle = HighlightStyle.define([
  { tag: tags.meta, color: 'var(--text-muted)' },
  { tag: tags.link, textDecoration: 'underline' },
  // Headings as the preview draws them: heavier, never underlined like a link.
  { tag: tags.heading, fontWeight: '650' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strong, fontWeight: 'bold' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: tags.keyword, color: 'var(--text-accent)' },
  { tag: [tags.atom, tags.bool, tags.url, tags.contentSeparator, tags.labelName], color: 'var(--link-color)' },
  { tag: [tags.literal, tags.inserted], color: 'var(--text-success)' },
  { tag: [tags.string, tags.deleted], color: 'var(--text-error)' },
  { tag: [tags.regexp, tags.escape, tags.special(tags.string)], color: 'var(--text-accent-hover)' },
  { tag: tags.definition(tags.variableName), color: 'var(--link-color-hover)' },
  { tag: tags.local(tags.variableName), color: 'var(--text-accent)' },
  { tag: [tags.typeName, tags.namespace], color: 'var(--text-success)' },
  { tag: tags.className, color: 'var(--text-success)' },
  { tag: [tags.special(tags.variableName), tags.macroName], color: 'var(--text-accent-hover)' },
  { tag: tags.definition(tags.propertyName), color: 'var(--link-color)' },
  { tag: tags.comment, color: 'var(--text-muted)' },
  { tag: tags.invalid, color: 'var(--text-error)' },
])

// Syntax colouring of the visible text. It draws what CodeMirror's own syntax highlighting draws,
// but finds the visible blocks by descending the tree instead of stepping past every block before
// them: the whole-tree walk visits each top-level block of the note up to the viewport, so on a long
// note typed at its end that walk alone cost a few milliseconds of every keystroke. A Markdown
// document node carries no style and no nested language, so colouring each top-level block on its
// own gives the same marks.

// Calls put(from, to, classes) for each styled span of [from, to) of `tree`, in order.
export function highlightSpans(tree, highlighter, from, to, put) {
  if (from >= to) return
  for (let node = tree.topNode.childAfter(from); node && node.from < to; node = node.nextSibling) {
    const offset = node.from
    const sub = node.tree ?? node.toTree()
    highlightTree(
      sub,
      highlighter,
      (a, b, cls) => put(a + offset, b + offset, cls),
      Math.max(from, offset) - offset,
      Math.min(to, node.to) - offset,
    )
  }
}

export function treeHighlighting(highlighter) {
  const plugin = ViewPlugin.fromClass(
    class {
      constructor(view) {
        this.marks = Object.create(null)
        this.tree = syntaxTree(view.state)
        this.decorations = this.build(view)
        this.decoratedTo = view.viewport.to
      }
      update(update) {
        const tree = syntaxTree(update.state)
        const { viewport } = update.view
        const decoratedTo = update.changes.mapPos(this.decoratedTo, 1)
        // While the tree does not reach the viewport's end yet, the old marks are kept (moved with
        // the edit) instead of colouring a partial tree.
        if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
          this.decorations = this.decorations.map(update.changes)
          this.decoratedTo = decoratedTo
        } else if (tree !== this.tree || update.viewportChanged) {
          this.tree = tree
          this.decorations = this.build(update.view)
          this.decoratedTo = viewport.to
        }
      }
      build(view) {
        if (!this.tree.length) return Decoration.none
        const builder = new RangeSetBuilder()
        const add = (from, to, cls) => builder.add(from, to, (this.marks[cls] ??= Decoration.mark({ class: cls })))
        for (const { from, to } of view.visibleRanges) highlightSpans(this.tree, highlighter, from, to, add)
        return builder.finish()
      }
    },
    { decorations: (plugin) => plugin.decorations },
  )
  return [Prec.high(plugin), highlighter.module ? EditorView.styleModule.of(highlighter.module) : []]
}
