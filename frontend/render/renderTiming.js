// When the preview renders the editor's changes, told from the cost of the last render and the
// rhythm of typing. Right after the editor has painted a change is the moment farthest from the
// next key: a render that fits well inside the usual gap between changes goes there. One that
// does not waits for a pause in typing, so it does not hold a key; a change left unshown too long
// is rendered after the next paint all the same. Knows no page: the caller gives the times.

// A render this quick follows every change, whatever the typing.
export const QUICK_RENDER_MS = 4
// The share of the usual gap between changes that a render may take right after a paint: the rest
// is left to the key's own handling and its frame.
export const GAP_SHARE = 0.3
// The gap assumed while none is known yet (the first change after a pause): about the quickest
// a person types in a burst.
export const FIRST_GAP_MS = 50
// While typing goes on without a pause, the preview still follows: a change left unshown this long
// is rendered after the editor's next paint.
export const STALE_MS = 1000
// The pause waited for: a little longer than the recent gaps between changes (keys come slower on
// a busy machine), within these bounds.
export const PAUSE_MIN_MS = 50
export const PAUSE_MAX_MS = 100
// Gaps longer than this are pauses, not the rhythm of typing.
const RHYTHM_MAX_MS = PAUSE_MAX_MS * 4
const GAPS_KEPT = 5

export function createRenderTiming() {
  let lastChange = null
  const gaps = []

  // The median of the recent gaps, or null when none is known.
  function usualGap() {
    if (gaps.length === 0) return null
    return [...gaps].sort((a, b) => a - b)[gaps.length >> 1]
  }

  // The rhythm of typing, from the time of each edit.
  function learnGap(now) {
    if (lastChange !== null && now - lastChange < RHYTHM_MAX_MS) {
      gaps.push(now - lastChange)
      if (gaps.length > GAPS_KEPT) gaps.shift()
    } else {
      // A pause ended: the rhythm before it says nothing of the one to come.
      gaps.length = 0
    }
    lastChange = now
  }

  return {
    // A change at `now`; returns when to render it: {afterPaint: true}, or {afterPaint: false,
    // pauseMs} to wait for a pause of that length. another: another note is to be shown;
    // unshownSince: when the first change the preview does not show yet was made; lastCost: the
    // main-thread cost of the last render; behind: keys are being handled late; typed: false for
    // a render asked for by something else than an edit (the note list changed), which is no
    // part of the typing's rhythm.
    changed({ now, another = false, unshownSince = now, lastCost = 0, behind = false, typed = true }) {
      if (typed) learnGap(now)
      const gap = usualGap()
      const fits = lastCost < QUICK_RENDER_MS || (!behind && lastCost <= (gap ?? FIRST_GAP_MS) * GAP_SHARE)
      if (another || fits || now - unshownSince > STALE_MS) return { afterPaint: true }
      const pauseMs = Math.min(PAUSE_MAX_MS, Math.max(PAUSE_MIN_MS, (gap ?? 0) * 1.5))
      return { afterPaint: false, pauseMs }
    },
  }
}
