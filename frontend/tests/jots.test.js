import { describe, expect, it } from 'vitest'
import { isJot, jotFolder, jotName, jotTimeline, jotTitle, localDay } from '../notes/jots.js'

describe('jot folder', () => {
  it.each([
    ['daily', 'daily'],
    ['/journal/', 'journal'],
    ['//a/b//', 'a/b'],
    ['', 'jots'],
    [undefined, 'jots'],
    ['/', ''],
  ])('daily_dir %j gives %j', (dailyDir, expected) => {
    expect(jotFolder(dailyDir)).toBe(expected)
  })
})

describe('jot name', () => {
  it('is named by the local minute', () => {
    expect(jotName(new Date(2025, 2, 5, 9, 7, 42))).toBe('小计-20250305-0907.md')
  })
  it('uses 24-hour time', () => {
    expect(jotName(new Date(2024, 11, 31, 23, 59))).toBe('小计-20241231-2359.md')
  })
})

describe('jot rule', () => {
  it.each([
    ['daily/2025-03-05.md', 'daily', true],
    ['journal/x.md', 'journal', true],
    ['daily/x.md', 'journal', true],
    ['jots/x.md', 'journal', true],
    ['Projects/小计-idea.md', 'daily', true],
    ['小计-20250305-0907.md', '', true],
    ['dailyish/x.md', 'daily', false],
    ['notes/daily/x.md', 'daily', false],
    ['x.md', '', false],
    ['journalx.md', 'journal', false],
  ])('%j with folder %j', (path, folder, expected) => {
    expect(isJot(path, folder)).toBe(expected)
  })
})

describe('timeline', () => {
  const at = (y, m, d, h = 12) => new Date(y, m - 1, d, h).getTime() / 1000
  const notes = [
    { path: 'daily/a.md', mtime: at(2025, 3, 4, 10) },
    { path: 'notes/plain.md', mtime: at(2025, 3, 6) },
    { path: 'daily/b.md', mtime: at(2025, 3, 5, 8) },
    { path: 'Projects/小计-idea.md', mtime: at(2025, 3, 5, 22) },
    { path: 'daily/c.md', mtime: at(2025, 3, 4, 23) },
  ]

  it('sorts newest first and groups by local day, newest day first', () => {
    const groups = jotTimeline(notes, 'daily')
    expect(groups.map((g) => [g.day, g.jots.map((n) => n.path)])).toEqual([
      ['2025-03-05', ['Projects/小计-idea.md', 'daily/b.md']],
      ['2025-03-04', ['daily/c.md', 'daily/a.md']],
    ])
  })

  it('leaves the given list alone', () => {
    const copy = notes.slice()
    jotTimeline(notes, 'daily')
    expect(notes).toEqual(copy)
  })

  it('a jot changed today moves to the top under today', () => {
    const now = Date.now() / 1000
    const groups = jotTimeline([...notes, { path: 'daily/a.md', mtime: now }], 'daily')
    expect(groups[0].day).toBe(localDay(now))
    expect(groups[0].jots[0].path).toBe('daily/a.md')
  })

  it('no jots gives no groups', () => {
    expect(jotTimeline([{ path: 'x.md', mtime: 1 }], 'daily')).toEqual([])
  })

  it('local day pads month and day', () => {
    expect(localDay(at(2025, 1, 2, 0))).toBe('2025-01-02')
  })
})

describe('jot title', () => {
  it.each([
    ['daily/小计-20250305-0907.md', '小计-20250305-0907'],
    ['a/B.MD', 'B'],
    ['x', 'x'],
  ])('%j', (path, expected) => expect(jotTitle(path)).toBe(expected))
})
