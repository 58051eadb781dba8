// Rules of the file tree that need no page: which entries a level shows,
// which icon a file gets, and how paths follow a rename or a delete.

function trimSlashes(text) {
  return text.replace(/^\/+|\/+$/g, '')
}

// Root names the tree leaves to their own views: the daily notes, the jots
// and the daily folder of the settings ("jots" when that setting is empty).
export function hiddenRootNames(dailyDir) {
  const dir = trimSlashes(dailyDir ?? '')
  return new Set(['daily', 'jots', dir === '' ? 'jots' : dir])
}

// The entries one level shows, in the listing's order: graph files are never
// shown; at the root the hidden names are left out too.
export function visibleEntries(entries, { root, hidden }) {
  return (entries ?? []).filter((entry) => entry.kind !== 'graph' && !(root && hidden.has(entry.name)))
}

const FILE_ICONS = { md: 'file-text', canvas: 'layout-grid', image: 'image' }

export function fileIcon(kind) {
  return FILE_ICONS[kind] ?? 'file-text'
}

// A copy of the set with path added or removed.
export function toggled(set, path) {
  const next = new Set(set)
  if (next.has(path)) next.delete(path)
  else next.add(path)
  return next
}

// True when target is path itself or lies inside the folder path.
export function isWithin(target, path) {
  return target !== '' && (target === path || target.startsWith(path + '/'))
}

// Where target ends up once from has been renamed to to; target itself when it
// lies outside from.
export function movedPath(target, from, to) {
  if (!isWithin(target, from)) return target
  return to + target.slice(from.length)
}

// The entries of the context menu for a row (a DirEntry) or the empty area (null).
export function menuItems(entry, t) {
  if (entry && !entry.is_dir) {
    return [
      { key: 'rename', label: t('fe.rename'), icon: 'pencil' },
      { key: 'duplicate', label: t('fe.duplicate'), icon: 'copy' },
      { key: 'delete', label: t('fe.delete'), icon: 'trash-2', danger: true },
    ]
  }
  const items = [
    { key: 'new-note', label: t('fe.newNote'), icon: 'file-plus' },
    { key: 'new-canvas', label: t('fe.newCanvas'), icon: 'layout-grid' },
    { key: 'new-folder', label: t('fe.newFolder'), icon: 'folder-plus' },
    { key: 'sep-import', separator: true },
    { key: 'import', label: t('fe.import'), icon: 'download' },
  ]
  if (entry) items.push({ key: 'sep-delete', separator: true }, { key: 'delete', label: t('fe.delete'), icon: 'trash-2', danger: true })
  return items
}

export const IMPORT_EXTENSIONS = ['md', 'markdown', 'canvas', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'pdf']

// The native dialog answers a path, a list of paths or nothing.
export function chosenPaths(answer) {
  if (Array.isArray(answer)) return answer.filter((p) => typeof p === 'string' && p !== '')
  if (typeof answer === 'string' && answer !== '') return [answer]
  return []
}

// The folders to refresh after files appeared at paths: every folder along
// each path, nearest first, and the root, each once.
export function foldersAlong(paths) {
  const out = []
  const seen = new Set()
  for (const path of paths) {
    const parts = path.split('/')
    parts.pop()
    while (true) {
      const folder = parts.join('/')
      if (!seen.has(folder)) {
        seen.add(folder)
        out.push(folder)
      }
      if (parts.length === 0) break
      parts.pop()
    }
  }
  return out
}

// The window of fixed-height rows to draw: rows [start, end) of count, for a
// viewport [top, top + height) measured from the first row's top edge.
export function rowWindow({ count, rowHeight, top, height, overscan = 10 }) {
  if (count === 0 || rowHeight <= 0) return { start: 0, end: 0 }
  const first = Math.floor(Math.max(0, top) / rowHeight) - overscan
  const last = Math.ceil(Math.max(0, top + height) / rowHeight) + overscan
  const start = Math.min(Math.max(0, first), count)
  const end = Math.min(Math.max(start, last), count)
  return { start, end }
}
