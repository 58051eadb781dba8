// Digests of long texts in a worker, with the page's own digest wherever the worker cannot give one.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { createHash } from 'node:crypto'
import { createDigester } from '../documents/digest.js'
import { sha256HexHere } from '../documents/sha256.js'

const hexOf = (text) => createHash('sha256').update(text, 'utf8').digest('hex')

// A stand-in worker: answers with behave(data) (a message to post back, or undefined for none),
// or raises its error event when behave returns 'crash'.
function fakeWorker(behave) {
  const worker = {
    posted: [],
    terminated: false,
    postMessage(data) {
      this.posted.push(data)
      queueMicrotask(async () => {
        const answer = await behave(data)
        if (answer === 'crash') worker.onerror?.({ message: 'broken', preventDefault() {} })
        else if (answer) worker.onmessage?.({ data: answer })
      })
    },
    terminate() {
      this.terminated = true
    },
  }
  return worker
}

describe('digester', () => {
  it('takes the digest the worker computes, one worker for all texts', async () => {
    let started = 0
    const worker = fakeWorker(async ({ id, text }) => ({ id, hex: await sha256HexHere(text) }))
    const digester = createDigester({ makeWorker: () => (++started, worker) })
    const texts = ['a', '中文 ✓\n', 'x'.repeat(70_000)]
    expect(await Promise.all(texts.map((t) => digester.digest(t)))).toEqual(texts.map(hexOf))
    expect(started).toBe(1)
    expect(worker.posted.map((p) => p.text)).toEqual(texts)
  })

  it('answers out-of-order replies to the right texts', async () => {
    const held = []
    const worker = fakeWorker((data) => {
      held.push(data)
      if (held.length < 2) return undefined
      // The second text's answer first, then the first's.
      return Promise.all(held.reverse().map(async ({ id, text }) => ({ id, hex: await sha256HexHere(text) }))).then(
        ([second, first]) => {
          worker.onmessage({ data: second })
          return first
        },
      )
    })
    const digester = createDigester({ makeWorker: () => worker })
    expect(await Promise.all([digester.digest('one'), digester.digest('two')])).toEqual([hexOf('one'), hexOf('two')])
  })

  it.each([
    ['no worker can be made', () => null],
    ['making one throws', () => () => { throw new Error('refused') }],
    ['the worker says it cannot', () => () => fakeWorker(({ id }) => ({ id, error: 'no subtle crypto' }))],
    ['the worker breaks', () => () => fakeWorker(() => 'crash')],
  ])('computes the digest itself when %s', async (_, makeWorkerOf) => {
    const digester = createDigester({ makeWorker: makeWorkerOf() })
    expect(await digester.digest('base\n')).toBe(hexOf('base\n'))
    expect(await digester.digest('again')).toBe(hexOf('again'))
  })

  it('computes later digests itself once the worker broke', async () => {
    let made = 0
    const digester = createDigester({ makeWorker: () => (++made, fakeWorker(() => 'crash')) })
    expect(await digester.digest('a')).toBe(hexOf('a'))
    expect(await digester.digest('b')).toBe(hexOf('b'))
    expect(made).toBe(1)
  })

  it.each([
    ['no worker can be made', () => null],
    ['the worker says it cannot', () => () => fakeWorker(({ id }) => ({ id, error: 'no subtle crypto' }))],
    ['the worker breaks', () => () => fakeWorker(() => 'crash')],
  ])('gives no bytes when %s, and digests go on', async (_, makeWorkerOf) => {
    const digester = createDigester({ makeWorker: makeWorkerOf() })
    expect(await digester.encode('base\n')).toBeNull()
    expect(await digester.digest('base\n')).toBe(hexOf('base\n'))
  })
})

// The worker itself, on this thread: what it posts back, and what it hands over.
describe('digest worker', () => {
  let posted
  beforeAll(async () => {
    posted = []
    globalThis.self = { postMessage: (data, transfer) => posted.push({ data, transfer }) }
    await import('../documents/digestWorker.js')
  })
  afterAll(() => delete globalThis.self)

  const ask = async (data) => {
    posted.length = 0
    await globalThis.self.onmessage({ data })
    return posted[0]
  }

  it.each(['a', '中文 ✓ 😀\n', 'x'.repeat(70_000), ''])('gives the digest, or the UTF-8 bytes handed over, of %j', async (text) => {
    expect(await ask({ id: 1, text })).toEqual({ data: { id: 1, hex: hexOf(text) }, transfer: undefined })
    const { data, transfer } = await ask({ id: 2, text, bytesOnly: true })
    expect(data.id).toBe(2)
    expect(Buffer.from(data.bytes).equals(Buffer.from(text, 'utf8'))).toBe(true)
    expect(transfer).toEqual([data.bytes.buffer])
  })

  it('hands the bytes from the worker to the caller, and digests beside them', async () => {
    // The worker's replies go straight back to the digester, as a real worker's do.
    const worker = { postMessage: (data) => globalThis.self.onmessage({ data }) }
    const own = globalThis.self.postMessage
    globalThis.self.postMessage = (data) => worker.onmessage({ data })
    try {
      const digester = createDigester({ makeWorker: () => worker })
      const [bytes, hex] = await Promise.all([digester.encode('é'.repeat(10)), digester.digest('é'.repeat(10))])
      expect(Buffer.from(bytes).toString('utf8')).toBe('é'.repeat(10))
      expect(hex).toBe(hexOf('é'.repeat(10)))
    } finally {
      globalThis.self.postMessage = own
    }
  })
})
