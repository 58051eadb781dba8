import { describe, expect, it } from 'vitest'
import {
  chosenPaths,
  fileIcon,
  foldersAlong,
  hiddenRootNames,
  isWithin,
  menuItems,
  movedPath,
  rowWindow,
  toggled,
  visibleEntries,
} from '../panels/tree.js'
import { latestOnly } from '../panels/latest.js'

const dir = (name) => ({ name, path: name, is_dir: true, kind: 'dir' })
const file = (name, kind) => ({ name, path: name, is_dir: false, kind })

describe('hidden root names', () => {
  it.each([
    ['/journal/', ['daily', 'jots', 'journal']],
    ['daily', ['daily', 'jots']],
    ['', ['daily', 'jots']],
    [null, ['daily', 'jots']],
    ['//logs', ['daily', 'jots', 'logs']],
  ])('daily_dir %j hides %j', (dailyDir, names) => {
    expect([...hiddenRootNames(dailyDir)].sort()).toEqual([...names].sort())
  })

  it('hides them at the root only, and graph files at every level, keeping the order', () => {
    const entries = [dir('journal'), dir('daily'), dir('jots'), dir('work'), file('g.graph', 'graph'), file('jots', 'other'), file('b.md', 'md')]
    const hidden = hiddenRootNames('/journal/')
    expect(visibleEntries(entries, { root: true, hidden }).map((e) => e.name)).toEqual(['work', 'b.md'])
    expect(visibleEntries(entries, { root: false, hidden }).map((e) => e.name)).toEqual([
      'journal', 'daily', 'jots', 'work', 'jots', 'b.md',
    ])
  })
})

describe('tree helpers', () => {
  it.each([
    ['md', 'file-text'],
    ['canvas', 'layout-grid'],
    ['image', 'image'],
    ['other', 'file-text'],
  ])('kind %s gets the icon %s', (kind, icon) => expect(fileIcon(kind)).toBe(icon))

  it('toggles a path in a copy of the selection', () => {
    const one = toggled(new Set(), 'a.md')
    const two = toggled(one, 'b.md')
    expect([...two]).toEqual(['a.md', 'b.md'])
    expect([...toggled(two, 'a.md')]).toEqual(['b.md'])
    expect([...one]).toEqual(['a.md'])
  })

  it.each([
    ['a/b.md', 'a', true, 'x/b.md'],
    ['a/b.md', 'a/b.md', true, 'x'],
    ['ab/c.md', 'a', false, 'ab/c.md'],
    ['a.md', 'a', false, 'a.md'],
    ['', 'a', false, ''],
  ])('%s inside %s: %s; after renaming to x it is %s', (target, from, inside, moved) => {
    expect(isWithin(target, from)).toBe(inside)
    expect(movedPath(target, from, 'x')).toBe(moved)
  })

  it('lists each folder along the paths once, nearest first, then the root', () => {
    expect(foldersAlong(['a/b/c.md', 'a/d.md', 'e.md'])).toEqual(['a/b', 'a', ''])
    expect(foldersAlong([])).toEqual([])
  })

  it.each([
    [['/a', '/b'], ['/a', '/b']],
    ['/a', ['/a']],
    [null, []],
    ['', []],
    [[], []],
  ])('the dialog answer %j gives %j', (answer, paths) => expect(chosenPaths(answer)).toEqual(paths))
})

describe('context menu items', () => {
  const t = (key) => key
  const keys = (entry) => menuItems(entry, t).map((i) => (i.separator ? '|' : i.key))

  it.each([
    ['the empty area', null, ['new-note', 'new-canvas', 'new-folder', '|', 'import']],
    ['a folder', dir('work'), ['new-note', 'new-canvas', 'new-folder', '|', 'import', '|', 'delete']],
    ['a file', file('a.md', 'md'), ['rename', 'duplicate', 'delete']],
  ])('%s', (_, entry, expected) => expect(keys(entry)).toEqual(expected))

  it('marks the folder delete as dangerous', () => {
    expect(menuItems(dir('w'), t).at(-1)).toMatchObject({ key: 'delete', label: 'fe.delete', icon: 'trash-2', danger: true })
  })
})

describe('row window', () => {
  it.each([
    [{ count: 10000, rowHeight: 26, top: 0, height: 520 }, { start: 0, end: 30 }],
    [{ count: 10000, rowHeight: 26, top: 26000, height: 520 }, { start: 990, end: 1030 }],
    [{ count: 10000, rowHeight: 26, top: 259740, height: 520 }, { start: 9980, end: 10000 }],
    [{ count: 10000, rowHeight: 26, top: -500, height: 520 }, { start: 0, end: 11 }],
    [{ count: 5, rowHeight: 26, top: 0, height: 520 }, { start: 0, end: 5 }],
    [{ count: 0, rowHeight: 26, top: 0, height: 520 }, { start: 0, end: 0 }],
    [{ count: 100, rowHeight: 26, top: 100000, height: 520 }, { start: 100, end: 100 }],
  ])('%o draws %o', (input, expected) => expect(rowWindow(input)).toEqual(expected))
})

describe('latestOnly', () => {
  it('marks only the newest answer as current', async () => {
    const latest = latestOnly()
    let releaseOld
    const old = latest.track(new Promise((r) => (releaseOld = r)))
    const fresh = latest.track(Promise.resolve('new'))
    expect(await fresh).toEqual({ current: true, value: 'new' })
    releaseOld('old')
    expect(await old).toEqual({ current: false, value: 'old' })
  })

  it('invalidate drops the answer on its way', async () => {
    const latest = latestOnly()
    const pending = latest.track(Promise.resolve(1))
    latest.invalidate()
    expect((await pending).current).toBe(false)
  })
})
