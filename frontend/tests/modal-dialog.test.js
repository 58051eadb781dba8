// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest'
import { createApp, h, nextTick, ref } from 'vue'
import ModalDialog from '../components/ModalDialog.vue'

let mounted = []
afterEach(() => {
  for (const app of mounted) app.unmount()
  mounted = []
  document.body.innerHTML = ''
})

// Mounts render() in a fresh app; returns its host element.
function mount(render) {
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp({ render })
  app.mount(host)
  mounted.push(app)
  return host
}

const press = (el, type = 'mousedown') => el.dispatchEvent(new MouseEvent(type, { bubbles: true }))
const escape = (el = document.body, init = {}) =>
  el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init }))

// A dialog with a field, shown while `open` is true; counts its closes.
function dialog(open, props = {}) {
  const closes = { n: 0 }
  const render = () =>
    h(
      ModalDialog,
      { open: open.value, class: 'x-modal', onClose: () => closes.n++, ...props },
      {
        title: () => 'Title',
        default: () => h('input', { class: 'x-field', value: 'some text' }),
        footer: () => h('button', { class: 'x-ok' }, 'OK'),
      },
    )
  return { render, closes }
}

describe('ModalDialog', () => {
  it('draws the backdrop, the box with its class, the title, the content and the buttons', async () => {
    const host = mount(dialog(ref(true)).render)
    await nextTick()
    const box = host.querySelector('.kvl-modal-bg > .kvl-modal.x-modal[role="dialog"]')
    expect(box).not.toBe(null)
    expect(box.querySelector('.kvl-modal-title').textContent).toBe('Title')
    expect(box.querySelector('.x-field')).not.toBe(null)
    expect(box.querySelector('.kvl-modal-buttons .x-ok')).not.toBe(null)
  })

  it('closes on a click on the backdrop, not on one in the box nor on a press that began in it', async () => {
    const { render, closes } = dialog(ref(true))
    const host = mount(render)
    await nextTick()
    const backdrop = host.querySelector('.kvl-modal-bg')
    const field = host.querySelector('.x-field')
    press(field)
    press(field, 'click')
    expect(closes.n).toBe(0)
    // Selecting the field's text past the box's edge: the click lands on the backdrop.
    press(field)
    press(backdrop, 'click')
    expect(closes.n).toBe(0)
    press(backdrop)
    press(backdrop, 'click')
    expect(closes.n).toBe(1)
    // A click with no press before it (as a script sends one).
    press(backdrop, 'click')
    expect(closes.n).toBe(2)
  })

  it('Escape closes only the dialog shown last, and none while an input method composes', async () => {
    const outerOpen = ref(true)
    const innerOpen = ref(false)
    const outer = dialog(outerOpen)
    const inner = dialog(innerOpen, { class: 'y-modal' })
    mount(() => h('div', [outer.render(), inner.render()]))
    await nextTick()
    innerOpen.value = true
    await nextTick()
    escape(document.querySelector('.y-modal .x-field'), { isComposing: true })
    expect([outer.closes.n, inner.closes.n]).toEqual([0, 0])
    escape(document.querySelector('.y-modal .x-field'))
    expect([outer.closes.n, inner.closes.n]).toEqual([0, 1])
    innerOpen.value = false
    await nextTick()
    escape()
    expect([outer.closes.n, inner.closes.n]).toEqual([1, 1])
    outerOpen.value = false
    await nextTick()
    escape()
    expect([outer.closes.n, inner.closes.n]).toEqual([1, 1])
  })

  it('an Escape already taken by the page does not close it', async () => {
    const { render, closes } = dialog(ref(true))
    const host = mount(render)
    await nextTick()
    const field = host.querySelector('.x-field')
    field.addEventListener('keydown', (event) => event.preventDefault())
    escape(field)
    expect(closes.n).toBe(0)
  })

  it('takes the focus when shown, on the field asked for with its text selected, and gives it back', async () => {
    const before = document.createElement('button')
    document.body.appendChild(before)
    before.focus()
    const open = ref(false)
    const host = mount(dialog(open, { focus: '.x-field', select: true }).render)
    await nextTick()
    open.value = true
    await nextTick()
    const field = host.querySelector('.x-field')
    expect(document.activeElement).toBe(field)
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 'some text'.length])
    open.value = false
    await nextTick()
    expect(document.activeElement).toBe(before)
  })

  // A browser sends a typed field its change event as it loses the focus, not as it is removed.
  it('a field that has the focus when the dialog closes loses it first, so its change is sent', async () => {
    const open = ref(true)
    const blurs = []
    const render = () =>
      h(ModalDialog, { open: open.value, focus: '.x-field', onClose: () => (open.value = false) }, () =>
        h('input', { class: 'x-field', onBlur: (event) => blurs.push(event.target.isConnected) }),
      )
    // The focus had nowhere to go back to: what had it is gone.
    const before = document.createElement('button')
    document.body.appendChild(before)
    before.focus()
    const host = mount(render)
    await nextTick()
    before.remove()
    expect(document.activeElement).toBe(host.querySelector('.x-field'))
    escape()
    await nextTick()
    expect(blurs).toEqual([true])
  })

  it('without a field to focus the box takes the focus, so keys stay out of the page behind', async () => {
    const host = mount(dialog(ref(true)).render)
    await nextTick()
    expect(document.activeElement).toBe(host.querySelector('.x-modal'))
  })

  it('leaves the focus where the user put it outside the dialog', async () => {
    const before = document.createElement('button')
    const elsewhere = document.createElement('textarea')
    document.body.append(before, elsewhere)
    before.focus()
    const open = ref(true)
    mount(dialog(open).render)
    await nextTick()
    elsewhere.focus()
    open.value = false
    await nextTick()
    expect(document.activeElement).toBe(elsewhere)
  })

  // A dialog another program asked for must not take the keys of text being written.
  it.each([
    ['a field', () => document.createElement('textarea'), false],
    ['the editor', () => Object.assign(document.createElement('div'), { contentEditable: 'true' }), false],
    ['a button', () => document.createElement('button'), true],
  ])('with spareTyping, opened while %s has the focus, takes it: %s', async (_, make, takes) => {
    const typing = make()
    document.body.appendChild(typing)
    typing.focus()
    const open = ref(false)
    const host = mount(dialog(open, { spareTyping: true }).render)
    await nextTick()
    open.value = true
    await nextTick()
    const box = host.querySelector('.x-modal')
    expect(document.activeElement).toBe(takes ? box : typing)
  })

  it('with spareTyping, Tab turns to the dialog and Escape still closes it', async () => {
    const typing = document.createElement('textarea')
    document.body.appendChild(typing)
    typing.focus()
    const open = ref(false)
    const { render, closes } = dialog(open, { spareTyping: true })
    const host = mount(render)
    await nextTick()
    open.value = true
    await nextTick()
    const letter = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true })
    typing.dispatchEvent(letter)
    expect(letter.defaultPrevented).toBe(false)
    expect(document.activeElement).toBe(typing)
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true })
    typing.dispatchEvent(tab)
    expect(tab.defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(host.querySelector('.x-field'))
    escape(document.activeElement)
    expect(closes.n).toBe(1)
    open.value = false
    await nextTick()
    expect(document.activeElement).toBe(typing)
  })
})
