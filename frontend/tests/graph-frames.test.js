import { describe, expect, it } from 'vitest'
import { cacheFits, cacheStandsIn, framePlan, hitAreaPainted, keepsFrame, layerFits, layerScaleFits } from '../views/graph/frameRules.js'

const canvas = { width: 800, height: 600 }
const view = (a, e, f) => ({ a, e, f })
const cacheAt = (a, e, f, size = canvas) => ({ canvas: { ...size }, a, e, f })
const layerAt = (a, e, f, size = canvas) => ({ bitmap: { ...size }, a, e, f })
const here = view(2, 10, 20)

describe('when a kept picture may stand in for a frame of the graph', () => {
  it.each([
    ['the same canvas and view', cacheAt(2, 10, 20), true],
    ['a pan', cacheAt(2, 11, 20), false],
    ['a zoom', cacheAt(1.5, 10, 20), false],
    ['another canvas size', cacheAt(2, 10, 20, { width: 800, height: 601 }), false],
  ])('the cached frame fits after %s: %j', (_, cache, fits) => {
    expect(cacheFits(cache, canvas, here)).toBe(fits)
  })

  it.each([
    ['the same view', layerAt(2, 10, 20), true, true],
    ['a pan', layerAt(2, 0, 0), true, false],
    ['a zoom', layerAt(3, 10, 20), false, false],
    ['another canvas size', layerAt(2, 10, 20, { width: 400, height: 600 }), false, false],
  ])("the worker's layer after %s fits its scale %j and its view %j", (_, layer, scale, whole) => {
    expect(layerScaleFits(layer, canvas, here)).toBe(scale)
    expect(layerFits(layer, canvas, here)).toBe(whole)
  })

  it.each([
    // manual, settled, fullNext, cache, stands in
    ['an automatic graph at rest after a pan', false, true, false, cacheAt(2, 0, 0), true],
    ['an automatic graph at rest after a zoom', false, true, false, cacheAt(1, 10, 20), true],
    ['the view where the frame was kept (painted in full again)', false, true, false, cacheAt(2, 10, 20), false],
    ['the view having rested (a full frame asked for)', false, true, true, cacheAt(2, 0, 0), false],
    ['a layout that still moves', false, false, false, cacheAt(2, 0, 0), false],
    ['no frame kept yet', false, true, false, null, false],
    ['a manual graph', true, true, false, cacheAt(2, 0, 0), false],
  ])('the cached frame stands in before a frame for %s', (_, manual, settled, fullNext, cache, standsIn) => {
    expect(cacheStandsIn({ manual, settled, fullNext, cache, transform: here })).toBe(standsIn)
  })

  // A frame of the automatic graph while its layout moves in the worker, unless `state` says else.
  const moving = { manual: false, settled: false, workerPainting: true, layer: null, cache: null, canvas, transform: here }
  const plan = (state) => framePlan({ ...moving, ...state })

  it.each([
    ['moving: a layer at this scale, panned since', { layer: layerAt(2, 0, 0) }, 'layer', false],
    ['moving: a layer of another scale, nothing kept', { layer: layerAt(1, 10, 20) }, 'paint', true],
    ['moving: no layer yet, a frame kept for this view', { cache: cacheAt(2, 10, 20) }, 'cache', true],
    ['moving: no layer yet, a frame kept for another view', { cache: cacheAt(2, 0, 0) }, 'paint', true],
    ['moving in the library (no worker layers)', { workerPainting: false, cache: cacheAt(2, 10, 20) }, 'paint', false],
    ['at rest: the layer of this very view', { settled: true, layer: layerAt(2, 10, 20) }, 'layer', false],
    ['at rest: a layer panned since', { settled: true, layer: layerAt(2, 0, 0), cache: cacheAt(2, 10, 20) }, 'paint', false],
    ['a manual graph, whatever is kept', { manual: true, layer: layerAt(2, 10, 20), cache: cacheAt(2, 10, 20) }, 'paint', false],
  ])('a frame %s shows %j (awaiting the worker: %j)', (_, state, source, awaiting) => {
    const got = plan(state)
    expect(got.source).toBe(source)
    expect(got.awaiting).toBe(awaiting)
  })

  it.each([
    ['an automatic graph at rest keeps every frame', { settled: true }, true, true],
    ['awaiting the worker, the first frame drawn for a view is kept', {}, true, true],
    ['awaiting the worker, a frame whose nodes had no place yet is not', {}, false, false],
    ['awaiting the worker, the kept frame shown again is not kept anew', { cache: cacheAt(2, 10, 20) }, true, false],
    ['the layer shown while moving is not kept', { layer: layerAt(2, 0, 0) }, true, false],
    ['a manual graph keeps nothing', { manual: true, settled: true }, true, false],
  ])('%s', (_, state, drawn, kept) => {
    expect(keepsFrame(plan(state), drawn)).toBe(kept)
  })

  it.each([
    [false, true, false, true],
    [false, false, false, false],
    [true, false, false, true],
    [false, true, true, false],
    [true, true, true, false],
  ])('hit canvas with manual %j, settled %j, cached frame shown %j: painted %j', (manual, settled, cacheShown, painted) => {
    expect(hitAreaPainted(manual, settled, cacheShown)).toBe(painted)
  })
})
