// SHA-256 digests of texts, as the backend computes them of files: the lower-case hex digest of
// the text's UTF-8 bytes. Long texts are digested in a worker (digestWorker.js) so the page keeps
// answering keys; where no worker can run, or it fails, the digest is computed here. The worker also
// hands back a text's UTF-8 bytes on request (encode), so a write of a long note need not encode
// it on the page's thread.

import { sha256HexHere } from './sha256.js'

const startWorker = () => new Worker(new URL('./digestWorker.js', import.meta.url))

// A digester over one worker, started on first use. makeWorker may be null (no worker: every
// digest is computed on this thread), or may throw.
export function createDigester({ makeWorker = typeof Worker === 'function' ? startWorker : null } = {}) {
  let worker = null // null: not started yet; false: none can run here
  let nextId = 0
  const waiting = new Map()

  function failAll() {
    worker?.terminate?.()
    worker = false
    // Every digest the worker still owed is computed here instead; bytes it owed are not.
    for (const job of waiting.values()) settleHere(job)
    waiting.clear()
  }

  function acquire() {
    if (worker === null) {
      try {
        if (!makeWorker) throw new Error('no worker')
        worker = makeWorker()
        worker.onmessage = ({ data }) => {
          const job = waiting.get(data.id)
          if (!job) return
          waiting.delete(data.id)
          if (data.error != null) settleHere(job)
          else if (job.bytesOnly) job.resolve(data.bytes instanceof Uint8Array ? data.bytes : null)
          else job.resolve(data.hex)
        }
        worker.onerror = (event) => {
          event?.preventDefault?.()
          failAll()
        }
      } catch {
        worker = false
      }
    }
    return worker || null
  }

  function settleHere(job) {
    if (job.bytesOnly) job.resolve(null)
    else sha256HexHere(job.text).then(job.resolve, job.reject)
  }

  function post(text, bytesOnly) {
    const target = acquire()
    return new Promise((resolve, reject) => {
      const job = { text, resolve, reject, bytesOnly }
      if (!target) return settleHere(job)
      const id = ++nextId
      waiting.set(id, job)
      try {
        target.postMessage(bytesOnly ? { id, text, bytesOnly } : { id, text })
      } catch {
        failAll()
      }
    })
  }

  return {
    // The digest of text.
    digest: (text) => post(text, false),
    // The UTF-8 bytes of text (a Uint8Array), from the worker; null where no worker gives them (the
    // caller then sends the text as it is).
    encode: (text) => post(text, true),
  }
}

const shared = createDigester()
export const sha256Hex = (text) => shared.digest(text)
export const utf8Bytes = (text) => shared.encode(text)
