// Syntax colours of the source editor. The tags and font styles are CodeMirror's default highlight
// style; the colours are the stylesheet's theme properties, so every mark stays readable on the dark
// background as well as the light one (the default's fixed dark blues and browns vanish on dark).
import { HighlightStyle } from '@codemirror/language'
import { tags } from '@lezer/highlight'

export const editorHighlightStyle = HighlightStyle.define([
  { tag: tags.meta, color: 'var(--text-muted)' },
  { tag: tags.link, textDecoration: 'underline' },
  { tag: tags.heading, textDecoration: 'underline', fontWeight: 'bold' },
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
