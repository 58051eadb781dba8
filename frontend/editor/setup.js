// The source editor's extensions, in the order they take effect.
import { EditorState, Prec } from '@codemirror/state'
import { EditorView, keymap, lineNumbers, highlightActiveLineGutter, tooltips } from '@codemirror/view'
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands'
import { autocompletion } from '@codemirror/autocomplete'
import { formatCommand } from './format.js'
import { markupDecorations } from './marks.js'
import { markdownSupport } from './markdownSupport.js'
import { parseAhead } from './parseAhead.js'
import { firstAnswering, noteNameSource, tagSource } from './completion.js'
import { imagePaste } from './imagePaste.js'
import { directTyping } from './typing.js'
import { editorTheme } from './theme.js'
import { editorHighlightStyle, treeHighlighting } from './highlight.js'

// Runs one formatting command on the view's main selection; false for an unknown key.
export function runFormat(view, key, tr) {
  const change = formatCommand(view.state, key, tr)
  if (!change) return false
  view.dispatch({ ...change, scrollIntoView: true, userEvent: 'input.format' })
  return true
}

// host: {tr, suggestions, tags, countText, saveImage, watchNote, onUpdate, tooltipParent?}
// Ctrl+D belongs to the application (today's daily note): taken here before any editor binding of
// the same key can run (such as selecting the next occurrence), and left to bubble up to the window.
export const appKeys = Prec.highest(keymap.of([{ key: 'Mod-d', run: () => true }]))

export function editorExtensions(host) {
  return [
    appKeys,
    history(),
    keymap.of([
      { key: 'Mod-b', run: (view) => runFormat(view, 'bold', host.tr) },
      { key: 'Mod-i', run: (view) => runFormat(view, 'italic', host.tr) },
      ...defaultKeymap,
      ...historyKeymap,
    ]),
    markdownSupport(),
    parseAhead,
    treeHighlighting(editorHighlightStyle),
    lineNumbers(),
    highlightActiveLineGutter(),
    markupDecorations,
    // Tooltips (the completion list) outside an editor that contains its own layout, where the
    // host asks for it: there they are neither clipped by the editor's box nor placed against it.
    host.tooltipParent ? tooltips({ parent: host.tooltipParent }) : [],
    autocompletion({
      override: [firstAnswering(noteNameSource(host.suggestions), tagSource(host.tags, host.countText))],
    }),
    imagePaste({ saveImage: host.saveImage, watchNote: host.watchNote }),
    directTyping,
    EditorView.lineWrapping,
    editorTheme,
    EditorView.updateListener.of(host.onUpdate),
  ]
}

export function editorState(text, host) {
  return EditorState.create({ doc: text, extensions: editorExtensions(host) })
}

// The selection for "go to line": the start of the 0-based line, clamped to the document, scrolled
// to the top of the view.
export function gotoLineSpec(state, line) {
  const number = Math.min(Math.max(Math.trunc(Number(line) || 0), 0), state.doc.lines - 1) + 1
  const at = state.doc.line(number).from
  return { selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'start' }) }
}

// Replaces the main selection (or inserts at the cursor) and puts the cursor after the text.
export function insertTextSpec(state, text) {
  const { from, to } = state.selection.main
  return { changes: { from, to, insert: text }, selection: { anchor: from + text.length }, scrollIntoView: true }
}

// The one span that covers every change of a change set: the old text [fromA, toA) became the new
// text [fromB, toB) and the text around it is unchanged; null for an empty change set.
export function editSpan(changes) {
  let span = null
  changes.iterChanges((fromA, toA, fromB, toB) => {
    if (span === null) span = { fromA, toA, fromB, toB }
    else Object.assign(span, { toA, toB })
  })
  return span
}
