import { describe, expect, it } from 'vitest'
import {
  anchorPoint,
  cardAt,
  connectionPath,
  connectionTo,
  fitView,
  layerTransforms,
  movedBeyondThreshold,
  movedPosition,
  nearestSide,
  newCardPosition,
  resizedSize,
  toBoard,
  wheelFactor,
  zoomAbout,
} from '../views/canvas/geometry.js'

const card = (id, x, y, width, height) => ({ id, type: 'node', x, y, width, height })

describe('fit', () => {
  it('shows an empty board at 100 % with the origin at the top-left', () => {
    expect(fitView([], 800, 600)).toEqual({ x: 0, y: 0, scale: 1 })
  })

  it.each([
    ['a small board is never enlarged', [card('a', 0, 0, 100, 50)], 800, 600, 1],
    ['a wide board shrinks to the width', [card('a', 0, 0, 1440, 100)], 800, 600, 0.5],
    ['a tall board shrinks to the height', [card('a', 0, 0, 100, 1040)], 800, 600, 0.5],
    ['a huge board stops at 15 %', [card('a', 0, 0, 100000, 100)], 800, 600, 0.15],
  ])('%s', (_, cards, w, h, scale) => {
    expect(fitView(cards, w, h).scale).toBeCloseTo(scale, 10)
  })

  it('centres the bounding box of all cards', () => {
    const view = fitView([card('a', 100, 200, 100, 50), card('b', 300, 100, 100, 100)], 800, 600)
    expect(view.scale).toBe(1)
    // box 100..400 × 100..250 → 300 × 150, centred in 800 × 600
    expect(view.x).toBe((800 - 300) / 2 - 100)
    expect(view.y).toBe((600 - 150) / 2 - 100)
  })

  it('takes a box of no width or height as 1 unit', () => {
    const view = fitView([card('a', 10, 10, 0, 0)], 800, 600)
    expect(view).toEqual({ x: 400 - 0.5 - 10, y: 300 - 0.5 - 10, scale: 1 })
  })
})

describe('zoom about a point', () => {
  it('keeps the board point under the pointer in place', () => {
    const view = { x: 40, y: -20, scale: 0.8 }
    const before = toBoard(view, 300, 200)
    const after = toBoard(zoomAbout(view, 300, 200, 1.5), 300, 200)
    expect(after.x).toBeCloseTo(before.x, 10)
    expect(after.y).toBeCloseTo(before.y, 10)
  })

  it('reaches 300 % after ten wheel steps up from 100 %, not after nine', () => {
    let view = { x: 0, y: 0, scale: 1 }
    for (let i = 0; i < 9; i++) view = zoomAbout(view, 0, 0, wheelFactor(-100))
    expect(view.scale).toBeLessThan(3)
    view = zoomAbout(view, 0, 0, wheelFactor(-100))
    expect(view.scale).toBe(3)
    view = zoomAbout(view, 0, 0, wheelFactor(-100))
    expect(view.scale).toBe(3)
  })

  it('stops at 15 % going down', () => {
    let view = { x: 0, y: 0, scale: 1 }
    for (let i = 0; i < 40; i++) view = zoomAbout(view, 10, 10, wheelFactor(100))
    expect(view.scale).toBe(0.15)
  })

  it('puts new cards about the middle of the visible area', () => {
    expect(newCardPosition({ x: 0, y: 0, scale: 1 }, 800, 600)).toEqual({ x: 220, y: 200 })
    expect(newCardPosition({ x: 100, y: 50, scale: 0.5 }, 800, 600)).toEqual({ x: 420, y: 400 })
  })
})

describe('anchors and curves', () => {
  const c = card('a', 10, 20, 200, 100)
  it.each([
    ['top', { x: 110, y: 20 }],
    ['bottom', { x: 110, y: 120 }],
    ['left', { x: 10, y: 70 }],
    ['right', { x: 210, y: 70 }],
    ['middle', { x: 210, y: 70 }],
  ])('the %s anchor', (side, point) => {
    expect(anchorPoint(c, side)).toEqual(point)
  })

  it('writes the curve with control points 60 units out from each side', () => {
    const from = card('a', -90, 20, 200, 80)
    const to = card('b', 250, 100, 100, 50)
    expect(connectionPath(from, 'top', to, 'top')).toBe('M 10 20 C 10 -40, 300 40, 300 100')
    expect(connectionPath(from, 'bottom', to, 'left')).toBe('M 10 100 C 10 160, 190 125, 250 125')
    expect(connectionPath(from, 'right', to, 'bottom')).toBe('M 110 60 C 170 60, 300 210, 300 150')
  })
})

