import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { settled } from '../editor/settle.js'

describe('settled work', () => {
  let runs
  let later
  const clock = { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id) }
  beforeEach(() => {
    vi.useFakeTimers()
    runs = []
    later = settled(() => runs.push(Date.now()), { quietMs: 150, latestMs: 1000, clock })
  })
  afterEach(() => vi.useRealTimers())

  const typeEvery = async (gap, count) => {
    for (let i = 0; i < count; i++) {
      later.changed()
      await vi.advanceTimersByTimeAsync(gap)
    }
  }

  it('runs once the changes have paused for the quiet time', async () => {
    const start = Date.now()
    await typeEvery(40, 5)
    expect(runs).toEqual([])
    await vi.advanceTimersByTimeAsync(200)
    // The last change came at 160 ms; 150 ms of quiet later.
    expect(runs).toEqual([start + 160 + 150])
  })

  it('runs at the latest a while after the first change while changes keep coming', async () => {
    const start = Date.now()
    await typeEvery(40, 60)
    expect(runs.length).toBe(2)
    expect(runs[0]).toBe(start + 1000)
    await vi.advanceTimersByTimeAsync(500)
    expect(runs.length).toBe(3)
  })

  it('does nothing after cancel until the next change', async () => {
    later.changed()
    later.cancel()
    await vi.advanceTimersByTimeAsync(2000)
    expect(runs).toEqual([])
    later.changed()
    await vi.advanceTimersByTimeAsync(150)
    expect(runs.length).toBe(1)
  })
})
