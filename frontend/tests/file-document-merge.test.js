// The file document's merges measured against the last text the view and the file shared: a
// half-written file seen while the user types (its version goes to a conflict copy) does not become
// the ground the next merge stands on, so the whole file, once written, merges with the user's text
// and no part of the note is kept twice.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createFileDocument } from '../documents/fileDocument.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

it('a half-written file, then the whole one, while the user types at the end', async () => {
  const lines = Array.from({ length: 40 }, (_, i) => `line ${i}`)
  const files = { 'n.md': lines.join('\n') + '\n' }
  const copies = []
  const io = {
    read: async (path) => files[path],
    write: async (path, text) => {
      files[path] = text
    },
    writeConflictCopy: async (path, text) => {
      copies.push(text)
      return `${path} (copy)`
    },
  }
  let text = ''
  const doc = createFileDocument({
    path: 'n.md',
    io,
    onText: (t) => {
      text = t
      doc.edited(() => text)
    },
  })
  text = await doc.load()
  text += 'typed'
  doc.edited(() => text)
  const whole = lines.map((line, i) => (i === 1 || i === 30 ? `${line} outside` : line)).join('\n') + '\n'
  const half = whole.slice(0, whole.length / 2)
  files['n.md'] = half
  const noticed = doc.diskChanged()
  // The other program finishes its write while the page still handles the half.
  await Promise.resolve()
  files['n.md'] = whole
  await noticed
  await doc.flush()
  expect(copies).toEqual([half])
  expect(files['n.md']).toBe(whole + 'typed')
  expect(text).toBe(whole + 'typed')
  expect(doc.dirty).toBe(false)
})
