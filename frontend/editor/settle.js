// Work that follows the open note's text without running in the frame of every keystroke: it runs
// once the changes have paused for `quietMs`, and at the latest `latestMs` after the first change it
// has not yet seen, so that it still follows text typed without a pause. Pure: the clock is passed in.
//
//   const later = settled(() => refresh(), { quietMs: 150, latestMs: 1000 })
//   later.changed()   // after every change
//   later.cancel()    // nothing runs until the next change
const realClock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
}

export function settled(run, { quietMs, latestMs = Infinity, clock = realClock }) {
  let timer = null
  let first = null
  let last = 0
  const fire = () => {
    timer = null
    const due = Math.min(last + quietMs, first + latestMs)
    const now = clock.now()
    if (now < due) {
      timer = clock.setTimeout(fire, due - now)
      return
    }
    first = null
    run()
  }
  return {
    changed() {
      const now = clock.now()
      if (first === null) first = now
      last = now
      // One timer at a time (a keystroke only notes its time); when it fires early it waits again
      // for what is left.
      if (timer === null) timer = clock.setTimeout(fire, Math.min(quietMs, latestMs))
    },
    cancel() {
      if (timer !== null) clock.clearTimeout(timer)
      timer = null
      first = null
    },
  }
}
