// Finding a heading in a rendered note, and the settling of a smooth scroll to one in a note
// shown in part: while the scroll runs the shown runs stay as they are (heights changing on the
// way would move the heading). The jump counts as done once the heading is at the top and the
// scrolling has paused, or once the scrolling has stopped for longer (a busy page may pause a
// smooth scroll); a heading then left near the top, or not yet reached, is put at the top
// exactly, unless the reader moved the view elsewhere.
import { headingSlug } from './markdown.js'

export const SETTLE_MS = 150
export const STOPPED_MS = 600

// The element whose id is the heading's, failing that the first whose data-heading is the text.
export function findHeading(element, text) {
  const found = element.querySelector('#' + CSS.escape('kvl-h-' + headingSlug(text)))
  return found ?? [...element.querySelectorAll('[data-heading]')].find((el) => el.dataset.heading === text)
}

function headingMargin(target) {
  return parseFloat(target.ownerDocument.defaultView.getComputedStyle(target).scrollMarginTop) || 0
}

const offsetIn = (element, target) => target.getBoundingClientRect().top - element.getBoundingClientRect().top

// Follows a scroll of `element` to `target` (begun by the caller); `done` is called once it has
// settled. settle() is to be called on each scroll event, readerMoved() on the reader's own wheel,
// press or key.
export function followJump(element, target, done) {
  let timer = null
  let lastScroll = performance.now()
  let readerMoved = false
  let over = false
  const from = offsetIn(element, target)

  const check = () => {
    if (over) return
    if (target.isConnected) {
      const offset = offsetIn(element, target)
      const atTop = Math.abs(offset - headingMargin(target)) < 2
      if (!atTop && performance.now() - lastScroll < STOPPED_MS) {
        timer = setTimeout(check, SETTLE_MS)
        return
      }
      // A busy page may cut the smooth scroll short: a view stopped on the way to the heading,
      // not moved by the reader, is taken the rest of the way.
      const shortOfIt = !readerMoved && Math.sign(offset) === Math.sign(from)
      if (!atTop && (shortOfIt || Math.abs(offset) < element.clientHeight)) {
        target.scrollIntoView({ block: 'start' })
      }
    }
    over = true
    done()
  }

  const settle = () => {
    lastScroll = performance.now()
    clearTimeout(timer)
    timer = setTimeout(check, SETTLE_MS)
  }
  settle()

  return {
    settle,
    readerMoved() {
      readerMoved = true
    },
    // Ends the jump without calling done.
    cancel() {
      over = true
      clearTimeout(timer)
    },
  }
}
