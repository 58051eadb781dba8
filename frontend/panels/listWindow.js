// A long list of rows of one height drawn as a window: only the rows that the
// scrolled box can show (and a few on either side) are in the page, inside a
// spacer as tall as the whole list, so the scroll bar and the keys behave as
// if every row were there.

export const OVERSCAN = 6

// The rows [start, end) to draw for a box scrolled to scrollTop that shows
// viewport pixels, count rows of rowHeight pixels, the first row offset
// pixels below the top of the scrolled content.
export function visibleRange({ scrollTop, viewport, rowHeight, count, offset = 0, overscan = OVERSCAN }) {
  if (count <= 0) return { start: 0, end: 0 }
  if (!(rowHeight > 0)) return { start: 0, end: count }
  const top = Math.max(0, scrollTop - offset)
  const first = Math.floor(top / rowHeight)
  const shown = Math.ceil(Math.max(0, viewport) / rowHeight) + 1
  const start = Math.min(count, Math.max(0, first - overscan))
  const end = Math.min(count, first + shown + overscan)
  return { start: Math.min(start, end), end }
}

// The scroll position that brings row index fully into a box scrolled to
// scrollTop and showing viewport pixels, moving as little as possible.
export function scrollToShow({ index, rowHeight, scrollTop, viewport, offset = 0 }) {
  const top = offset + index * rowHeight
  const bottom = top + rowHeight
  // The first row brings the top padding with it, the last the bottom one.
  if (top < scrollTop) return index === 0 ? 0 : top
  if (bottom > scrollTop + viewport) return Math.max(0, bottom + offset - viewport)
  return scrollTop
}

// The nearest ancestor of el that scrolls vertically, or null.
export function scrollParent(el) {
  for (let node = el?.parentElement; node; node = node.parentElement) {
    const style = getComputedStyle(node)
    // The second value of the shorthand is the vertical one.
    const overflow = style.overflowY || (style.overflow ?? '').split(/\s+/).at(-1)
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') return node
  }
  return null
}
