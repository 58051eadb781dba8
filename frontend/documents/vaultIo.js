// The io of a file document (fileDocument.js) for a file of the open vault, through the backend:
// reads, writes that replace the file only while it still holds the document's base (a refusal
// becomes { changedOnDisk: true }, so the document reads again and merges; the document need not
// read the file before each write, see `comparesOnWrite`) and, when asked, only while it is there
// (a refusal becomes { gone: true }), and conflict copies
// of notes made as new notes, which the backend names uniquely and never writes over a file.
import { api } from '../api.js'
import { conflictCopyName } from './conflictCopy.js'
import { sha256Hex, utf8Bytes } from './digest.js'

export { sha256Hex }

// The backend's answer to a write refused because another program changed the file.
export const CHANGED_ON_DISK = '写入失败：文件已被其他程序改动'
// Its answer to a write that must find its file (must_exist) when the file or its folder is gone.
export const GONE_FROM_DISK = '写入失败：文件已不在原处（被移动或删除）'

// A text this long is named in a write by its digest instead of being sent a second time: sending
// a 2 MB note's old text beside its new one doubled what every save of it carried to the backend.
export const DIGEST_FROM_LENGTH = 64 * 1024

// The digest of the text a write expects, computed once per text: the text just read or written
// is the next write's expected text, so its digest is started then and is ready when that write
// comes. One text per path; a text kept under another path is not digested again.
const digests = new Map()
function digestOf(path, text) {
  const known = digests.get(path)
  if (known && known.text === text) return known.digest
  // The same text kept under another path (a note moved elsewhere): its digest is known already.
  for (const [other, kept] of digests) {
    if (other === path || kept.text !== text) continue
    digests.set(path, kept)
    return kept.digest
  }
  const digest = sha256Hex(text)
  digests.set(path, { text, digest })
  digest.catch(() => digests.delete(path))
  return digest
}
const digestable = (text) =>
  typeof text === 'string' && text.length >= DIGEST_FROM_LENGTH && !!globalThis.crypto?.subtle

// The expected-content arguments of a write: the text itself, or its digest for a long one.
export async function expectedArgs(path, expected) {
  if (expected == null) return {}
  if (!digestable(expected)) return { expected }
  try {
    return { expected_sha256: await digestOf(path, expected) }
  } catch {
    return { expected }
  }
}

export async function readVaultFile(path) {
  const text = await api.readTextFile(path)
  if (digestable(text)) digestOf(path, text).catch(() => {})
  return text
}

// The file's text, or null while it still holds `known` (a long text is compared by its digest
// in the backend, so its own copy is not sent back).
export async function readVaultFileChanged(path, known) {
  if (!digestable(known)) {
    const text = await readVaultFile(path)
    return text === known ? null : text
  }
  const text = await api.readTextFile(path, { unless_sha256: await digestOf(path, known) })
  if (text === null || text === known) return null
  if (digestable(text)) digestOf(path, text).catch(() => {})
  return text
}

// A long text is encoded to UTF-8 in the digest's worker and sent as those bytes: encoding a 2 MB note on the page's thread held it for a frame
// or two at every save. A text that is not well formed (a lone surrogate) is sent as it is, since
// its bytes would not say what it holds.
async function encodedForWrite(text) {
  if (!digestable(text) || typeof text.isWellFormed !== 'function' || !text.isWellFormed()) return null
  try {
    return await utf8Bytes(text)
  } catch {
    return null
  }
}

// With mustExist a file (or folder) that is gone is not made again: the refusal is { gone: true }.
export async function writeVaultFile(path, text, expected, { mustExist = false } = {}) {
  const [args, bytes] = await Promise.all([expectedArgs(path, expected), encodedForWrite(text)])
  if (mustExist) args.must_exist = true
  try {
    await api.writeTextFile(path, text, args, bytes ?? undefined)
  } catch (error) {
    const said = String(error)
    if (said.startsWith(CHANGED_ON_DISK)) throw { changedOnDisk: true, error }
    if (said.startsWith(GONE_FROM_DISK)) throw { gone: true, error }
    throw error
  }
  if (digestable(text)) digestOf(path, text).catch(() => {})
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
