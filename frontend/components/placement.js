// Geometry of the window chrome: where a popup menu goes and how far a side
// panel may be dragged. Kept apart from the components so it can be tested alone.

const EDGE = 8
const GAP = 6

// anchor: the anchor's bounding box {left, right, top, bottom} or null; x, y: a
// point for menus without an anchor; w, h: the menu's size; W, H: the window's.
export function placeMenu({ anchor = null, x, y, align = 'left', w, h, W, H }) {
  let top
  let left
  if (anchor) {
    top = anchor.bottom + GAP
    left = align === 'right' ? anchor.right - w : anchor.left
    if (top + h > H - EDGE) top = anchor.top - h - GAP
  } else {
    top = y ?? 0
    left = x ?? 0
    if (top + h > H - EDGE) top = Math.max(EDGE, H - h - EDGE)
  }
  if (left + w > W - EDGE) left = W - w - EDGE
  if (left < EDGE) left = EDGE
  if (top < EDGE) top = EDGE
  return { left, top }
}

export const PANEL_LIMITS = { left: [220, 460], right: [220, 520] }

// The width of a side panel after the pointer moved dx pixels to the right
// since the press: the left panel grows with dx, the right one shrinks.
export function resizedWidth(side, startWidth, dx) {
  const [min, max] = PANEL_LIMITS[side]
  const width = side === 'left' ? startWidth + dx : startWidth - dx
  return Math.min(max, Math.max(min, width))
}

// The main view is given at least this width while a side panel can still give way.
export const MAIN_MIN_WIDTH = 420

// The widths the side panels are shown at in a row of `room` pixels (the window less the ribbon):
// as set, unless the main view would get less than MAIN_MIN_WIDTH; then the panel not resized
// last gives way first, each one down to its least width. shown: {left, right} - which are shown.
export function fittedWidths(widths, room, shown, resizedLast = 'left') {
  const out = { ...widths }
  let excess = (shown.left ? out.left : 0) + (shown.right ? out.right : 0) + MAIN_MIN_WIDTH - room
  const order = resizedLast === 'right' ? ['left', 'right'] : ['right', 'left']
  for (const side of order) {
    if (excess <= 0 || !shown[side]) continue
    const give = Math.min(excess, Math.max(0, out[side] - PANEL_LIMITS[side][0]))
    out[side] -= give
    excess -= give
  }
  return out
}
