// When the graph drawing may show a picture it already has instead of painting the graph anew.
// Two pictures can stand in for a frame: the last full frame the page painted (the frame cache)
// and the layer the layout worker painted at the positions it sent last. Painting a large vault's
// links and labels costs more than a frame, so both are used wherever they still show the truth.
//
// A canvas is {width, height} in device pixels; a transform is the canvas context's {a, e, f}
// (scale and translation; the drawing never skews). A cached frame is {canvas: {width, height},
// a, e, f} and a layer {bitmap: {width, height}, a, e, f}: the picture and the transform it was
// painted at. "Settled" means the layout has stopped: only the view can move after that.

// The picture was painted at this scale and this translation.
const sameView = (transform, kept) => transform.a === kept.a && transform.e === kept.e && transform.f === kept.f

const sameSize = (picture, canvas) => picture.width === canvas.width && picture.height === canvas.height

// The cached frame was painted for the canvas as it is now (size and view).
export function cacheFits(cache, canvas, transform) {
  return sameSize(cache.canvas, canvas) && sameView(transform, cache)
}

// The layer was painted for this canvas at this scale (a pan only moves it).
export function layerScaleFits(layer, canvas, transform) {
  return sameSize(layer.bitmap, canvas) && transform.a === layer.a
}

// The layer was painted for this canvas at this very view.
export function layerFits(layer, canvas, transform) {
  return layerScaleFits(layer, canvas, transform) && transform.e === layer.e && transform.f === layer.f
}

// Before a frame: whether the cached frame, moved and scaled, stands in for the whole frame. Only
// an automatic graph at rest, whose view moved since the frame was kept, and only until a full
// frame is asked for (the view rested, `fullNext`). A manual graph is small and always painted.
export function cacheStandsIn({ manual, settled, fullNext, cache, transform }) {
  return !manual && settled && !fullNext && cache !== null && !sameView(transform, cache)
}

// What a frame that no cached frame stands in for shows, and whether it then waits for the
// worker. `workerPainting`: the layout runs in the worker, which paints layers of it.
//  - "layer": the worker's layer, while the layout moves at the scale it was painted for (moved
//    by a pan), and at rest only at the very view;
//  - "cache": while the first layer for this canvas and scale is awaited, the frame painted for
//    the same view (the links at the start positions spread over the view and cost seconds);
//  - "paint": the graph painted here (without the links while the worker's layer is awaited).
// `atRest`: an automatic graph whose layout has stopped (see keepsFrame).
export function framePlan({ manual, settled, workerPainting, layer, cache, canvas, transform }) {
  if (manual) return { source: 'paint', awaiting: false, cacheReady: false, atRest: false }
  const layerShown = layer !== null && (settled ? layerFits(layer, canvas, transform) : layerScaleFits(layer, canvas, transform))
  const awaiting = !settled && workerPainting && !layerShown
  const cacheReady = cache !== null && cacheFits(cache, canvas, transform)
  const source = layerShown ? 'layer' : awaiting && cacheReady ? 'cache' : 'paint'
  return { source, awaiting, cacheReady, atRest: settled }
}

// After the frame of a plan: whether it is kept as the cached frame. An automatic graph at rest
// keeps every full frame (for pans and zooms); while the worker's layer is awaited, the first
// frame drawn for a view is kept so that the next frames show it again.
export function keepsFrame({ atRest, awaiting, cacheReady }, drawn) {
  return atRest || (awaiting && drawn && !cacheReady)
}

// Whether the library's hit canvas gets its discs this frame: not while a cached frame stands in
// (the nodes are not where the picture shows them) and not while the automatic graph's layout
// moves (they would be stale by the next frame, and ten thousand discs cost a frame of their own).
// A node the pointer meets meanwhile is found by its distance (the drawing's nodeAt). Asked once
// per node: the arguments are plain values.
export function hitAreaPainted(manual, settled, cacheShown) {
  return !cacheShown && (settled || manual)
}
