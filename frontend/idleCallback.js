// requestIdleCallback for a web view that has none (this one). Without it CodeMirror's background
// parser falls back to a 500 ms timer and then parses for 100 ms at a stretch, so in a long note
// still being parsed a key typed meanwhile waits up to 100 ms. Given idle callbacks, the parser
// works for what the deadline allows (at least 25 ms) and then yields.
//
// A callback runs in a task after the next frame has begun, with the rest of a short budget as its
// deadline, or when its timeout passes first (a hidden window paints no frames).
export const IDLE_BUDGET_MS = 10

// Installs the pair on `win` unless it has them; returns whether it did.
export function installIdleCallback(win = globalThis, now = () => performance.now()) {
  if (typeof win.requestIdleCallback === 'function') return false
  const pending = new Map()
  let nextId = 1
  // Forgets the callback `id` and stops whatever was still to run it; whether it was pending.
  const drop = (id) => {
    const entry = pending.get(id)
    if (!entry) return false
    pending.delete(id)
    win.cancelAnimationFrame(entry.frame)
    win.clearTimeout(entry.timer)
    win.clearTimeout(entry.task)
    return true
  }
  win.requestIdleCallback = (callback, options = {}) => {
    const id = nextId++
    const run = (didTimeout) => {
      if (!drop(id)) return
      const start = now()
      callback({ didTimeout, timeRemaining: () => Math.max(0, IDLE_BUDGET_MS - (now() - start)) })
    }
    const entry = { frame: 0, timer: null, task: null }
    pending.set(id, entry)
    entry.frame = win.requestAnimationFrame(() => {
      entry.task = win.setTimeout(() => run(false), 0)
    })
    if (options.timeout > 0) entry.timer = win.setTimeout(() => run(true), options.timeout)
    return id
  }
  win.cancelIdleCallback = (id) => {
    drop(id)
  }
  return true
}
