// Names of graph files: the typed name made safe as one file name, the first free path in the
// "graphs" folder, the time stamp of generated names and the name shown for a path.

import { sanitizeFileName } from '../../notes/fileName.js'

export const GRAPH_FOLDER = 'graphs'
export const MAX_NUMBER = 199

// The first of "graphs/NAME.graph", "graphs/NAME 2.graph" ... "graphs/NAME 199.graph" for which
// `exists` answers false, or null when every one is taken. `exists` is asked one name at a time.
export async function freeGraphPath(typed, exists) {
  const base = `${GRAPH_FOLDER}/${sanitizeFileName(typed)}`
  for (let n = 1; n <= MAX_NUMBER; n++) {
    const path = n === 1 ? `${base}.graph` : `${base} ${n}.graph`
    if (!(await exists(path))) return path
  }
  return null
}

// Local time as YYYYMMDD-HHMM.
export function timeStamp(date = new Date()) {
  const two = (n) => String(n).padStart(2, '0')
  return (
    `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}` +
    `-${two(date.getHours())}${two(date.getMinutes())}`
  )
}

// The file name without its folder and without the ending ".graph" (in any case).
export function graphName(path) {
  const file = String(path).split('/').pop()
  return file.toLowerCase().endsWith('.graph') ? file.slice(0, -'.graph'.length) : file
}
