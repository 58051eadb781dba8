// The keys the page has received since it loaded, so that closing the window can wait for keys
// typed just before it: the web view hands keys to the page one at a time, each once the one
// before was handled, and the shell's close request (which says how many keys the view took) may
// arrive while some are still on their way.
//
//   const keys = createKeyCounter(clock)
//   target.addEventListener('keydown', keys.seen, true)
//   await keys.until(n, ms)   // once n keys were received, or after ms at the latest
const realClock = { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id) }

export function createKeyCounter(clock = realClock) {
  let received = 0
  const waiting = new Set()
  return {
    get received() {
      return received
    },
    seen: () => {
      received++
      for (const waiter of waiting) waiter()
    },
    until(count, ms) {
      if (!(received < count)) return Promise.resolve(true)
      return new Promise((resolve) => {
        const done = (reached) => {
          waiting.delete(check)
          clock.clearTimeout(timer)
          resolve(reached)
        }
        const check = () => {
          if (received >= count) done(true)
        }
        const timer = clock.setTimeout(() => done(false), ms)
        waiting.add(check)
      })
    },
  }
}

// The page's own counter; main.js starts it before anything else listens to keys.
export const pageKeys = createKeyCounter()

// Modifier keys pressed alone are not counted, as the shell does not count them.
const MODIFIERS = new Set(['Alt', 'AltGraph', 'CapsLock', 'Control', 'Fn', 'FnLock', 'Hyper', 'Meta', 'NumLock', 'OS', 'ScrollLock', 'Shift', 'Super', 'Symbol', 'SymbolLock'])
export function isCountedKey(event) {
  return !MODIFIERS.has(event.key)
}

export function countPageKeys(target) {
  target.addEventListener('keydown', (event) => isCountedKey(event) && pageKeys.seen(), { capture: true, passive: true })
}
