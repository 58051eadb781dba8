import { describe, expect, it } from 'vitest'
import { freeCopyPath, settledRead } from '../documents/jsonFileIo.js'

const label = (name, time) => `${name} (conflict copy ${time})`
const when = new Date(2026, 11, 17, 4, 12).getTime()

describe('the conflict copy of a canvas or graph file', () => {
  it.each([
    ['a canvas at the root', 'board.canvas', [], 'board (conflict copy 2026-12-17 0412).canvas'],
    ['a graph in its folder', 'graphs/Plan.graph', [], 'graphs/Plan (conflict copy 2026-12-17 0412).graph'],
    ['a name already taken twice', 'b.canvas', ['b (conflict copy 2026-12-17 0412).canvas', 'b (conflict copy 2026-12-17 0412) 2.canvas'], 'b (conflict copy 2026-12-17 0412) 3.canvas'],
  ])('%s keeps its ending and takes the first free name', async (_, path, taken, copy) => {
    const asked = []
    const exists = async (p) => (asked.push(p), taken.includes(p))
    expect(await freeCopyPath(path, when, exists, label)).toBe(copy)
    expect(asked.at(-1)).toBe(copy)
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
