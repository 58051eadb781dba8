// The properties panel's aliases and tags are the index's: each case is a front matter and what the
// note index records for it (checked against the backend's own reader).
import { describe, expect, it } from 'vitest'
import { floatText, numberText, trimWhiteSpace } from '../render/frontMatterLists.js'
import { readFrontMatter, removeTagFromFrontMatter } from '../render/frontmatter.js'

const note = (yaml) => `---\n${yaml}\n---\nbody\n`

describe('aliases and tags as the index reads them', () => {
  it.each([
    // one string, trimmed, never split; a list's strings trimmed, an empty one kept
    ['aliases: A, B', ['A, B'], []],
    ['aliases: |\n  Block text\n', ['Block text'], []],
    ['aliases: ["  x  ", "", y]', ['x', '', 'y'], []],
    // the first key present wins, even with null
    ['aliases: null\nalias: B', [], []],
    ['alias: B', ['B'], []],
    // booleans, null, lists and mappings inside a list give nothing; numbers their text
    ['aliases: true', [], []],
    ['aliases: [true, 3, null]', ['true', '3'], []],
    ['aliases:\n  - {a: 1}\n  -\n  - [x]\n  - x', ['x'], []],
    ['aliases: {a: 1}', [], []],
    ['aliases: 2024', ['2024'], []],
    // tags: every element split at "," and trimmed, empty parts dropped
    ['tags: A, B', [], ['A', 'B']],
    ['tags: ["Up, up, and away!"]', [], ['Up', 'up', 'and away!']],
    ['tags:\n  - "x, y"\n  - z', [], ['x', 'y', 'z']],
    ['tags:\n  - {a: 1}\n  -\n  - x', [], ['x']],
    ['tags: x, , y', [], ['x', 'y']],
    ['tags: |\n  a\n  b\n', [], ['a\nb']],
    ['tags: ["#a", a, a]', [], ['#a', 'a', 'a']],
    ['tag: x', [], ['x']],
    ['tags: null\ntag: x', [], []],
    ['tags: 5', [], ['5']],
    // numbers as the index writes them
    ['tags: [1.0, 1.5, 1e3, 0x1F, 0o17, 007, -0, +5, .inf, -.inf, .nan]', [], ['1.0', '1.5', '1000.0', '31', '15', '7', '0', '5', 'inf', '-inf', 'NaN']],
    ['tags: [12345678901234567890, 123456789012345678901234]', [], ['12345678901234567890', '123456789012345678901234']],
    // anchors are followed
    ['x: &t work\ntags: [*t]', [], ['work']],
  ])('%j', (yaml, aliases, tags) => {
    const read = readFrontMatter(note(yaml))
    expect(read.kind).toBe('mapping')
    expect([read.aliases, read.tags]).toEqual([aliases, tags])
  })

  it('shows none for a front matter that is not a mapping or does not parse', () => {
    for (const yaml of ['- a\n- b', 'tags: [', 'a: 1\na: 2']) expect(readFrontMatter(note(yaml)).tags).toEqual([])
  })

  it('removing a tag keeps the others as the index reads them', () => {
    const text = removeTagFromFrontMatter(note('tags: ["Up, up", {a: 1}, x]'), 'up')
    expect(readFrontMatter(text).tags).toEqual(['Up', 'x'])
  })
})

describe('the pieces', () => {
  it.each([
    [0.1, '0.1'],
    [0.0001, '0.0001'],
    [0.00001, '1e-05'],
    [1e15, '1000000000000000.0'],
    [1e16, '1e+16'],
    [1.25e100, '1.25e+100'],
    [-2.5, '-2.5'],
    [-0, '-0.0'],
  ])('floatText(%d) is %s', (value, text) => {
    expect(floatText(value)).toBe(text)
  })

  it.each([
    ['12', '12'],
    ['-007', '-7'],
    ['1_000', null],
    ['0X1F', null],
    ['-0x1F', null],
    ['.5', '0.5'],
    ['1.', '1.0'],
    ['text', null],
  ])('numberText(%j) is %j', (source, text) => {
    expect(numberText(source)).toBe(text)
  })

  it('trims Unicode white space only', () => {
    expect(trimWhiteSpace('\u3000\u0085 a b\u00a0\n')).toBe('a b')
    expect(trimWhiteSpace('\ufeffa')).toBe('\ufeffa')
  })
})
