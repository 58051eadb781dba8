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
