// Dates, the month grid and the per-day counts of the calendar. Everything here works on the
// vault's whole-file listing ({path, mtime, kind}) and on local dates written "YYYY-MM-DD".

const pad = (n) => String(n).padStart(2, '0')

// The local date of a JavaScript Date as "YYYY-MM-DD".
export function dateKey(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

// The local date of a time in whole seconds since 1970.
export function localDate(seconds) {
  return dateKey(new Date(seconds * 1000))
}

// Shows month (1-12) of year moved by delta months; day 1 of the target month decides both.
export function shiftMonth(year, month, delta) {
  const first = new Date(year, month - 1 + delta, 1)
  return { year: first.getFullYear(), month: first.getMonth() + 1 }
}

// The folder that holds daily jots: daily_dir without leading and trailing "/", or "jots".
export function jotFolder(dailyDir) {
  const trimmed = String(dailyDir ?? '').replace(/^\/+|\/+$/g, '')
  return trimmed === '' ? 'jots' : trimmed
}

// The test for jot paths under one daily_dir: under "jots/", "daily/" or the daily folder, or
// holding "小计-" in its name.
export function jotMatcher(dailyDir) {
  const prefix = jotFolder(dailyDir) + '/'
  return (path) =>
    path.startsWith('jots/') || path.startsWith('daily/') || path.startsWith(prefix) || path.includes('小计-')
}

export function isJotPath(path, dailyDir) {
  return jotMatcher(dailyDir)(path)
}

export function emptyStats() {
  return { notes: 0, jots: 0, canvases: 0, graphs: 0, images: 0, total: 0 }
}

// One pass over the listing: for each local date its counts and its files (in the listing's
// order). Built once per file list; the grid and the day list only look dates up.
export function indexDays(files, dailyDir) {
  const stats = new Map()
  const byDate = new Map()
  const jot = jotMatcher(dailyDir)
  // The listing comes newest first, so neighbouring files mostly share a day: the local day of the
  // last file found is kept as a range of seconds and a Date is made only when a time leaves it.
  let dayStart = 0
  let dayEnd = -1
  let date = ''
  for (const file of files) {
    if (!(file.mtime >= dayStart && file.mtime < dayEnd)) {
      const local = new Date(file.mtime * 1000)
      date = dateKey(local)
      dayStart = new Date(local.getFullYear(), local.getMonth(), local.getDate()).getTime() / 1000
      dayEnd = new Date(local.getFullYear(), local.getMonth(), local.getDate() + 1).getTime() / 1000
    }
    let record = stats.get(date)
    if (!record) {
      record = emptyStats()
      stats.set(date, record)
      byDate.set(date, [])
    }
    byDate.get(date).push(file)
    record.total++
    if (file.kind === 'canvas') record.canvases++
    else if (file.kind === 'graph') record.graphs++
    else if (file.kind === 'image') record.images++
    else if (jot(file.path)) record.jots++
    else record.notes++
  }
  return { stats, byDate }
}

// The 42 cells (six Monday-first weeks) that show month (1-12) of year.
export function monthGrid(year, month, stats, today) {
  const first = new Date(year, month - 1, 1)
  const back = (first.getDay() + 6) % 7
  const cells = []
  for (let i = 0; i < 42; i++) {
    const day = new Date(year, month - 1, 1 - back + i)
    const date = dateKey(day)
    cells.push({
      day: day.getDate(),
      date,
      current: day.getMonth() === month - 1,
      isToday: date === today,
      ...(stats.get(date) ?? emptyStats()),
    })
  }
  return cells
}

const GROUPS = [
  { id: 'notes', label: 'cal.noteN' },
  { id: 'jots', label: 'cal.jotN' },
  { id: 'canvases', label: 'cal.canvasN' },
  { id: 'graphs', label: 'cal.graphN' },
  { id: 'images', label: 'cal.imageN' },
]

// A day's files in their groups, in the order notes, jots, canvases, graphs, images; empty groups
// are left out and files of any other kind are listed in none.
export function dayGroups(files, dailyDir) {
  const lists = { notes: [], jots: [], canvases: [], graphs: [], images: [] }
  const jot = jotMatcher(dailyDir)
  for (const file of files) {
    if (file.kind === 'md') lists[jot(file.path) ? 'jots' : 'notes'].push(file)
    else if (file.kind === 'canvas') lists.canvases.push(file)
    else if (file.kind === 'graph') lists.graphs.push(file)
    else if (file.kind === 'image') lists.images.push(file)
  }
  return GROUPS.filter((g) => lists[g.id].length > 0).map((g) => ({ ...g, files: lists[g.id] }))
}

// The last segment of a vault path, as a listed file shows.
export function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1)
}
