// The reads and writes of a canvas or graph file for its file-backed document. A conflict copy of
// such a file keeps the file's ending (".canvas", ".graph"), so that it opens in the same view; the
// backend writes it to the first free name of "<copy name><ending>", "<copy name> 2<ending>", …
// in one step, never over a file that exists.
import { api } from '../api.js'
import { translateWith } from '../i18n/index.js'
import { conflictCopyName } from './conflictCopy.js'
import { writeVaultFile } from './vaultIo.js'

const copyLabel = (name, time) => translateWith('ed.conflictCopyName', { name, time })

// The path a conflict copy is wanted at, beside the file.
export function copyPath(path, when, label = copyLabel) {
  const { folder, stem, extension } = conflictCopyName(path, when, label)
  return `${folder === '' ? '' : `${folder}/`}${stem}${extension}`
}

// Another program writing the file in place (truncate, then write) can be read half-way: the text
// is no JSON yet. Such a text is read again a moment later until two reads agree, so that a file
// that really is broken is taken as it is, and one still being written is taken once written —
// never a torn text kept in a conflict copy while the whole one is written over.
const SETTLE_MS = 150
const SETTLE_READS = 6

const isJson = (text) => {
  try {
    JSON.parse(text)
    return true
  } catch {
    return false
  }
}

export async function settledRead(path, read = (p) => api.readTextFile(p), wait = (ms) => new Promise((r) => setTimeout(r, ms))) {
  let text = await read(path)
  for (let n = 1; n < SETTLE_READS && !isJson(text); n++) {
    await wait(SETTLE_MS)
    const again = await read(path)
    if (again === text) break
    text = again
  }
  return text
}

export const jsonFileIo = {
  read: (path) => settledRead(path),
  // Replaces the file only while it still holds the document's base (see vaultIo.js).
  write: writeVaultFile,
  // Resolves with the path the copy was written at.
  writeConflictCopy: (path, text, when) => api.writeTextFile(copyPath(path, when), text, { free_name: true }),
}
