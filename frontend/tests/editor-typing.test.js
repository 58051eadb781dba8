// Typed characters taken from "beforeinput": which input the editor takes itself, and the change it makes.
import { describe, expect, it } from 'vitest'
import { EditorSelection, EditorState } from '@codemirror/state'
import { takesTypedText, typedTextSpec } from '../editor/typing.js'

const view = (fields = {}) => ({
  composing: false,
  compositionStarted: false,
  state: EditorState.create({ doc: 'abc' }),
  ...fields,
})

describe('typed text taken by the editor', () => {
  it.each([
    ['a typed character', { inputType: 'insertText', data: 'x' }, {}, true],
    ['a typed space', { inputType: 'insertText', data: ' ' }, {}, true],
    ['a composition step', { inputType: 'insertCompositionText', data: 'n' }, {}, false],
    ['text while composing', { inputType: 'insertText', data: 'x', isComposing: true }, {}, false],
    ['text once a composition started', { inputType: 'insertText', data: 'x' }, { compositionStarted: true }, false],
    ['a system replacement', { inputType: 'insertReplacementText', data: 'word' }, {}, false],
    ['a deletion', { inputType: 'deleteContentBackward', data: null }, {}, false],
    ['a line break', { inputType: 'insertParagraph', data: null }, {}, false],
    ['a paste', { inputType: 'insertFromPaste', data: null }, {}, false],
    ['empty text', { inputType: 'insertText', data: '' }, {}, false],
    [
      'a read-only editor',
      { inputType: 'insertText', data: 'x' },
      { state: EditorState.create({ doc: 'abc', extensions: EditorState.readOnly.of(true) }) },
      false,
    ],
  ])('%s', (_name, event, fields, expected) => {
    expect(takesTypedText(event, view(fields))).toBe(expected)
  })

  // Where the web view's caret is inside a text node, its own insertion is left to it, unless the
  // text replaces a selection or goes to several cursors.
  it.each([
    ['a cursor in text', EditorSelection.single(1), true, false],
    ['a cursor beside no text (an empty line, a widget)', EditorSelection.single(1), false, true],
    ['a selection over text', EditorSelection.single(0, 2), true, true],
    [
      'several cursors in text',
      EditorSelection.create([EditorSelection.cursor(0), EditorSelection.cursor(2)]),
      true,
      true,
    ],
  ])('%s', (_name, selection, caretInText, expected) => {
    const multiple = EditorState.allowMultipleSelections.of(true)
    const state = EditorState.create({ doc: 'abc', selection, extensions: multiple })
    expect(takesTypedText({ inputType: 'insertText', data: 'x' }, view({ state }), caretInText)).toBe(expected)
  })

  it('replaces every selected range, puts the cursors after the text and counts as typing', () => {
    const state = EditorState.create({
      doc: 'one two three',
      selection: EditorSelection.create([EditorSelection.range(0, 3), EditorSelection.cursor(8)]),
      extensions: EditorState.allowMultipleSelections.of(true),
    })
    const tr = state.update(typedTextSpec(state, 'X'))
    expect(tr.state.doc.toString()).toBe('X two Xthree')
    expect(tr.state.selection.ranges.map((r) => r.head)).toEqual([1, 7])
    expect(tr.isUserEvent('input.type')).toBe(true)
    expect(tr.scrollIntoView).toBe(true)
  })
})
