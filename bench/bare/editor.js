// Bare CodeMirror 6, the reference the editing benchmark measures the note editor against: the same
// packages (from frontend/node_modules), a Markdown editor with CodeMirror's own extensions only
// (history, its keymaps, the Markdown language with its default highlighting, line numbers, line
// wrapping), laid out as the note editor is (font, size, line height, padding from the page's
// stylesheet variables). Bundled by the benchmark when it runs and put into the running page, where
// it mounts into an element of its own beside the application.
import { EditorState } from '@codemirror/state'
import { EditorView, keymap, lineNumbers } from '@codemirror/view'
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands'
import { defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language'
import { markdown } from '@codemirror/lang-markdown'

const theme = EditorView.theme({
  '&': { height: '100%', fontSize: 'var(--font-text-size)' },
  '.cm-scroller': { fontFamily: 'var(--font-text)', lineHeight: '1.6', padding: '12px 8px' },
  '&.cm-focused': { outline: 'none' },
})

// Mounts an editor on `text` into `parent`; returns the view.
export function mount(parent, text) {
  const state = EditorState.create({
    doc: text,
    extensions: [
      history(),
      keymap.of([...defaultKeymap, ...historyKeymap]),
      markdown(),
      syntaxHighlighting(defaultHighlightStyle),
      lineNumbers(),
      EditorView.lineWrapping,
      theme,
    ],
  })
  return new EditorView({ state, parent })
}
