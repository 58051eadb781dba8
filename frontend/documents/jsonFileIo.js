// The reads and writes of a canvas or graph file for its file-backed document. A conflict copy of
// such a file keeps the file's ending (".canvas", ".graph"), so that it opens in the same view; it
// is written to the first free name of "<copy name><ending>", "<copy name> 2<ending>", … and never
// over a file that exists.
import { api } from '../api.js'
import { translateWith } from '../i18n/index.js'
import { conflictCopyName } from './conflictCopy.js'

const MAX_NUMBER = 999

const copyLabel = (name, time) => translateWith('ed.conflictCopyName', { name, time })

// The first path of the copy's name that exists answers false; null when all are taken.
export async function freeCopyPath(path, when, exists, label = copyLabel) {
  const { folder, stem, extension } = conflictCopyName(path, when, label)
  const prefix = folder === '' ? '' : `${folder}/`
  for (let n = 1; n <= MAX_NUMBER; n++) {
    const candidate = `${prefix}${stem}${n === 1 ? '' : ` ${n}`}${extension}`
    if (!(await exists(candidate))) return candidate
  }
  return null
}

export const jsonFileIo = {
  read: (path) => api.readTextFile(path),
  write: (path, text) => api.writeTextFile(path, text),
  async writeConflictCopy(path, text, when) {
    const copy = await freeCopyPath(path, when, (p) => api.pathExists(p))
    if (copy === null) throw new Error(`no free name for a conflict copy of ${path}`)
    await api.writeTextFile(copy, text)
    return copy
  },
}
