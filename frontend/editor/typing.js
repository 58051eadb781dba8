// Typed characters go straight into the editor's state. Left to the page, a typed character is first
// inserted into the editing surface by the web view's own editing code (which lays the page out to
// place it), then read back from the changed markup, and only then becomes a transaction, which draws
// the line again: on a long note that first round costs a few milliseconds of every keystroke. Taking
// the character from the "beforeinput" event skips it; the view draws the change once.
//
// Where the caret already sits inside a text node, the web view's own insertion only adds to that
// node and places the caret itself, which costs less than the direct path: a document change redrawn
// under the caret rewrites the node, which moves the web view's caret away and has the editor put it
// back, and the frame that follows lays out and paints the line again for it. That case (a cursor
// within or at the end of text, the common one) is left to the page; an empty line, the place next to
// a widget and typing over a selection keep the direct path.
//
// Only plain character input is taken: input-method composition, replacements offered by the system,
// deletions, line breaks, pastes and drops keep the editor's own handling. Input handlers of other
// extensions (such as the closing of HTML tags) still see the character first.
import { EditorView } from '@codemirror/view'

// The transaction for text typed over the main selection (and every other range of it).
export function typedTextSpec(state, text) {
  return { ...state.replaceSelection(text), scrollIntoView: true, userEvent: 'input.type' }
}

export function takesTypedText(event, view, caretInText = false) {
  return (
    !(caretInText && view.state.selection.ranges.length === 1 && view.state.selection.main.empty) &&
    event.inputType === 'insertText' &&
    typeof event.data === 'string' &&
    event.data !== '' &&
    event.isComposing !== true &&
    !view.composing &&
    !view.compositionStarted &&
    !view.state.readOnly
  )
}

function domCaretInText(view) {
  const selection = view.root.getSelection?.() ?? document.getSelection()
  return !!selection && selection.isCollapsed && selection.focusNode?.nodeType === Node.TEXT_NODE
}

export const directTyping = EditorView.domEventHandlers({
  beforeinput(event, view) {
    if (!takesTypedText(event, view, domCaretInText(view))) return false
    const text = event.data
    const { from, to } = view.state.selection.main
    event.preventDefault()
    const handlers = view.state.facet(EditorView.inputHandler)
    const insert = () => view.state.update(typedTextSpec(view.state, text))
    if (!handlers.some((handler) => handler(view, from, to, text, insert))) view.dispatch(insert())
    return true
  },
})
