// Jots: quick notes named by the minute they were made, kept in the daily
// folder. Which notes count as jots, where a new one goes, what it is called
// and how the timeline groups them by local day. Pure functions.

// The setting daily_dir without leading and trailing "/"; "jots" when the
// setting is empty. "/" leaves the empty folder: new jots go to the vault root.
export function jotFolder(dailyDir) {
  if (!dailyDir) return 'jots'
  return dailyDir.replace(/^\/+/, '').replace(/\/+$/, '')
}

const pad = (n, width = 2) => String(n).padStart(width, '0')

// '小计-YYYYMMDD-HHmm.md' in local time.
export function jotName(date) {
  return (
    '小计-' +
    pad(date.getFullYear(), 4) +
    pad(date.getMonth() + 1) +
    pad(date.getDate()) +
    '-' +
    pad(date.getHours()) +
    pad(date.getMinutes()) +
    '.md'
  )
}

// A note is a jot when it lies in the jot folder, in "daily/" or "jots/", or
// its path holds "小计-" anywhere.
export function isJot(path, folder) {
  return (
    (folder !== '' && path.startsWith(folder + '/')) ||
    path.startsWith('daily/') ||
    path.startsWith('jots/') ||
    path.includes('小计-')
  )
}

// Local date of a time in seconds since the epoch: 'YYYY-MM-DD'.
export function localDay(seconds) {
  const d = new Date(seconds * 1000)
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

// The local day of a record, remembered per record object: a change of the note list replaces
// only the changed records, so the other days are not worked out again.
const noteDays = new WeakMap()
function dayOf(note) {
  const hit = noteDays.get(note)
  if (hit && hit.mtime === note.mtime) return hit.day
  const day = localDay(note.mtime)
  noteDays.set(note, { mtime: note.mtime, day })
  return day
}

// The jots among notes, newest first, grouped by the local day of their mtime:
// [{day, jots: [note…]}], the newest day first. Equal times keep list order.
export function jotTimeline(notes, folder) {
  const jots = notes.filter((note) => isJot(note.path, folder))
  jots.sort((a, b) => b.mtime - a.mtime)
  const groups = []
  const byDay = new Map()
  for (const note of jots) {
    const day = dayOf(note)
    let group = byDay.get(day)
    if (!group) {
      group = { day, jots: [] }
      byDay.set(day, group)
      groups.push(group)
    }
    group.jots.push(note)
  }
  return groups
}

// Title shown for a jot: the last path segment without ".md".
export function jotTitle(path) {
  const name = path.slice(path.lastIndexOf('/') + 1)
  return name.replace(/\.md$/i, '')
}

// The timeline of one note list, worked out once per list: the index replaces its list whole on
// every change, so the list itself is the key, and a panel mounted again finds it ready.
const timelines = new WeakMap()
export function cachedTimeline(notes, folder) {
  const hit = timelines.get(notes)
  if (hit && hit.folder === folder) return hit.rows
  const rows = timelineRows(jotTimeline(notes, folder))
  timelines.set(notes, { folder, rows })
  return rows
}

// The timeline as one flat list of lines for the panel: a 'day' line before each group's jots
// ('jot' lines, `tagged` when the jot has tags, as those lines are taller). A note record that is
// still the same object keeps its line object, and so does a day seen in the previous list, so
// a view that remembers lines by identity redraws only what changed.
const jotLines = new WeakMap()
let dayLines = new Map()
export function timelineRows(groups) {
  const rows = []
  const days = new Map()
  for (const group of groups) {
    const day = dayLines.get(group.day) ?? { kind: 'day', key: 'day:' + group.day, day: group.day }
    days.set(group.day, day)
    rows.push(day)
    for (const note of group.jots) {
      let line = jotLines.get(note)
      if (!line) {
        line = { kind: note.tags && note.tags.length ? 'tagged' : 'jot', key: note.path, note }
        jotLines.set(note, line)
      }
      rows.push(line)
    }
  }
  dayLines = days
  return rows
}

// Top of each line and the height of them all, from the height of each kind of line.
export function rowOffsets(rows, heights) {
  const tops = new Float64Array(rows.length + 1)
  for (let i = 0; i < rows.length; i++) tops[i + 1] = tops[i] + heights[rows[i].kind]
  return tops
}

// The lines [start, end) that meet the band [top, top + height], with `extra` lines either side.
export function visibleRange(tops, top, height, extra = 0) {
  const count = tops.length - 1
  if (count <= 0) return { start: 0, end: 0 }
  // first line whose bottom lies below the band's top
  let lo = 0
  let hi = count
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (tops[mid + 1] <= top) lo = mid + 1
    else hi = mid
  }
  let end = lo
  while (end < count && tops[end] < top + height) end++
  return { start: Math.max(0, lo - extra), end: Math.min(count, Math.max(end, lo + 1) + extra) }
}
