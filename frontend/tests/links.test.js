import { describe, expect, it } from 'vitest'
import { backlinkDetail, outgoingJump, outgoingRows, outlineIndent } from '../panels/links.js'

const link = (target, extra = {}) => ({ raw: `[[${target}]]`, target, subpath: null, alias: null, embed: false, line: 0, ...extra })
const notes = new Map([
  ['a.md', { path: 'a.md', title: 'Alpha', block_ids: [{ id: 'b1', line: 7 }] }],
  ['b.md', { path: 'b.md', title: 'B', block_ids: [] }],
])
const resolve = (target) => ({ A: 'a.md', a: 'a.md', B: 'b.md' })[target] ?? null

describe('outgoing rows', () => {
  it("'[[A]]', '[[A|x]]' and '[[]]' give one row, labelled from the first link", () => {
    const note = { links: [link('A'), link('A', { alias: 'x' }), link('')] }
    expect(outgoingRows(note, resolve, notes)).toEqual([
      { key: 'A', label: 'Alpha', target: 'A', subpath: '', path: 'a.md' },
    ])
  })

  it.each([
    ['alias first', link('A', { alias: 'Shown' }), 'Shown', 'a.md'],
    ['then the note title', link('B'), 'B', 'b.md'],
    ['then the target when unresolved', link('Nowhere'), 'Nowhere', null],
    ['an unresolved alias still wins', link('Nowhere', { alias: 'nw' }), 'nw', null],
  ])('label: %s', (_, l, label, path) => {
    expect(outgoingRows({ links: [l] }, resolve, notes)[0]).toMatchObject({ label, path })
  })

  it('targets differing in case are two rows (exact text)', () => {
    const rows = outgoingRows({ links: [link('A'), link('a')] }, resolve, notes)
    expect(rows.map((r) => r.key)).toEqual(['A', 'a'])
  })

  it('a note that is not indexed has no rows', () => {
    expect(outgoingRows(undefined, resolve, notes)).toEqual([])
  })
})

describe('jumps and details', () => {
  it.each([
    ['^b1', notes.get('a.md'), { line: 7 }],
    ['^gone', notes.get('a.md'), null],
    ['Some heading', notes.get('a.md'), { anchor: 'Some heading' }],
    ['', notes.get('a.md'), null],
    [null, notes.get('a.md'), null],
  ])('subpath %j lands at %j', (subpath, note, jump) => expect(outgoingJump(subpath, note)).toEqual(jump))

  it.each([
    [{ link: link('A', { alias: 'x' }) }, 'x'],
    [{ link: link('A') }, '[[A]]'],
  ])('a backlink shows %j', (backlink, text) => expect(backlinkDetail(backlink)).toBe(text))

  it.each([
    [1, 6],
    [2, 18],
    [6, 66],
  ])('level %i is indented %i pixels', (level, px) => expect(outlineIndent(level)).toBe(px))
})
