// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick, ref } from 'vue'
import { useShownApart } from '../composables/useShownApart.js'

// Frames run only when the test says so.
let frames
beforeEach(() => {
  frames = new Map()
  let next = 0
  vi.stubGlobal('requestAnimationFrame', (callback) => {
    frames.set(++next, callback)
    return next
  })
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id))
})
afterEach(() => vi.unstubAllGlobals())

function runFrame() {
  const due = [...frames.values()]
  frames.clear()
  for (const callback of due) callback(performance.now())
}
const task = () => new Promise((resolve) => setTimeout(resolve, 0))
// The next frame, the task after it and the component's update.
async function frameAndTask() {
  runFrame()
  await task()
  await nextTick()
}

// A component that shows `source` apart in its element; counts the layouts read of that element.
function mountProbe(source) {
  const box = document.createElement('div')
  let layouts = 0
  Object.defineProperty(box, 'offsetHeight', { get: () => ++layouts })
  let shown = null
  const app = createApp(
    defineComponent({
      setup() {
        shown = useShownApart(() => source.value, () => box)
        return () => h('span', String(shown.value))
      },
    }),
  )
  const host = document.createElement('div')
  app.mount(host)
  return { app, host, layouts: () => layouts }
}

describe('useShownApart', () => {
  it('shows the value at once when mounted, and a change only after the next frame, laid out in its own task', async () => {
    const source = ref('clean')
    const probe = mountProbe(source)
    expect(probe.host.textContent).toBe('clean')
    source.value = 'dirty'
    await nextTick()
    await task()
    // Not in the frame of the change: that frame is the key's.
    expect(probe.host.textContent).toBe('clean')
    await frameAndTask()
    expect(probe.host.textContent).toBe('dirty')
    expect(probe.layouts()).toBe(1)
    probe.app.unmount()
  })

  it('shows the latest of several changes once, and nothing when the value came back', async () => {
    const source = ref(0)
    const probe = mountProbe(source)
    for (const value of [1, 2, 3]) {
      source.value = value
      await nextTick()
    }
    expect(frames.size).toBe(1)
    await frameAndTask()
    expect(probe.host.textContent).toBe('3')
    source.value = 4
    await nextTick()
    source.value = 3
    await nextTick()
    await frameAndTask()
    expect(probe.host.textContent).toBe('3')
    expect(probe.layouts()).toBe(1)
    probe.app.unmount()
  })

  it('shows nothing more once unmounted', async () => {
    const source = ref('a')
    const probe = mountProbe(source)
    source.value = 'b'
    await nextTick()
    probe.app.unmount()
    expect(frames.size).toBe(0)
    runFrame()
    await task()
    expect(probe.layouts()).toBe(0)
  })
})
