import { describe, expect, it } from 'vitest'
import { confirmsComposition } from '../editor/keys.js'

describe('Enter of an input method', () => {
  it.each([
    ['a plain Enter', { key: 'Enter', keyCode: 13, isComposing: false }, false],
    ['Enter while composing', { key: 'Enter', keyCode: 13, isComposing: true }, true],
    ['Enter reported after the composition, key code 229', { key: 'Enter', keyCode: 229, isComposing: false }, true],
    ['the input method\'s own key', { key: 'Process', keyCode: 229 }, true],
    ['an event without the legacy fields', { key: 'Enter' }, false],
  ])('%s', (_, event, expected) => {
    expect(confirmsComposition(event)).toBe(expected)
  })
})
