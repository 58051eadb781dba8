// A quick drawing of the board into a 2D canvas, shown while a zoom goes on:
// every card as a plain framed box and every connection as its curve, in a
// handful of draw calls. Drawing the cards themselves at each new scale takes
// many frames on a large board.
import { anchorPoint, num, outward, toBoard } from './geometry.js'

// The shapes of the board in board units, worked out once per zoom: boxes
// {id, x, y, w, h} in drawing order and curves {id, a, c1, c2, b} with their
// bounds, for connections whose two cards exist.
export function sketchShapes(nodes, edges) {
  const boxes = []
  const byId = new Map()
  for (const card of nodes) {
    byId.set(card.id, card)
    boxes.push({ id: card.id, x: num(card.x), y: num(card.y), w: num(card.width), h: num(card.height) })
  }
  const curves = []
  for (const edge of edges) {
    const from = byId.get(edge.fromNode)
    const to = byId.get(edge.toNode)
    if (!from || !to) continue
    const a = anchorPoint(from, edge.fromSide)
    const b = anchorPoint(to, edge.toSide)
    const c1 = outward(a, edge.fromSide)
    const c2 = outward(b, edge.toSide)
    const x = Math.min(a.x, b.x, c1.x, c2.x)
    const y = Math.min(a.y, b.y, c1.y, c2.y)
    const w = Math.max(a.x, b.x, c1.x, c2.x) - x
    const h = Math.max(a.y, b.y, c1.y, c2.y) - y
    curves.push({ id: edge.id, a, c1, c2, b, x, y, w, h })
  }
  return { boxes, curves }
}

// The board area that a viewport of width × height shows under view.
export function viewArea(view, width, height) {
  const topLeft = toBoard(view, 0, 0)
  const bottomRight = toBoard(view, width, height)
  return { left: topLeft.x, top: topLeft.y, right: bottomRight.x, bottom: bottomRight.y }
}

// Whether a shape's bounds (x, y, w, h) meet the area.
export function meets(area, shape) {
  return shape.x <= area.right && shape.y <= area.bottom && shape.x + shape.w >= area.left && shape.y + shape.h >= area.top
}

// Draws the shapes that meet the viewport into ctx, a canvas of width ×
// height viewport pixels at `ratio` device pixels each: connections first,
// then the cards above them as boxes filled with colors.card inside a frame
// of colors.border one pixel wide. The selected card and connection are
// drawn in colors.accent.
export function drawSketch(ctx, shapes, { view, width, height, ratio = 1, colors, selectedCard = null, selectedEdge = null }) {
  ctx.setTransform(1, 0, 0, 1, 0, 0)
  ctx.clearRect(0, 0, width * ratio, height * ratio)
  const area = viewArea(view, width, height)
  const s = view.scale * ratio
  ctx.setTransform(s, 0, 0, s, view.x * ratio, view.y * ratio)

  let marked = null
  ctx.beginPath()
  for (const curve of shapes.curves) {
    if (!meets(area, curve)) continue
    if (curve.id === selectedEdge) {
      marked = curve
      continue
    }
    ctx.moveTo(curve.a.x, curve.a.y)
    ctx.bezierCurveTo(curve.c1.x, curve.c1.y, curve.c2.x, curve.c2.y, curve.b.x, curve.b.y)
  }
  ctx.lineWidth = 2.5
  ctx.strokeStyle = colors.link
  ctx.stroke()
  if (marked) {
    ctx.beginPath()
    ctx.moveTo(marked.a.x, marked.a.y)
    ctx.bezierCurveTo(marked.c1.x, marked.c1.y, marked.c2.x, marked.c2.y, marked.b.x, marked.b.y)
    ctx.strokeStyle = colors.accent
    ctx.stroke()
  }

  // A frame is the box filled in its colour with the inside filled over it.
  const visible = shapes.boxes.filter((box) => meets(area, box))
  const line = 1 / view.scale
  const fillBoxes = (boxes, inset, color) => {
    ctx.fillStyle = color
    for (const box of boxes) ctx.fillRect(box.x + inset, box.y + inset, box.w - 2 * inset, box.h - 2 * inset)
  }
  // All frames, then all insides (where cards overlap, the
  // frame of the upper one is lost under the lower one's inside: a sketch);
  // card by card when the selected card is in view, to mark it.
  if (selectedCard === null || !visible.some((box) => box.id === selectedCard)) {
    fillBoxes(visible, 0, colors.border)
    fillBoxes(visible, line, colors.card)
    return
  }
  for (const box of visible) {
    fillBoxes([box], 0, box.id === selectedCard ? colors.accent : colors.border)
    fillBoxes([box], box.id === selectedCard ? 2 * line : line, colors.card)
  }
}
