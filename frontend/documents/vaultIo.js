// The io of a file document (fileDocument.js) for a file of the open vault, through the backend:
// reads, writes that replace the file only while it still holds the document's base (a refusal
// becomes { changedOnDisk: true }, so the document reads again and merges), and conflict copies
// of notes made as new notes, which the backend names uniquely and never writes over a file.
import { api } from '../api.js'
import { conflictCopyName } from './conflictCopy.js'

// The backend's answer to a write refused because another program changed the file.
export const CHANGED_ON_DISK = '写入失败：文件已被其他程序改动'

export const readVaultFile = (path) => api.readTextFile(path)

export function writeVaultFile(path, text, expected) {
  return api.writeTextFile(path, text, expected).catch((error) => {
    throw String(error).startsWith(CHANGED_ON_DISK) ? { changedOnDisk: true, error } : error
  })
}

// label(name, time): the translated name of a copy. Only for notes: create_note ends every name in
// ".md", so another kind of file needs a writer of its own.
export function noteConflictCopyWriter(label) {
  return (path, text, when) => {
    const { folder, stem, extension } = conflictCopyName(path, when, label)
    const title = extension.toLowerCase() === '.md' ? stem : stem + extension
    return api.createNote(folder || null, title, text)
  }
}
