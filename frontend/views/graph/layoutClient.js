// The page's side of the layout worker (layoutWorker.js, whose head lists the messages): it
// starts a run on the drawing data, writes the positions that come back onto the data's nodes,
// keeps the newest layer the worker painted, and tells the worker the view to paint for.
// The worker is started on first use and kept for the page's later runs; where it cannot be
// started or breaks, `available` turns false and the caller lays the graph out itself.
import { applyPositions, packLayout } from './layoutCore.js'

const startWorker = () => new Worker(new URL('./layoutWorker.js', import.meta.url))

// onStep({done}) follows every batch of positions written (the layer, if any, already taken);
// onFailure() follows a worker that cannot run here.
export function createLayoutClient({ onStep, onFailure, makeWorker = startWorker }) {
  let worker = null // null: not started yet; false: not available in this page
  let runId = 0
  let runNodes = null
  let layer = null
  // Whether the worker can paint layers at all (it says so with every message).
  let paints = typeof OffscreenCanvas === 'function'
  let sentView = ''

  function dropLayer() {
    layer?.bitmap.close?.()
    layer = null
  }

  function onMessage({ data }) {
    if (data.id !== runId || !runNodes) return
    applyPositions(runNodes, data.xy)
    dropLayer()
    if (data.layer) {
      const [a, , , , e, f] = data.layer.transform
      layer = { bitmap: data.layer.bitmap, a, e, f }
    }
    // Without a canvas in the worker the page strokes the links itself.
    paints = data.canvas
    onStep({ done: data.done })
    if (data.done) runNodes = null
    else worker.postMessage({ type: 'ready', id: data.id })
  }

  function onError(event) {
    console.error(event.message ?? event)
    worker?.terminate?.()
    worker = false
    runNodes = null
    onFailure()
  }

  return {
    // The worker, started if it was not yet; null where none can run.
    acquire() {
      if (worker === null) {
        try {
          worker = makeWorker()
          worker.onmessage = onMessage
          worker.onerror = onError
        } catch (error) {
          console.error(error)
          worker = false
        }
      }
      return worker || null
    },
    // A worker has been started and works.
    get available() {
      return Boolean(worker)
    },
    // A run is under way and the worker paints its layers: the page draws those.
    get painting() {
      return runNodes !== null && paints
    },
    // The newest layer {bitmap, a, e, f}: the drawing at the positions last written, at the
    // canvas transform it was painted at; or null.
    get layer() {
      return layer
    },
    // Lays out the drawing data's nodes (links referring to node objects) from where they are.
    start(data, largest, coolDownMs) {
      const { xy, pairs } = packLayout(data.nodes, data.links)
      runNodes = data.nodes
      runId++
      // The view is sent before the first frame once the library has sized its canvas.
      sentView = ''
      const degree = Uint32Array.from(data.nodes, (node) => node.degree)
      const unresolved = Uint8Array.from(data.nodes, (node) => (node.unresolved ? 1 : 0))
      const shown = data.nodes.map((node) => node.shown)
      const nodes = { degree, unresolved, shown }
      const message = { type: 'start', id: runId, xy, pairs, nodes, largest, coolDownMs, view: null }
      worker.postMessage(message, [xy.buffer, pairs.buffer, degree.buffer, unresolved.buffer])
    },
    stop() {
      if (runNodes && worker) worker.postMessage({ type: 'stop' })
      runNodes = null
      dropLayer()
    },
    // The view the worker paints for ({width, height, transform, zoom, colours, linkWidth}); sent
    // only when it changed.
    sendView(view) {
      const key = JSON.stringify(view)
      if (key === sentView) return
      sentView = key
      worker.postMessage({ type: 'view', id: runId, view })
    },
    terminate() {
      if (worker) worker.terminate()
      worker = null
      runNodes = null
      dropLayer()
    },
  }
}
