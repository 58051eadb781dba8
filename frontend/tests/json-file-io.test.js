import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { copyPath, jsonFileIo, settledRead } from '../documents/jsonFileIo.js'
import { installFakeShell } from './fake-shell.js'

const label = (name, time) => `${name} (conflict copy ${time})`
const when = new Date(2026, 11, 17, 4, 12).getTime()

describe('the conflict copy of a canvas or graph file', () => {
  let shell
  beforeEach(() => {
    shell = installFakeShell()
  })
  afterEach(() => shell.uninstall())

  it.each([
    ['a canvas at the root', 'board.canvas', 'board (conflict copy 2026-12-17 0412).canvas'],
    ['a graph in its folder', 'graphs/Plan.graph', 'graphs/Plan (conflict copy 2026-12-17 0412).graph'],
    ['a name with dots', 'a.b/c.d.canvas', 'a.b/c.d (conflict copy 2026-12-17 0412).canvas'],
  ])('%s keeps its ending', (_, path, copy) => {
    expect(copyPath(path, when, label)).toBe(copy)
  })

  it('is made by the backend under a free name, in one call, and answers that name', async () => {
    shell.on('write_text_file', ({ path }) => path.replace('.canvas', ' 3.canvas'))
    const copy = await jsonFileIo.writeConflictCopy('b.canvas', '{"nodes":[]}', when)
    expect(shell.calls.map((c) => c.cmd)).toEqual(['write_text_file'])
    expect(shell.calls[0].raw).toEqual({ path: copyPath('b.canvas', when), content: '{"nodes":[]}', free_name: true })
    expect(copy).toBe(copyPath('b.canvas', when).replace('.canvas', ' 3.canvas'))
  })
})

describe('reading a canvas or graph file another program may be writing', () => {
  const reader = (texts) => {
    const reads = []
    return { reads, read: async (p) => (reads.push(p), texts[Math.min(reads.length, texts.length) - 1]) }
  }
  const noWait = async () => {}

  it.each([
    ['a whole file once', ['{"nodes":[]}'], '{"nodes":[]}', 1],
    ['a torn read, then the whole file', ['', '{"nodes":[', '{"nodes":[]}'], '{"nodes":[]}', 3],
    ['a broken file that stays broken', ['{"nodes":[', '{"nodes":['], '{"nodes":[', 2],
    ['a file that keeps changing, up to six reads', ['a', 'b', 'c', 'd', 'e', 'f', 'g'], 'f', 6],
  ])('takes %s', async (_, texts, text, count) => {
    const { reads, read } = reader(texts)
    expect(await settledRead('c.canvas', read, noWait)).toBe(text)
    expect(reads).toHaveLength(count)
  })
})
