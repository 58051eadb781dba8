import { describe, expect, it } from 'vitest'
import {
  baseName,
  dateKey,
  dayGroups,
  indexDays,
  isJotPath,
  localDate,
  monthGrid,
  shiftMonth,
} from '../views/calendar/days.js'

// Seconds of a local time, so the tests hold in any time zone.
const at = (y, m, d, h = 12, min = 0) => Math.floor(new Date(y, m - 1, d, h, min).getTime() / 1000)

describe('local dates', () => {
  it.each([
    [at(2025, 3, 1, 0, 0), '2025-03-01'],
    [at(2025, 3, 1, 23, 59), '2025-03-01'],
    [at(2024, 12, 31, 23, 59), '2024-12-31'],
    [at(2026, 1, 9, 8), '2026-01-09'],
  ])('%i is %s', (seconds, date) => {
    expect(localDate(seconds)).toBe(date)
  })

  it('pads month and day', () => {
    expect(dateKey(new Date(2025, 0, 5))).toBe('2025-01-05')
  })
})

describe('month grid', () => {
  const none = new Map()
  it('starts on the 1st when it is a Monday', () => {
    const cells = monthGrid(2025, 9, none, '')
    expect(cells).toHaveLength(42)
    expect(cells[0]).toMatchObject({ day: 1, date: '2025-09-01', current: true })
  })

  it('starts six days earlier when the 1st is a Sunday', () => {
    const cells = monthGrid(2025, 6, none, '')
    expect(cells[0]).toMatchObject({ day: 26, date: '2025-05-26', current: false })
    expect(cells[6]).toMatchObject({ date: '2025-06-01', current: true })
    expect(cells[41]).toMatchObject({ date: '2025-07-06', current: false })
  })

  it('marks today and carries the day counts, zeros elsewhere', () => {
    const { stats } = indexDays([{ path: 'a.md', mtime: at(2025, 3, 4), kind: 'md' }], 'daily')
    const cells = monthGrid(2025, 3, stats, '2025-03-04')
    const today = cells.filter((c) => c.isToday)
    expect(today.map((c) => c.date)).toEqual(['2025-03-04'])
    expect(today[0]).toMatchObject({ notes: 1, total: 1 })
    expect(cells.find((c) => c.date === '2025-03-05')).toMatchObject({ notes: 0, total: 0 })
  })

  it.each([
    [2025, 1, -1, 2024, 12],
    [2025, 12, 1, 2026, 1],
    [2025, 3, -12, 2024, 3],
    [2025, 3, 12, 2026, 3],
    [2024, 2, 1, 2024, 3],
  ])('%i-%i moved by %i is %i-%i', (year, month, delta, y, m) => {
    expect(shiftMonth(year, month, delta)).toEqual({ year: y, month: m })
  })
})

describe('day statistics and jot paths', () => {
  it.each([
    ['daily/2025-03-01.md', 'daily', true],
    ['jots/x.md', 'daily', true],
    ['notes/小计-20250301-0930.md', 'daily', true],
    ['notes/idea.md', 'daily', false],
    ['journal/a.md', '/journal/', true],
    ['journal/a.md', 'journal/', true],
    ['journal/a.md', '', false],
    ['jots/a.md', '', true],
    ['journalism/a.md', 'journal', false],
  ])('%s under daily_dir %j is a jot: %s', (path, dailyDir, expected) => {
    expect(isJotPath(path, dailyDir)).toBe(expected)
  })

  it('finds the right day for files in any order, at midnight on either side', () => {
    const files = [
      { path: 'a.md', mtime: at(2025, 3, 2, 0, 0), kind: 'md' },
      { path: 'b.md', mtime: at(2025, 3, 1, 23, 59), kind: 'md' },
      { path: 'c.md', mtime: at(2025, 3, 2, 23, 59), kind: 'md' },
      { path: 'd.md', mtime: at(2025, 3, 1, 0, 0), kind: 'md' },
      { path: 'e.md', mtime: at(2025, 3, 3, 0, 0), kind: 'md' },
    ]
    const { byDate } = indexDays(files, 'daily')
    expect(Object.fromEntries([...byDate].map(([date, list]) => [date, list.map((f) => f.path)]))).toEqual({
      '2025-03-02': ['a.md', 'c.md'],
      '2025-03-01': ['b.md', 'd.md'],
      '2025-03-03': ['e.md'],
    })
  })

  it('counts each file once, on the date of its mtime, by kind', () => {
    const day = at(2025, 3, 1)
    const files = [
      { path: 'daily/2025-03-01.md', mtime: day, kind: 'md' },
      { path: 'notes/小计-20250301-0930.md', mtime: day + 60, kind: 'md' },
      { path: 'notes/idea.md', mtime: day, kind: 'md' },
      { path: 'doc.pdf', mtime: day, kind: 'other' },
      { path: 'b.canvas', mtime: day, kind: 'canvas' },
      { path: 'g.graph', mtime: day, kind: 'graph' },
      { path: 'p.png', mtime: day, kind: 'image' },
      { path: 'old.md', mtime: at(2025, 2, 27), kind: 'md' },
    ]
    const { stats, byDate } = indexDays(files, 'daily')
    expect(stats.get('2025-03-01')).toEqual({ notes: 2, jots: 2, canvases: 1, graphs: 1, images: 1, total: 7 })
    expect(stats.get('2025-02-27')).toEqual({ notes: 1, jots: 0, canvases: 0, graphs: 0, images: 0, total: 1 })
    expect(byDate.get('2025-03-01')).toHaveLength(7)
  })
})

describe('a day in groups', () => {
  it('lists notes, jots, canvases, graphs and images in that order, no other kind, no empty group', () => {
    const files = [
      { path: 'p.png', kind: 'image' },
      { path: 'x/b.canvas', kind: 'canvas' },
      { path: 'daily/d.md', kind: 'md' },
      { path: 'doc.pdf', kind: 'other' },
      { path: 'n/idea.md', kind: 'md' },
    ]
    const groups = dayGroups(files, 'daily')
    expect(groups.map((g) => [g.label, g.files.map((f) => baseName(f.path))])).toEqual([
      ['cal.noteN', ['idea.md']],
      ['cal.jotN', ['d.md']],
      ['cal.canvasN', ['b.canvas']],
      ['cal.imageN', ['p.png']],
    ])
  })
})
