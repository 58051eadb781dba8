import { describe, expect, it } from 'vitest'
import {
  addAliasToFrontMatter,
  addFieldToFrontMatter,
  addFrontMatter,
  fieldValue,
  readFrontMatter,
  removeAliasFromFrontMatter,
  removeFieldFromFrontMatter,
  removeTagFromFrontMatter,
  setFieldInFrontMatter,
} from '../render/frontmatter.js'

describe('the set-field rule', () => {
  it.each([
    ['12', 12],
    ['1e3', 1000],
    ['-2.5', -2.5],
    ['0', 0],
    ['true', true],
    ['false', false],
    ['007', '007'],
    ['0x1F', '0x1F'],
    ['+1', '+1'],
    [' 12', ' 12'],
    ['12 ', '12 '],
    ['Infinity', 'Infinity'],
    ['NaN', 'NaN'],
    ['1e400', '1e400'],
    ['1.', '1.'],
    ['.5', '.5'],
    ['True', 'True'],
    ['abc', 'abc'],
    ['', ''],
  ])('%j is stored as %j', (typed, value) => {
    expect(fieldValue(typed)).toBe(value)
  })

  it.each([
    ['12', '---\nn: 12\n---\n'],
    ['1e3', '---\nn: 1000\n---\n'],
    ['true', '---\nn: true\n---\n'],
    ['abc', '---\nn: abc\n---\n'],
    ['007', '---\nn: "007"\n---\n'],
    ['0x1F', '---\nn: "0x1F"\n---\n'],
    ['', '---\nn: ""\n---\n'],
  ])('setting %j writes %j, read back as typed', (typed, result) => {
    const text = setFieldInFrontMatter('---\nn: 1\n---\n', 'n', typed)
    expect(text).toBe(result)
    expect(readFrontMatter(text).fields[0].value).toBe(fieldValue(typed))
  })
})

describe('the properties panel edits', () => {
  it.each([
    ['add an alias to no front matter', (t) => addAliasToFrontMatter(t, ' Al '), 'Body\n', '---\naliases:\n  - Al\n---\nBody\n'],
    ['add an alias to a list', (t) => addAliasToFrontMatter(t, 'B'), '---\naliases: [A]\n---\n', '---\naliases:\n  - A\n  - B\n---\n'],
    ['add an alias already listed', (t) => addAliasToFrontMatter(t, 'A'), '---\naliases:\n  - A # mine\n---\n', '---\naliases:\n  - A # mine\n---\n'],
    ['add an alias to a text alias', (t) => addAliasToFrontMatter(t, 'B'), '---\naliases: A\n---\n', '---\naliases:\n  - A\n  - B\n---\n'],
    ['"alias" gives way to "aliases"', (t) => addAliasToFrontMatter(t, 'B'), '---\nx: 1\nalias: A\ny: 2\n---\n', '---\nx: 1\naliases:\n  - A\n  - B\ny: 2\n---\n'],
    ['"alias" beside "aliases" goes', (t) => addAliasToFrontMatter(t, 'B'), '---\naliases: [A]\nalias: Z\n---\n', '---\naliases:\n  - A\n  - B\n---\n'],
    ['remove an alias', (t) => removeAliasFromFrontMatter(t, 'A'), '---\naliases: [A, B]\n---\n', '---\naliases:\n  - B\n---\n'],
    ['remove the alias of "alias" keeps that key', (t) => removeAliasFromFrontMatter(t, 'A'), '---\nalias: A\n---\n', '---\nalias: A\naliases: []\n---\n'],
    ['remove a tag from a text list', (t) => removeTagFromFrontMatter(t, 'a'), '---\ntags: a, b\n---\n', '---\ntags:\n  - b\n---\n'],
    ['remove the tag of "tag" keeps that key', (t) => removeTagFromFrontMatter(t, 'x'), '---\ntag: x\n---\n', '---\ntag: x\ntags: []\n---\n'],
    ['add a field', (t) => addFieldToFrontMatter(t, 'status'), '---\na: 1\n---\n', '---\na: 1\nstatus: ""\n---\n'],
    ['add a field that exists', (t) => addFieldToFrontMatter(t, 'a'), '---\na: 1\n---\n', '---\na: 1\n---\n'],
    ['remove a field', (t) => removeFieldFromFrontMatter(t, 'a'), '---\na: 1 # gone\nb: 2\n---\nx', '---\nb: 2\n---\nx'],
    ['add front matter', addFrontMatter, '# Body\n', '---\n{}\n---\n# Body\n'],
  ])('%s', (_, edit, text, result) => {
    expect(edit(text)).toBe(result)
  })

  it('keeps comments and untouched values as written', () => {
    const text = '---\n# my note\nid: 007\nstatus: draft # later\ntags: [a]\n---\nbody'
    expect(setFieldInFrontMatter(text, 'status', 'done')).toBe('---\n# my note\nid: 007\nstatus: done # later\ntags: [a]\n---\nbody')
    expect(addAliasToFrontMatter(text, 'N')).toBe('---\n# my note\nid: 007\nstatus: draft # later\ntags: [a]\naliases:\n  - N\n---\nbody')
  })

  it.each([
    ['invalid YAML', '---\na: [unclosed\n---\nbody'],
    ['a list front matter', '---\n- a\n- b\n---\nbody'],
    ['a scalar front matter', '---\njust text\n---\nbody'],
  ])('no edit changes a note with %s', (_, text) => {
    for (const edit of [
      (t) => addAliasToFrontMatter(t, 'x'),
      (t) => removeAliasFromFrontMatter(t, 'x'),
      (t) => removeTagFromFrontMatter(t, 'x'),
      (t) => addFieldToFrontMatter(t, 'x'),
      (t) => setFieldInFrontMatter(t, 'a', '1'),
      (t) => removeFieldFromFrontMatter(t, 'a'),
      addFrontMatter,
    ])
      expect(edit(text)).toBe(text)
    expect(readFrontMatter(text).kind).toBe('invalid')
  })
})
