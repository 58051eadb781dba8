import { describe, expect, it, vi } from 'vitest'
import { createLayoutClient } from '../views/graph/layoutClient.js'

// A stand-in for the layout worker that records what the page posts and lets the test answer.
function fakeWorker() {
  const worker = {
    posted: [],
    postMessage: (message, transfer) => worker.posted.push({ message, transfer }),
    terminate: vi.fn(),
    answer: (data) => worker.onmessage({ data }),
  }
  return worker
}

function sample() {
  const nodes = [
    { id: 'a', degree: 1, unresolved: false, shown: 'A' },
    { id: 'b', degree: 1, unresolved: true, shown: 'B' },
  ]
  return { nodes, links: [{ source: nodes[0], target: nodes[1] }] }
}

function started() {
  const worker = fakeWorker()
  const steps = []
  const onFailure = vi.fn()
  const client = createLayoutClient({ onStep: (step) => steps.push(step), onFailure, makeWorker: () => worker })
  expect(client.acquire()).toBe(worker)
  const data = sample()
  client.start(data, 1, 2400)
  return { client, worker, steps, onFailure, data }
}

const bitmap = () => ({ width: 10, height: 10, close: vi.fn() })

describe('the layout worker client', () => {
  it('starts a run with the packed graph, handing its buffers over', () => {
    const { worker } = started()
    const [{ message, transfer }] = worker.posted
    expect(message).toMatchObject({ type: 'start', id: 1, largest: 1, coolDownMs: 2400, view: null })
    expect(Array.from(message.pairs)).toEqual([0, 1])
    expect(Array.from(message.nodes.degree)).toEqual([1, 1])
    expect(Array.from(message.nodes.unresolved)).toEqual([0, 1])
    expect(message.nodes.shown).toEqual(['A', 'B'])
    expect(transfer).toHaveLength(4)
  })

  it('writes positions onto the nodes, keeps the newest layer and asks for more until done', () => {
    const { client, worker, steps, data } = started()
    const first = bitmap()
    const layer = { bitmap: first, transform: [2, 0, 0, 2, 5, 6] }
    worker.answer({ id: 1, xy: Float64Array.of(1, 2, 3, 4), done: false, canvas: true, layer })
    expect(data.nodes.map((n) => [n.x, n.y])).toEqual([[1, 2], [3, 4]])
    expect(client.layer).toEqual({ bitmap: first, a: 2, e: 5, f: 6 })
    expect(client.painting).toBe(true)
    expect(worker.posted.at(-1).message).toEqual({ type: 'ready', id: 1 })

    worker.answer({ id: 1, xy: Float64Array.of(7, 8, 9, 10), done: true, canvas: true, layer: null })
    expect(first.close).toHaveBeenCalled()
    expect(client.layer).toBe(null)
    expect(steps).toEqual([{ done: false }, { done: true }])
    expect(client.painting).toBe(false)
    expect(worker.posted.at(-1).message.type).toBe('ready') // no ready after the last positions
    expect(worker.posted).toHaveLength(2)
  })

  it('ignores the answers of a run that was replaced or stopped', () => {
    const { client, worker, steps, data } = started()
    client.start(data, 1, 2400)
    worker.answer({ id: 1, xy: Float64Array.of(1, 2, 3, 4), done: false, canvas: true, layer: null })
    expect(steps).toEqual([])
    client.stop()
    expect(worker.posted.at(-1).message).toEqual({ type: 'stop' })
    worker.answer({ id: 2, xy: Float64Array.of(1, 2, 3, 4), done: false, canvas: true, layer: null })
    expect(steps).toEqual([])
    expect(data.nodes[0].x).toBe(undefined)
  })

  it('sends a view only when it changed, and again after a new start', () => {
    const { client, worker, data } = started()
    const view = { width: 800, height: 600, transform: [1, 0, 0, 1, 0, 0], zoom: 1 }
    client.sendView(view)
    client.sendView({ ...view })
    client.sendView({ ...view, zoom: 2 })
    client.start(data, 1, 2400)
    client.sendView({ ...view, zoom: 2 })
    expect(worker.posted.map((p) => p.message.type)).toEqual(['start', 'view', 'view', 'start', 'view'])
  })

  it('a worker that paints no layers leaves the painting to the page', () => {
    const { client, worker } = started()
    worker.answer({ id: 1, xy: Float64Array.of(1, 2, 3, 4), done: false, canvas: false, layer: null })
    expect(client.painting).toBe(false)
  })

  it('a broken worker is given up for the page, and one that cannot start is never there', () => {
    const { client, worker, onFailure } = started()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    worker.onerror({ message: 'boom' })
    expect(worker.terminate).toHaveBeenCalled()
    expect(onFailure).toHaveBeenCalledOnce()
    expect(client.available).toBe(false)
    expect(client.acquire()).toBe(null)

    const refused = createLayoutClient({ onStep: () => {}, onFailure: () => {}, makeWorker: () => { throw new Error('no workers') } })
    expect(refused.acquire()).toBe(null)
    expect(refused.available).toBe(false)
    console.error.mockRestore()
  })
})
