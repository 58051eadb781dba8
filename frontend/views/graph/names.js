// Names of graph files: the typed name made safe as one file name, the path a new graph file is
// wanted at in the "graphs" folder, the time stamp of generated names and the name shown for a path.

import { sanitizeFileName } from '../../notes/fileName.js'

export const GRAPH_FOLDER = 'graphs'

// "graphs/NAME.graph". The backend writes a new file there, or at the first free name of
// "graphs/NAME 2.graph", "graphs/NAME 3.graph"… when it is taken (write_text_file's free_name).
export function graphFilePath(typed) {
  return `${GRAPH_FOLDER}/${sanitizeFileName(typed)}.graph`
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
