// Board geometry of the canvas: the view transform, card anchors, connection
// curves and which card lies under a point. Board units are those of the
// cards' x, y, width and height; the view maps them to viewport pixels as
// (x + bx * scale, y + by * scale).

export const MIN_SCALE = 0.15
export const MAX_SCALE = 3
export const MIN_WIDTH = 160
export const MIN_HEIGHT = 100
export const WHEEL_STEP = 1.12
export const BUTTON_STEP = 1.2
// How far (board units) a connection's control points stand out from its ends.
const BEND = 60
// Space kept free around the cards when fitting them into the viewport.
const FIT_MARGIN = 80

export const SIDES = ['top', 'right', 'bottom', 'left']

// A card's field as a number; anything unreadable counts as 0, so a card
// written by another tool with a bad value still draws and moves sensibly.
export function num(value) {
  const n = Number(value)
  return Number.isFinite(n) ? n : 0
}

export function clampScale(scale) {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale))
}

// The view that shows every card, never enlarged beyond 100 %.
export function fitView(cards, width, height) {
  if (cards.length === 0) return { x: 0, y: 0, scale: 1 }
  let minX = Infinity
  let minY = Infinity
  let maxX = -Infinity
  let maxY = -Infinity
  for (const card of cards) {
    const x = num(card.x)
    const y = num(card.y)
    minX = Math.min(minX, x)
    minY = Math.min(minY, y)
    maxX = Math.max(maxX, x + num(card.width))
    maxY = Math.max(maxY, y + num(card.height))
  }
  const W = maxX - minX || 1
  const H = maxY - minY || 1
  const scale = Math.max(MIN_SCALE, Math.min(1, (width - FIT_MARGIN) / W, (height - FIT_MARGIN) / H))
  return {
    x: (width - W * scale) / 2 - minX * scale,
    y: (height - H * scale) / 2 - minY * scale,
    scale,
  }
}

// The view zoomed by factor about the viewport point (px, py): that point
// keeps showing the same board point.
export function zoomAbout(view, px, py, factor) {
  const scale = clampScale(view.scale * factor)
  const r = scale / view.scale
  return { x: px - (px - view.x) * r, y: py - (py - view.y) * r, scale }
}

// The wheel zooms in for an upward movement (negative delta), out otherwise.
export function wheelFactor(deltaY) {
  return deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP
}

// Viewport pixels to board units.
export function toBoard(view, px, py) {
  return { x: (px - view.x) / view.scale, y: (py - view.y) / view.scale }
}

// The board point under the viewport's centre minus (180, 100), whole numbers:
// where a new card goes so that it shows about the middle.
export function newCardPosition(view, width, height) {
  const centre = toBoard(view, width / 2, height / 2)
  return { x: Math.round(centre.x - 180), y: Math.round(centre.y - 100) }
}

// The middle of one edge of a card; any side other than top, bottom and left
// counts as right.
export function anchorPoint(card, side) {
  const x = num(card.x)
  const y = num(card.y)
  const w = num(card.width)
  const h = num(card.height)
  switch (side) {
    case 'top':
      return { x: x + w / 2, y }
    case 'bottom':
      return { x: x + w / 2, y: y + h }
    case 'left':
      return { x, y: y + h / 2 }
    default:
      return { x: x + w, y: y + h / 2 }
  }
}

// The control point BEND board units out from an end, perpendicular to its side.
export function outward(point, side) {
  switch (side) {
    case 'top':
      return { x: point.x, y: point.y - BEND }
    case 'bottom':
      return { x: point.x, y: point.y + BEND }
    case 'left':
      return { x: point.x - BEND, y: point.y }
    default:
      return { x: point.x + BEND, y: point.y }
  }
}

// SVG path data of the curve from one card's side to another's, for example
// "M 10 20 C 10 -40, 300 160, 300 100".
export function connectionPath(from, fromSide, to, toSide) {
  const a = anchorPoint(from, fromSide)
  const b = anchorPoint(to, toSide)
  const c1 = outward(a, fromSide)
  const c2 = outward(b, toSide)
  return `M ${a.x} ${a.y} C ${c1.x} ${c1.y}, ${c2.x} ${c2.y}, ${b.x} ${b.y}`
}

// The straight line of a connection being dragged, from the anchor to the pointer.
export function previewPath(from, point) {
  return `M ${from.x} ${from.y} L ${point.x} ${point.y}`
}

// The side of card nearest to the point; ties go to the first of top, bottom, left, right.
export function nearestSide(card, px, py) {
  const x = num(card.x)
  const y = num(card.y)
  const distances = [
    ['top', Math.abs(py - y)],
    ['bottom', Math.abs(y + num(card.height) - py)],
    ['left', Math.abs(px - x)],
    ['right', Math.abs(x + num(card.width) - px)],
  ]
  let best = distances[0]
  for (const entry of distances) if (entry[1] < best[1]) best = entry
  return best[0]
}

export function contains(card, px, py) {
  const x = num(card.x)
  const y = num(card.y)
  return px >= x && px <= x + num(card.width) && py >= y && py <= y + num(card.height)
}

// The first card in drawing order, other than the one excluded, whose
// rectangle (edges included) holds the point; null when there is none.
export function cardAt(cards, px, py, excludeId = null) {
  for (const card of cards) {
    if (card.id !== excludeId && contains(card, px, py)) return card
  }
  return null
}

export function cardCentre(card) {
  return { x: num(card.x) + num(card.width) / 2, y: num(card.y) + num(card.height) / 2 }
}

// The connection from the source card's side to the card under the board
// point, joined at that card's side nearest to the point; null when the point
// lies on empty board or only on the source card.
export function connectionTo(cards, sourceId, fromSide, point, id) {
  const target = cardAt(cards, point.x, point.y, sourceId)
  if (!target) return null
  return { id, fromNode: sourceId, fromSide, toNode: target.id, toSide: nearestSide(target, point.x, point.y) }
}

// The card's position after the pointer moved (dx, dy) screen pixels.
export function movedPosition(start, dx, dy, scale) {
  return { x: Math.round(num(start.x) + dx / scale), y: Math.round(num(start.y) + dy / scale) }
}

// The card's size after its corner was dragged (dx, dy) screen pixels.
export function resizedSize(start, dx, dy, scale) {
  return {
    width: Math.max(MIN_WIDTH, Math.round(num(start.width) + dx / scale)),
    height: Math.max(MIN_HEIGHT, Math.round(num(start.height) + dy / scale)),
  }
}

// Whether a pointer drag has left its start by more than 4 screen pixels.
export function movedBeyondThreshold(dx, dy) {
  return Math.hypot(dx, dy) > 4
}

// The transforms of the board's two layers: the outer one moves the board,
// the inner one scales it; together they map board units as the view does.
export function layerTransforms(view) {
  return { board: `translate(${view.x}px, ${view.y}px)`, plane: `scale(${view.scale})` }
}
