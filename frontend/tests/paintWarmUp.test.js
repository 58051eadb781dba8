// @vitest-environment happy-dom
import { afterEach, beforeEach, expect, test, vi } from 'vitest'
import { warmUpWhenIdle } from '../components/paintWarmUp.js'

let mark
beforeEach(() => {
  vi.useFakeTimers()
  mark = vi.spyOn(window.performance, 'mark').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.replaceChildren()
})

// Everything the warm-up put into the page, each time the page changes.
function watchBody() {
  const added = []
  const observer = new MutationObserver((records) => {
    for (const record of records) added.push(...record.addedNodes)
  })
  observer.observe(document.body, { childList: true })
  return added
}

test('cancelled before it runs, it adds nothing to the page', async () => {
  const added = watchBody()
  const cancel = warmUpWhenIdle(1000, window)
  await vi.advanceTimersByTimeAsync(900)
  cancel()
  await vi.advanceTimersByTimeAsync(5000)
  expect(added).toEqual([])
  expect(mark).not.toHaveBeenCalled()
})

test('it sets the fonts unseen, compares two texts by locale, then shows one inert stand-in without dialog classes and takes it away', async () => {
  const added = watchBody()
  const compare = vi.spyOn(String.prototype, 'localeCompare')
  warmUpWhenIdle(1000, window)
  await vi.advanceTimersByTimeAsync(999)
  expect(added).toEqual([])
  await vi.advanceTimersByTimeAsync(5000)
  const [fonts, standIn] = added
  expect(added).toHaveLength(2)
  expect(compare).toHaveBeenCalledTimes(1)
  expect(fonts.style.visibility).toBe('hidden')
  expect(standIn.className).toBe('')
  expect(standIn.inert).toBe(true)
  expect(standIn.getAttribute('aria-hidden')).toBe('true')
  expect(standIn.style.pointerEvents).toBe('none')
  expect(standIn.style.opacity).toBe('0.02')
  expect(document.body.children).toHaveLength(0)
  // The benchmarks wait for it.
  expect(mark).toHaveBeenCalledWith('kvl-warm-up-done')
})

test('it waits for the window to paint its first frame before it counts down', async () => {
  const added = watchBody()
  const frames = []
  const beforeFirstFrame = new Proxy(window, {
    get: (target, name) =>
      name === 'requestAnimationFrame'
        ? (callback) => frames.push(callback)
        : Reflect.get(target, name),
  })
  warmUpWhenIdle(1000, beforeFirstFrame)
  await vi.advanceTimersByTimeAsync(5000)
  expect(added).toEqual([])
  // The first frame is painted: the countdown starts, and later frames come as usual.
  while (frames.length) frames.shift()(0)
  await vi.advanceTimersByTimeAsync(999)
  expect(added).toEqual([])
  await vi.advanceTimersByTimeAsync(5000)
  expect(added).toHaveLength(2)
})
