import { describe, expect, it } from 'vitest'
import { IDLE_BUDGET_MS, installIdleCallback } from '../idleCallback.js'

// A window with hand-driven frames, timers and clock.
function fakeWindow() {
  let clock = 0
  let nextId = 1
  const frames = new Map()
  const timers = new Map()
  const win = {
    now: () => clock,
    requestAnimationFrame: (fn) => (frames.set(nextId, fn), nextId++),
    cancelAnimationFrame: (id) => frames.delete(id),
    setTimeout: (fn, ms = 0) => (timers.set(nextId, { fn, at: clock + ms }), nextId++),
    clearTimeout: (id) => timers.delete(id),
    frame() {
      const due = [...frames.values()]
      frames.clear()
      for (const fn of due) fn()
    },
    // Runs the timers due by `ms` from now, in order of their time.
    advance(ms) {
      clock += ms
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= clock).sort((a, b) => a[1].at - b[1].at)[0]
        if (!due) return
        timers.delete(due[0])
        due[1].fn()
      }
    },
    tick(ms) {
      clock += ms
    },
  }
  return win
}

describe('installIdleCallback', () => {
  it('leaves a window that has idle callbacks alone', () => {
    const own = () => 1
    const win = { requestIdleCallback: own }
    expect(installIdleCallback(win)).toBe(false)
    expect(win.requestIdleCallback).toBe(own)
  })

  it.each([
    ['after the next frame', (win) => (win.frame(), win.advance(0)), false],
    ['when its timeout passes without a frame', (win) => win.advance(400), true],
  ])('runs a callback once, %s', (_, drive, didTimeout) => {
    const win = fakeWindow()
    installIdleCallback(win, win.now)
    const seen = []
    win.requestIdleCallback((deadline) => seen.push(deadline.didTimeout), { timeout: 400 })
    expect(seen).toEqual([])
    drive(win)
    win.frame()
    win.advance(1000)
    expect(seen).toEqual([didTimeout])
  })

  it('gives a deadline that runs out after the budget', () => {
    const win = fakeWindow()
    installIdleCallback(win, win.now)
    const left = []
    win.requestIdleCallback((deadline) => {
      left.push(deadline.timeRemaining())
      win.tick(IDLE_BUDGET_MS - 4)
      left.push(deadline.timeRemaining())
      win.tick(10)
      left.push(deadline.timeRemaining())
    })
    win.frame()
    win.advance(0)
    expect(left).toEqual([IDLE_BUDGET_MS, 4, 0])
  })

  it('never runs a cancelled callback', () => {
    const win = fakeWindow()
    installIdleCallback(win, win.now)
    let ran = false
    const id = win.requestIdleCallback(() => (ran = true), { timeout: 100 })
    win.cancelIdleCallback(id)
    win.cancelIdleCallback(id)
    win.frame()
    win.advance(1000)
    expect(ran).toBe(false)
  })
})
