// SHA-256 digests of texts, as the backend computes them of files: the lower-case hex digest of
// the text's UTF-8 bytes. Long texts are digested in a worker (digestWorker.js) so the page keeps
// answering keys; where no worker can run, or it fails, the digest is computed here.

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
    // Every digest the worker still owed is computed here instead.
    for (const { text, resolve, reject } of waiting.values()) sha256HexHere(text).then(resolve, reject)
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
          if (data.error == null) job.resolve(data.hex)
          else sha256HexHere(job.text).then(job.resolve, job.reject)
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

  return {
    digest(text) {
      const target = acquire()
      if (!target) return sha256HexHere(text)
      return new Promise((resolve, reject) => {
        const id = ++nextId
        waiting.set(id, { text, resolve, reject })
        try {
          target.postMessage({ id, text })
        } catch {
          failAll()
        }
      })
    },
  }
}

const shared = createDigester()
export const sha256Hex = (text) => shared.digest(text)
