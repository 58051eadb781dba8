// The editor's own look; colours and fonts come from the global stylesheet's variables.
import { EditorView } from '@codemirror/view'

export const editorTheme = EditorView.theme({
  '&': { height: '100%', fontSize: 'var(--font-text-size)' },
  '.cm-scroller': { fontFamily: 'var(--font-text)', lineHeight: '1.6', padding: '12px 8px' },
  '.cm-content': { caretColor: 'var(--interactive-accent)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--interactive-accent)' },
  '&.cm-focused': { outline: 'none' },
})
