import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createKeyCounter } from '../keyCount.js'

describe('keys received before a close', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('waits until as many keys as the shell saw have arrived', async () => {
    const keys = createKeyCounter()
    keys.seen()
    let reached = null
    keys.until(3, 3000).then((value) => (reached = value))
    await vi.advanceTimersByTimeAsync(100)
    expect(reached).toBe(null)
    keys.seen()
    await vi.advanceTimersByTimeAsync(100)
    expect(reached).toBe(null)
    keys.seen()
    await vi.advanceTimersByTimeAsync(0)
    expect(reached).toBe(true)
  })

  it('goes on at once when the keys are all there, and after the bound when one never comes', async () => {
    const keys = createKeyCounter()
    keys.seen()
    await expect(keys.until(1, 3000)).resolves.toBe(true)
    await expect(keys.until(0, 3000)).resolves.toBe(true)
    let reached = null
    keys.until(2, 3000).then((value) => (reached = value))
    await vi.advanceTimersByTimeAsync(2999)
    expect(reached).toBe(null)
    await vi.advanceTimersByTimeAsync(1)
    expect(reached).toBe(false)
  })
})
