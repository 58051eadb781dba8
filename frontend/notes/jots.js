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

// The jots among notes, newest first, grouped by the local day of their mtime:
// [{day, jots: [note…]}], the newest day first. Equal times keep list order.
export function jotTimeline(notes, folder) {
  const jots = notes.filter((note) => isJot(note.path, folder))
  jots.sort((a, b) => b.mtime - a.mtime)
  const groups = []
  const byDay = new Map()
  for (const note of jots) {
    const day = localDay(note.mtime)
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
