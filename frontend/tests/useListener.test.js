// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h } from 'vue'
import { useListener } from '../composables/useListener.js'
import { PAGE_EVENTS, sendPageEvent } from '../events.js'

function probe(setup) {
  const app = createApp(
    defineComponent({
      setup() {
        setup()
        return () => h('div')
      },
    }),
  )
  app.mount(document.createElement('div'))
  return app
}

describe('useListener', () => {
  it('hears window events only while the component is mounted', () => {
    const heard = vi.fn()
    const wrapper = probe(() => useListener(PAGE_EVENTS.gotoLine, heard))
    sendPageEvent(PAGE_EVENTS.gotoLine, 7)
    wrapper.unmount()
    sendPageEvent(PAGE_EVENTS.gotoLine, 8)
    expect(heard.mock.calls.map(([event]) => event.detail)).toEqual([7])
  })

  it('reads a target given as a function when mounting', () => {
    const element = document.createElement('div')
    const heard = vi.fn()
    const wrapper = probe(() => useListener('scroll', heard, { target: () => element }))
    element.dispatchEvent(new Event('scroll'))
    wrapper.unmount()
    element.dispatchEvent(new Event('scroll'))
    expect(heard).toHaveBeenCalledTimes(1)
  })
})