describe('nearest side', () => {
  const c = card('a', 0, 0, 100, 100)
  it.each([
    ['near the top', 50, 10, 'top'],
    ['near the bottom', 50, 95, 'bottom'],
    ['near the left', 2, 50, 'left'],
    ['near the right', 97, 50, 'right'],
    ['the centre: all tie, top wins', 50, 50, 'top'],
    ['bottom and left tie: bottom wins', 10, 90, 'bottom'],
    ['below the middle: bottom', 50, 80, 'bottom'],
    ['top-left corner: top wins', 0, 0, 'top'],
    ['bottom-right corner: bottom wins', 100, 100, 'bottom'],
    ['left and right tie on a tall card, top and bottom further: left wins', 50, 50, 'left', card('w', 0, -100, 100, 300)],
  ])('%s', (_, px, py, side, target = c) => {
    expect(nearestSide(target, px, py)).toBe(side)
  })
})

describe('drops', () => {
  const cards = [card('src', 0, 0, 200, 100), card('b', 300, 0, 100, 100), card('c', 350, 50, 100, 100)]
  it.each([
    ['on empty board', { x: 250, y: 300 }, null],
    ['on the source card itself', { x: 100, y: 50 }, null],
    ['on another card, at its nearest side', { x: 305, y: 40 }, { toNode: 'b', toSide: 'left' }],
    ['on its very edge', { x: 400, y: 0 }, { toNode: 'b', toSide: 'top' }],
    ['where two overlap: the first in drawing order', { x: 380, y: 95 }, { toNode: 'b', toSide: 'bottom' }],
    ['on the later card where the first does not reach', { x: 360, y: 140 }, { toNode: 'c', toSide: 'bottom' }],
  ])('%s', (_, point, expected) => {
    const edge = connectionTo(cards, 'src', 'right', point, 'new-id')
    if (expected === null) expect(edge).toBeNull()
    else expect(edge).toEqual({ id: 'new-id', fromNode: 'src', fromSide: 'right', ...expected })
  })

  it('the hit test skips only the excluded card', () => {
    expect(cardAt(cards, 100, 50)?.id).toBe('src')
    expect(cardAt(cards, 100, 50, 'src')).toBeNull()
  })
})

describe('dragging', () => {
  it.each([
    [3, 0, false],
    [3, 3, true],
    [4, 0, false],
    [5, 0, true],
    [0, -5, true],
  ])('a pointer %i, %i px away has moved: %s', (dx, dy, moved) => {
    expect(movedBeyondThreshold(dx, dy)).toBe(moved)
  })

  it('moves by the screen distance divided by the scale, rounded', () => {
    expect(movedPosition({ x: 10, y: 20 }, 15, -7, 0.5)).toEqual({ x: 40, y: 6 })
    expect(movedPosition({ x: 10, y: 20 }, 5, 5, 3)).toEqual({ x: 12, y: 22 })
  })

  it('resizes down to 160 × 100 and no further', () => {
    expect(resizedSize({ width: 360, height: 200 }, -1000, -1000, 1)).toEqual({ width: 160, height: 100 })
    expect(resizedSize({ width: 360, height: 200 }, 20, 10, 2)).toEqual({ width: 370, height: 205 })
  })

  it('a card with unreadable numbers moves from 0', () => {
    expect(movedPosition({ x: '1e', y: null }, 10, 10, 1)).toEqual({ x: 10, y: 10 })
  })
})

describe('board layers', () => {
  // The two layers together map a board point where the view puts it:
  // translate(x, y) applied to scale(s) of the point.
  it.each([
    [{ x: 0, y: 0, scale: 1 }, { x: 10, y: 20 }],
    [{ x: -340.5, y: 120, scale: 0.15 }, { x: 4800, y: 3800 }],
    [{ x: 12, y: -7, scale: 3 }, { x: -20, y: 5 }],
  ])('view %o maps %o as toBoard inverts it', (view, point) => {
    const { board, plane } = layerTransforms(view)
    const [tx, ty] = board.match(/translate\((.+)px, (.+)px\)/).slice(1).map(Number)
    const s = Number(plane.match(/scale\((.+)\)/)[1])
    const shown = { x: tx + point.x * s, y: ty + point.y * s }
    const back = toBoard(view, shown.x, shown.y)
    expect(back.x).toBeCloseTo(point.x, 9)
    expect(back.y).toBeCloseTo(point.y, 9)
  })

  it('keeps the scale off the moving layer', () => {
    expect(layerTransforms({ x: 5, y: 6, scale: 2 })).toEqual({ board: 'translate(5px, 6px)', plane: 'scale(2)' })
  })
})
