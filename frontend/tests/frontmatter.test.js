import { describe, expect, it } from 'vitest'
import {
  addTagToFrontMatter,
  editFrontMatter,
  fieldsOf,
  readFrontMatter,
  setFieldInFrontMatter,
} from '../render/frontmatter.js'

describe('addTagToFrontMatter', () => {
  it.each([
    ['no front matter', 'Body\n', '#work', '---\ntags:\n  - work\n---\nBody\n'],
    ['an empty note', '', 'diary', '---\ntags:\n  - diary\n---\n'],
    ['tags: a, b', '---\ntags: a, b\n---\nx', 'work', '---\ntags:\n  - a\n  - b\n  - work\n---\nx'],
    ['tags: a, b plus a present one', '---\ntags: a, b\n---\nx', 'a', '---\ntags:\n  - a\n  - b\n---\nx'],
    ['tag: x', '---\ntag: x\n---\n', 'y', '---\ntags:\n  - x\n  - y\n---\n'],
    ['tag in the middle', '---\na: 1\ntag: x\nb: 2\n---\n', 'y', '---\na: 1\ntags:\n  - x\n  - y\nb: 2\n---\n'],
    ['tags and tag', '---\ntags: [a]\ntag: z\n---\n', 'b', '---\ntags:\n  - a\n  - b\n---\n'],
    ['a list', '---\ntags:\n  - a\n---\n', 'b', '---\ntags:\n  - a\n  - b\n---\n'],
    ['empty front matter', '---\n---\nx', 'a', '---\ntags:\n  - a\n---\nx'],
    ['tags: null', '---\ntags:\n---\n', 'a', '---\ntags:\n  - a\n---\n'],
    ['a new key after the others', '---\ntitle: T\n---\n', 'a', '---\ntitle: T\ntags:\n  - a\n---\n'],
  ])('%s', (_, text, tag, result) => {
    expect(addTagToFrontMatter(text, tag)).toBe(result)
  })

  it.each([
    ['an empty tag', '---\na: 1\n---\n', '  # '],
    ['a tag already listed', '---\ntags:\n  - a # mine\n---\n', '#a'],
    ['invalid YAML', '---\na: [unclosed\n---\nbody', 'x'],
    ['duplicate keys', '---\na: 1\na: 2\n---\n', 'x'],
    ['a list front matter', '---\n- a\n- b\n---\nbody', 'x'],
    ['a scalar front matter', '---\njust text\n---\nbody', 'x'],
  ])('leaves the note unchanged for %s', (_, text, tag) => {
    expect(addTagToFrontMatter(text, tag)).toBe(text)
  })

  it('keeps comments, blank lines, order, quoting and untouched values as written', () => {
    const text =
      '---\n# about this note\nid: 007\nhex: 0x1F\nquoted: "yes"\nlist: [1,  2]\n\n' +
      'tags: a, b # from the import\nwhen: 2025-03-05\nblock: |\n  kept\n---\n# Body\n'
    expect(addTagToFrontMatter(text, 'c')).toBe(
      '---\n# about this note\nid: 007\nhex: 0x1F\nquoted: "yes"\nlist: [1,  2]\n\n' +
        'tags: # from the import\n  - a\n  - b\n  - c\nwhen: 2025-03-05\nblock: |\n  kept\n---\n# Body\n',
    )
  })

  it('keeps a comment-only front matter and adds the tags below it', () => {
    expect(addTagToFrontMatter('---\n# nothing yet\n---\nx', 'a')).toBe('---\n# nothing yet\ntags:\n  - a\n---\nx')
  })

  it('keeps CRLF line ends and the byte-order mark', () => {
    expect(addTagToFrontMatter('\uFEFF---\r\nid: 007\r\n---\r\nbody\r\n', 'a')).toBe(
      '\uFEFF---\r\nid: 007\r\ntags:\r\n  - a\r\n---\r\nbody\r\n',
    )
  })

  it('writes a flow mapping front matter with the library', () => {
    expect(addTagToFrontMatter('---\n{a: 1}\n---\n', 'x')).toBe('---\n{ a: 1, tags: [ x ] }\n---\n')
  })

  it('quotes a tag the library must quote', () => {
    expect(addTagToFrontMatter('', 'a: b')).toBe('---\ntags:\n  - "a: b"\n---\n')
  })
})

describe('editFrontMatter', () => {
  it('writes "{}" over a note without front matter when nothing is set', () => {
    expect(editFrontMatter('Body', () => {})).toBe('---\n{}\n---\nBody')
  })

  it('sets, replaces and deletes keys, leaving the others as written', () => {
    const text = '---\na: 007 # keep\nb: old # note\nc: [x]\n---\n'
    const result = editFrontMatter(text, (fm) => {
      fm.set('b', 12)
      fm.delete('c')
      fm.set('d', 'new')
    })
    expect(result).toBe('---\na: 007 # keep\nb: 12 # note\nd: new\n---\n')
  })

  it('deleting the last key leaves an empty mapping', () => {
    expect(editFrontMatter('---\na: 1\n---\nx', (fm) => fm.delete('a'))).toBe('---\n{}\n---\nx')
  })

  it('keeps an indented mapping indented', () => {
    expect(editFrontMatter('---\n  a: 1\n  b: 2\n---\n', (fm) => fm.set('a', 3))).toBe('---\n  a: 3\n  b: 2\n---\n')
  })

  it('replaces multi-line values whole', () => {
    const text = '---\nnote: |\n  line one\n  line two\nafter: 1\n---\n'
    expect(editFrontMatter(text, (fm) => fm.set('note', 'short'))).toBe('---\nnote: short\nafter: 1\n---\n')
  })

  it('gives the current values to the edit', () => {
    let seen
    editFrontMatter('---\na: 1\nb: [x]\n---\n', (fm) => {
      seen = { keys: fm.keys(), a: fm.get('a'), b: fm.get('b'), c: fm.has('c') }
    })
    expect(seen).toEqual({ keys: ['a', 'b'], a: 1, b: ['x'], c: false })
  })

  it('leaves an invalid front matter alone', () => {
    const text = '---\n: : :\n  - [\n---\n'
    expect(editFrontMatter(text, (fm) => fm.set('a', 1))).toBe(text)
  })
})

