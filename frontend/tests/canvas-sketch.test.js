// The zoom sketch: which boxes and curves it draws for a view, and how.
import { describe, expect, it } from 'vitest'
import { connectionPath } from '../views/canvas/geometry.js'
import { drawSketch, meets, sketchShapes, viewArea } from '../views/canvas/sketch.js'

const card = (id, x, y, width = 100, height = 50, type = 'node') => ({ id, type, x, y, width, height })
const colors = { card: 'card', border: 'border', link: 'link', accent: 'accent' }

// A 2D context that records the calls the sketch makes.
function recorder() {
  const calls = []
  const ctx = { calls }
  for (const name of ['setTransform', 'clearRect', 'beginPath', 'moveTo', 'bezierCurveTo', 'stroke', 'fillRect']) {
    ctx[name] = (...args) => calls.push([name, ...args])
  }
  for (const name of ['fillStyle', 'strokeStyle', 'lineWidth']) {
    Object.defineProperty(ctx, name, { set: (value) => calls.push([name, value]) })
  }
  return ctx
}

const filled = (ctx) => {
  const out = []
  let color = null
  for (const [name, ...args] of ctx.calls) {
    if (name === 'fillStyle') color = args[0]
    if (name === 'fillRect') out.push([color, ...args])
  }
  return out
}

describe('sketch shapes', () => {
  it('keeps every card as a box and only connections whose two cards exist', () => {
    const nodes = [card('a', 0, 0), card('b', 300, 200, 160, 44)]
    const edges = [
      { id: 'e1', fromNode: 'a', fromSide: 'right', toNode: 'b', toSide: 'top', label: 'kept apart' },
      { id: 'e2', fromNode: 'a', fromSide: 'right', toNode: 'gone', toSide: 'top' },
    ]
    const { boxes, curves } = sketchShapes(nodes, edges)
    expect(boxes).toEqual([
      { id: 'a', x: 0, y: 0, w: 100, h: 50 },
      { id: 'b', x: 300, y: 200, w: 160, h: 44 },
    ])
    expect(curves.map((c) => c.id)).toEqual(['e1'])
    const { a, c1, c2, b } = curves[0]
    // The same curve as the connection layer draws.
    expect(`M ${a.x} ${a.y} C ${c1.x} ${c1.y}, ${c2.x} ${c2.y}, ${b.x} ${b.y}`).toBe(connectionPath(nodes[0], 'right', nodes[1], 'top'))
    // Bounds hold the control points too.
    expect(curves[0]).toMatchObject({ x: 100, y: 25, w: 280, h: 175 })
  })

  it('reads unreadable numbers as 0', () => {
    expect(sketchShapes([{ id: 'a', type: 'text', x: 'left', y: null, width: 10, height: 5 }], []).boxes).toEqual([{ id: 'a', x: 0, y: 0, w: 10, h: 5 }])
  })
})

describe('view area', () => {
  it.each([
    [{ x: 0, y: 0, scale: 1 }, { left: 0, top: 0, right: 800, bottom: 600 }],
    [{ x: 100, y: -50, scale: 0.5 }, { left: -200, top: 100, right: 1400, bottom: 1300 }],
  ])('view %o shows %o', (view, area) => {
    expect(viewArea(view, 800, 600)).toEqual(area)
  })

  it.each([
    [{ x: 790, y: 590, w: 100, h: 100 }, true],
    [{ x: 800, y: 600, w: 10, h: 10 }, true], // touching the corner
    [{ x: 801, y: 0, w: 10, h: 10 }, false],
    [{ x: -120, y: 0, w: 100, h: 10 }, false],
    [{ x: -100, y: -100, w: 1000, h: 1000 }, true], // larger than the area
  ])('%o meets the area: %s', (shape, expected) => {
    expect(meets({ left: 0, top: 0, right: 800, bottom: 600 }, shape)).toBe(expected)
  })
})

describe('drawing the sketch', () => {
  const nodes = [card('a', 0, 0), card('b', 300, 0), card('far', 5000, 5000)]
  const edges = [
    { id: 'ab', fromNode: 'a', fromSide: 'right', toNode: 'b', toSide: 'left' },
    { id: 'off', fromNode: 'far', fromSide: 'right', toNode: 'far', toSide: 'bottom' },
  ]
  const shapes = sketchShapes(nodes, edges)

  it('maps board units to device pixels and draws only what is in view', () => {
    const ctx = recorder()
    drawSketch(ctx, shapes, { view: { x: 10, y: 20, scale: 0.5 }, width: 800, height: 600, ratio: 2, colors })
    expect(ctx.calls[0]).toEqual(['setTransform', 1, 0, 0, 1, 0, 0])
    expect(ctx.calls[1]).toEqual(['clearRect', 0, 0, 1600, 1200])
    expect(ctx.calls[2]).toEqual(['setTransform', 1, 0, 0, 1, 20, 40])
    expect(ctx.calls.filter((c) => c[0] === 'bezierCurveTo')).toHaveLength(1)
    // Each frame is the box in the border colour, then its inside one screen pixel in.
    expect(filled(ctx)).toEqual([
      ['border', 0, 0, 100, 50],
      ['border', 300, 0, 100, 50],
      ['card', 2, 2, 96, 46],
      ['card', 302, 2, 96, 46],
    ])
  })

  it('marks the selected card and connection in the accent colour', () => {
    const ctx = recorder()
    drawSketch(ctx, shapes, { view: { x: 0, y: 0, scale: 1 }, width: 800, height: 600, colors, selectedCard: 'b', selectedEdge: 'ab' })
    expect(filled(ctx)).toEqual([
      ['border', 0, 0, 100, 50],
      ['card', 1, 1, 98, 48],
      ['accent', 300, 0, 100, 50],
      ['card', 302, 2, 96, 46],
    ])
    const strokes = ctx.calls.filter((c) => c[0] === 'strokeStyle' || c[0] === 'bezierCurveTo').map((c) => c[0] === 'strokeStyle' ? c[1] : 'curve')
    // No other curve is in view, so the plain stroke draws nothing and the selected one follows in the accent.
    expect(strokes).toEqual(['link', 'curve', 'accent'])
  })
})
