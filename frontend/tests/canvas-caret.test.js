// A note card's caret when its text takes another program's change while the user types.
import { describe, expect, it } from 'vitest'
import { caretAfter } from '../views/canvas/caret.js'

describe('caretAfter', () => {
  it.each([
    ['a line appended after the caret', 'one typed|\ntwo', 'one typed\ntwo\nthree', 'one typed|\ntwo\nthree'],
    ['a line put before the caret', 'one\ntwo typed|', 'zero\none\ntwo typed', 'zero\none\ntwo typed|'],
    ['the caret at the very start', '|one', 'zero\none', '|zero\none'],
    ['the text around the caret replaced', 'one t|wo three', 'one XY three', 'one XY| three'],
    ['no change', 'on|e', 'one', 'on|e'],
  ])('%s', (_, before, after, expected) => {
    const position = before.indexOf('|')
    const at = caretAfter(before.replace('|', ''), after, position)
    expect(after.slice(0, at) + '|' + after.slice(at)).toBe(expected)
  })
})