describe('readFrontMatter', () => {
  it.each([
    ['plain note', 'none'],
    ['---\n---\n', 'mapping'],
    ['---\n# c\n---\n', 'mapping'],
    ['---\na: 1\n---\n', 'mapping'],
    ['---\n- a\n---\n', 'invalid'],
    ['---\ntext\n---\n', 'invalid'],
    ['---\na: [\n---\n', 'invalid'],
  ])('%j is %s', (text, kind) => {
    expect(readFrontMatter(text).kind).toBe(kind)
  })

  it('reads aliases, tags and the other fields', () => {
    const read = readFrontMatter(
      '---\ntitle: T\naliases: [A, 3, true]\ntags: x, , y\nn: 12\nok: false\nobj: {k: 1}\nnil:\n---\nbody',
    )
    expect(read.aliases).toEqual(['A', '3', 'true'])
    expect(read.tags).toEqual(['x', 'y'])
    expect(read.fields).toEqual([
      { key: 'title', value: 'T', text: 'T' },
      { key: 'n', value: 12, text: '12' },
      { key: 'ok', value: false, text: 'false' },
      { key: 'obj', value: { k: 1 }, text: '{"k":1}' },
      { key: 'nil', value: null, text: 'null' },
    ])
    expect(read.body).toBe('body')
  })
})

describe('the fields of a mapping', () => {
  it('leaves the four list keys out of the fields', () => {
    expect(fieldsOf({ aliases: [], alias: 'a', tags: [], tag: 't', x: 'y' }).map((f) => f.key)).toEqual(['x'])
  })

  it.each([
    ['l: [a, b]', '["a","b"]'],
    ['o: {k: 1}', '{"k":1}'],
    ['n: null', 'null'],
    ['n: ~', 'null'],
    ['n:', 'null'],
    ['e: []', '[]'],
    ['m: {}', '{}'],
    ['d:\n  - x: 引号"内\n    y: [1, true, null]', '[{"x":"引号\\"内","y":[1,true,null]}]'],
    ['s: "[a, b]"', '[a, b]'],
    ['t: 2024-01-02', '2024-01-02'],
    ['b: yes', 'yes'],
  ])('%j shows as %s', (fm, text) => {
    expect(readFrontMatter(`---\n${fm}\n---\n`).fields[0].text).toBe(text)
  })

  it('a value that holds itself keeps its YAML form', () => {
    expect(readFrontMatter('---\na: &x [1, *x]\n---\n').fields[0].text).toBe('&a1 [ 1, *a1 ]')
  })

  // What is typed into such a field is stored by the field rule, not read as JSON.
  it.each([
    ['l: [a, b]\nk: 1', 'l', '["a","c"]', "l: '[\"a\",\"c\"]'\nk: 1"],
    ['n: null', 'n', 'x', 'n: x'],
    ['o: {k: 1}', 'o', '2', 'o: 2'],
  ])('editing %j: %s typed as %s', (fm, key, typed, written) => {
    expect(setFieldInFrontMatter(`---\n${fm}\n---\nbody`, key, typed)).toBe(`---\n${written}\n---\nbody`)
  })
})

describe('repeated keys', () => {
  it.each([
    ['the same key', 'a: 1\na: 2', 'invalid'],
    ['one number written twice', '1: a\n0x1: b', 'invalid'],
    ['null written twice', 'null: a\n~: b', 'invalid'],
    ['true written twice', 'true: a\nTrue: b', 'invalid'],
    ['in a nested mapping', 'o:\n  k: 1\n  k: 2', 'invalid'],
    ['in a flow mapping', 'o: {k: 1, k: 2}', 'invalid'],
    ['in a mapping inside a list', 'x: [{a: 1, a: 2}]', 'invalid'],
    ['a string and a number', '!!str 1: a\n1: b', 'mapping'],
    ['NaN twice', '.nan: a\n.NaN: b', 'mapping'],
    ['the same key in two mappings', 'o: {k: 1}\np: {k: 2}\nk: 3', 'mapping'],
  ])('%s', (_, fm, kind) => {
    expect(readFrontMatter(`---\n${fm}\n---\n`).kind).toBe(kind)
  })

  // Comparing each key with all before it took about 15 s for these 20,000 keys.
  it('are found among 20,000 keys', { timeout: 15_000 }, () => {
    const keys = Array.from({ length: 20_000 }, (_, i) => `k${i}: v${i}\n`).join('')
    const read = readFrontMatter(`---\n${keys}tags: [a]\n---\nbody`)
    expect(read.kind).toBe('mapping')
    expect(read.fields).toHaveLength(20_000)
    expect(read.tags).toEqual(['a'])
    expect(readFrontMatter(`---\n${keys}k0: again\n---\nbody`).kind).toBe('invalid')
  })
})
