// The rendered note in one preview element: its blocks shown as runs (stand-ins for far runs of a
// long note), the live window that follows scrolling, heading scrolls that settle before the
// window moves again, the filling of embeds and the copy of a whole note shown in part. Takes the
// element and the block HTML; knows no store and no component. `embedSource` is what the embeds
// read (see embedFill.js). When to render and what a link click does are the caller's.
import { createHeightModel, headingChunk } from './chunks.js'
import { createEmbedFiller } from './embedFill.js'
import { findHeading, followJump } from './headingJump.js'
import { coversWhole } from './previewCopy.js'
import { createRuns } from './previewRuns.js'
import { showNearView } from './previewWindow.js'

const READER_MOVES = ['wheel', 'pointerdown', 'touchstart', 'keydown']

export function createPreview(element, embedSource) {
  const heights = createHeightModel()
  const runs = createRuns(element, heights)
  const embeds = createEmbedFiller(element, embedSource)
  // The heading scroll in progress in a note shown in part, if any.
  let jumping = null
  let liveFrame = 0
  let destroyed = false

  // Shows the runs near the view and fills the embeds of those it showed; nothing while a
  // heading scroll settles.
  function updateLive() {
    if (destroyed || !runs.partial || jumping || runs.count === 0) return
    if (showNearView(element, runs, heights)) embeds.fill()
  }

  function requestLive() {
    if (!liveFrame) {
      liveFrame = requestAnimationFrame(() => {
        liveFrame = 0
        updateLive()
      })
    }
  }

  function cancelJump() {
    jumping?.cancel()
    jumping = null
  }

  // Scrolls smoothly to a heading, showing its run and the runs beside it first when the note is
  // shown in part and the heading is in a stand-in. Nothing found, nothing happens.
  function scrollToHeading(text) {
    if (destroyed) return
    let found = findHeading(element, text)
    if (!found && runs.partial) {
      const index = headingChunk(runs.htmls(), text)
      if (index >= 0) {
        for (let i = Math.max(0, index - 1); i <= Math.min(runs.count - 1, index + 1); i++) runs.showRun(i)
        found = findHeading(element, text)
        embeds.fill()
      }
    }
    if (!found) return
    found.scrollIntoView({ behavior: 'smooth', block: 'start' })
    if (runs.partial) {
      cancelJump()
      jumping = followJump(element, found, () => {
        jumping = null
        updateLive()
      })
    }
  }

  const onScroll = () => {
    if (jumping) jumping.settle()
    else if (runs.partial) requestLive()
  }
  // A wheel, a press or a key in the preview during a jump is the reader's own move.
  const onReaderMove = () => jumping?.readerMoved()

  element.addEventListener('scroll', onScroll, { passive: true })
  for (const type of READER_MOVES) element.addEventListener(type, onReaderMove, { passive: true })
  const resizeObserver =
    typeof ResizeObserver === 'function'
      ? new ResizeObserver(() => {
          if (runs.partial) requestLive()
        })
      : null
  resizeObserver?.observe(element)

  return {
    get empty() {
      return runs.count === 0
    },
    // Whether the note is long enough to be shown in part.
    get partial() {
      return runs.partial
    },
    // Puts the blocks' HTML in; returns whether the shown elements changed. `same`: what is known
    // to be unchanged (see previewRuns.js).
    show: (htmls, same = null) => runs.show(htmls, same),
    // Empties the element for another note; the filling of embeds for the one before stops.
    clear() {
      runs.clear()
      embeds.restart()
    },
    updateLive,
    scrollToHeading,
    cancelJump,
    // Fills the shown embeds not filled yet; a promise of the filling's end.
    fillEmbeds: () => embeds.fill(),
    // A newer render's embed filling takes over from an older one's: returns its number.
    newFilling: () => embeds.restart(),
    isCurrentFilling: (number) => embeds.isCurrent(number),
    // The embeds are to be filled again (what they show may have changed).
    refillEmbeds: () => embeds.forget(),
    // What a copy of `selection` should hold instead of the page's own copy: the whole note
    // {text, html} when the note is shown in part and the selection holds everything shown (or
    // all was selected and the selection is still inside); otherwise null.
    copyOf(selection, allSelected) {
      if (!runs.partial || !selection || selection.rangeCount === 0 || selection.isCollapsed) return null
      const range = selection.getRangeAt(0)
      const whole = allSelected ? element.contains(range.commonAncestorContainer) : coversWhole(range, element)
      return whole ? runs.wholeNote() : null
    },
    destroy() {
      destroyed = true
      element.removeEventListener('scroll', onScroll)
      for (const type of READER_MOVES) element.removeEventListener(type, onReaderMove)
      resizeObserver?.disconnect()
      if (liveFrame) cancelAnimationFrame(liveFrame)
      liveFrame = 0
      cancelJump()
      embeds.stop()
    },
  }
}
