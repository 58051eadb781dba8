import { describe, expect, it } from 'vitest'
import { createRenderTiming, FIRST_GAP_MS, GAP_SHARE, PAUSE_MAX_MS, PAUSE_MIN_MS, STALE_MS } from '../render/renderTiming.js'

// Edits at the given times (ms), all unshown since the first; the answer for the last one.
function whenLast(times, { lastCost, behind = false, another = false }) {
  const timing = createRenderTiming()
  let when = null
  for (const now of times) when = timing.changed({ now, unshownSince: times[0], lastCost, behind, another })
  return when
}

const every = (gap, count, from = 1000) => Array.from({ length: count }, (_, i) => from + i * gap)

describe('render timing', () => {
  it.each([
    ['a quick render follows each key', every(40, 6), 3, true],
    ['a render that fits the gap goes right after the paint', every(60, 6), 60 * GAP_SHARE, true],
    ['a render too long for the gap waits for a pause', every(60, 6), 60 * GAP_SHARE + 1, false],
    ['slow typing leaves room for a longer render', every(200, 6), 50, true],
    ['the first edit after a pause assumes quick typing', [1000, 1000 + PAUSE_MAX_MS * 5], FIRST_GAP_MS * GAP_SHARE, true],
    ['and waits when the render is longer than that', [1000, 1000 + PAUSE_MAX_MS * 5], FIRST_GAP_MS * GAP_SHARE + 1, false],
    ['the rhythm is the median of the last gaps: one late key does not change it', [0, 40, 80, 300, 340, 380], 40 * GAP_SHARE, true],
  ])('%s', (_, times, lastCost, afterPaint) => {
    expect(whenLast(times, { lastCost }).afterPaint).toBe(afterPaint)
  })

  it('puts off a render that fits while keys are handled late', () => {
    expect(whenLast(every(60, 6), { lastCost: 10, behind: true }).afterPaint).toBe(false)
    expect(whenLast(every(60, 6), { lastCost: 3, behind: true }).afterPaint).toBe(true)
  })

  it('waits a little longer than the usual gap, within bounds', () => {
    expect(whenLast(every(40, 6), { lastCost: 30 }).pauseMs).toBe(60)
    expect(whenLast(every(20, 6), { lastCost: 30 }).pauseMs).toBe(PAUSE_MIN_MS)
    expect(whenLast(every(90, 6), { lastCost: 30 }).pauseMs).toBe(PAUSE_MAX_MS)
  })

  it('renders another note, and a change left unshown too long, after the next paint', () => {
    expect(whenLast(every(40, 3), { lastCost: 500, another: true }).afterPaint).toBe(true)
    const timing = createRenderTiming()
    const times = every(40, Math.ceil(STALE_MS / 40) + 2)
    const answers = times.map((now) => timing.changed({ now, unshownSince: times[0], lastCost: 500 }).afterPaint)
    expect(answers.indexOf(true)).toBe(times.findIndex((now) => now - times[0] > STALE_MS))
  })

  it('does not take a render asked for by the note list as a key', () => {
    const timing = createRenderTiming()
    for (const now of every(200, 5)) timing.changed({ now, lastCost: 50 })
    // The list changes 20 ms after the last key: typing's rhythm is still 200 ms.
    timing.changed({ now: 1820, lastCost: 50, typed: false })
    expect(timing.changed({ now: 2000, lastCost: 50 }).afterPaint).toBe(true)
  })
})
