import { describe, expect, it } from 'vitest'
import {
  cachedTimeline,
  isJot,
  jotFolder,
  jotName,
  jotTimeline,
  jotTitle,
  localDay,
  rowOffsets,
  timelineRows,
  visibleRange,
} from '../notes/jots.js'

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

describe('timeline lines', () => {
  const at = (d, h) => new Date(2025, 2, d, h).getTime() / 1000
  const notes = [
    { path: 'daily/a.md', mtime: at(4, 10), tags: [] },
    { path: 'daily/b.md', mtime: at(5, 8), tags: ['idea'] },
    { path: 'daily/c.md', mtime: at(5, 9) },
    { path: 'notes/plain.md', mtime: at(6, 9) },
  ]

  it('puts a day line before each day and marks jots with tags', () => {
    expect(timelineRows(jotTimeline(notes, 'daily')).map((r) => [r.kind, r.key])).toEqual([
      ['day', 'day:2025-03-05'],
      ['jot', 'daily/c.md'],
      ['tagged', 'daily/b.md'],
      ['day', 'day:2025-03-04'],
      ['jot', 'daily/a.md'],
    ])
  })

  it('is worked out once per note list and folder', () => {
    const first = cachedTimeline(notes, 'daily')
    expect(cachedTimeline(notes, 'daily')).toBe(first)
    // another folder or a new list (the index replaces its list on every change) is worked out anew
    expect(cachedTimeline(notes, 'notes')).not.toBe(first)
    expect(cachedTimeline(notes, 'notes').map((r) => r.key)).toContain('notes/plain.md')
    const changed = [...notes, { path: 'daily/d.md', mtime: at(7, 9) }]
    expect(cachedTimeline(changed, 'daily')[1].key).toBe('daily/d.md')
  })

  it('no jots give no lines', () => {
    expect(cachedTimeline([{ path: 'a.md', mtime: 1 }], 'daily')).toEqual([])
  })
})

describe('visible lines', () => {
  const heights = { day: 30, jot: 32, tagged: 52 }
  const rows = ['day', 'jot', 'tagged', 'jot', 'day', 'jot'].map((kind) => ({ kind }))
  const tops = rowOffsets(rows, heights)

  it('stacks the lines by their kind', () => {
    expect([...tops]).toEqual([0, 30, 62, 114, 146, 176, 208])
  })

  it.each([
    ['the first lines', 0, 60, 0, { start: 0, end: 2 }],
    ['a band starting inside a line', 70, 40, 0, { start: 2, end: 3 }],
    ['a band ending on a line edge', 62, 52, 0, { start: 2, end: 3 }],
    ['extra lines either side, clamped', 114, 10, 2, { start: 1, end: 6 }],
    ['a band past the end', 500, 100, 1, { start: 5, end: 6 }],
    ['a band taller than the list', 0, 5000, 3, { start: 0, end: 6 }],
  ])('%s', (_, top, height, extra, expected) => {
    expect(visibleRange(tops, top, height, extra)).toEqual(expected)
  })

  it('an empty list shows nothing', () => {
    expect(visibleRange(rowOffsets([], heights), 0, 500, 5)).toEqual({ start: 0, end: 0 })
  })
})

describe('timeline lines between two note lists', () => {
  it('keep their objects for unchanged records and days, new ones for changed records', () => {
    const at = (d, h) => new Date(2025, 2, d, h).getTime() / 1000
    const a = { path: 'daily/a.md', mtime: at(4, 10) }
    const b = { path: 'daily/b.md', mtime: at(5, 8) }
    const first = cachedTimeline([a, b], 'daily')
    const b2 = { ...b, mtime: at(5, 9), tags: ['x'] }
    const second = cachedTimeline([a, b2], 'daily')
    expect(second.map((r) => r.key)).toEqual(first.map((r) => r.key))
    expect(second[0]).toBe(first[0])
    expect(second[1]).not.toBe(first[1])
    expect(second[1].kind).toBe('tagged')
    expect(second[3]).toBe(first[3])
  })
})
