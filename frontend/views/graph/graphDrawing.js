// The graph's drawing on one element: the force-graph instance, the frame cache that stands in
// for full frames of a large graph while only the view moves, the library's hit canvas, and the
// automatic graph's layout in the worker (layoutClient.js). It knows no store and no page state:
// the view hands it drawing data and colours and hears of clicks through the callbacks.
//
//   const drawing = createGraphDrawing(el, { colours, nodeLabel, onNodeClick, … })
//   drawing.setData(drawingData(graph, manual), { manual, draggable, inWorker })
//
// Test and benchmark drivers find the library instance on the element (el.__forceGraph); it is
// put there once every setting and handler is installed, and the element carries
// data-settled="1" while the layout is at rest.
import ForceGraph from 'force-graph'
import { cacheStandsIn, framePlan, hitAreaPainted, keepsFrame } from './frameRules.js'
import { createLayoutClient } from './layoutClient.js'
import { COOL_DOWN_MS, hitRadius, largestDegree, nodeValue, paintGraph } from './paint.js'

const noop = () => {}
const LINK_WIDTH = 0.8
// A pan or zoom at rest shows the last full frame moved and scaled; the full frame is painted
// again as soon as the view rests this long. A full frame of a large vault costs seconds.
const CRISP_DELAY_MS = 200
// A layout step of a large vault takes longer than a frame should. The automatic graph (whose
// nodes are never dragged) may be laid out by the worker with the library's own forces, while
// the library keeps drawing each frame with forces of none; it stops when the worker's cool-down
// has run out. Without a worker the library lays the graph out itself.
const LAYOUT_FORCES = ['link', 'charge', 'center']
// With the worker, the library's engine runs until the worker's last positions came; this
// longer limit only ends the drawing of a worker that never answers.
const WORKER_GRACE_MS = 10_000

// force-graph asks for its canvas contexts itself. Contexts made for reading back
// ("willReadFrequently") are rasterised on the CPU, which draws the many thin links of a large
// vault several times faster than the accelerated path does without a GPU, and makes the copies
// of the frame cache cheap.
function withReadableCanvas(make) {
  const proto = HTMLCanvasElement.prototype
  const original = proto.getContext
  proto.getContext = function (type, options) {
    return original.call(this, type, type === '2d' ? { willReadFrequently: true, ...options } : options)
  }
  try {
    return make()
  } finally {
    proto.getContext = original
  }
}

// The parts of a context's transform the rules compare (the drawing never skews).
const viewOf = (ctx) => {
  const t = ctx.getTransform()
  return { a: t.a, e: t.e, f: t.f }
}

// Options: colours {node, line, text, background}; nodeLabel(node) → the hover label's HTML;
// onNodeClick(node), onLinkClick(link), onBackgroundClick(event) (a click that meets no node),
// onNodeDragEnd(node); onLayoutFailed() when the worker broke and the data should be set again.
// Throws where the page has no 2D canvas.
export function createGraphDrawing(el, options) {
  const { nodeLabel, onNodeClick, onLinkClick, onBackgroundClick, onNodeDragEnd, onLayoutFailed } = options
  let colours = options.colours
  let manual = false
  let largest = 1
  let marked = new Set()
  let settled = false
  let destroyed = false
  let firstFrameMark = false

  // The frame cache: {canvas, a, e, f}, the last full frame and the transform it was drawn at.
  let cache = null
  // This frame shows the cached frame moved and scaled (decided before the frame).
  let cacheShown = false
  let fullNext = false
  let crispTimer = null

  const layout = createLayoutClient({
    onStep: ({ done }) => {
      if (destroyed) return
      if (settled) repaint()
      // The library's engine stops on its next frame, which ends the settling as usual.
      if (done) fg.cooldownTicks(0)
    },
    onFailure: () => {
      if (!destroyed && !manual) onLayoutFailed()
    },
  })

  const fg = withReadableCanvas(() => ForceGraph()(el))
    .width(el.clientWidth)
    .height(el.clientHeight)
    .cooldownTime(COOL_DOWN_MS)
    .linkWidth(LINK_WIDTH)
    .linkColor(() => colours.line)
    .linkLabel(() => '')
    .nodeVal((node) => nodeValue(node.degree, largest))
    .nodeLabel(nodeLabel)
    // Nodes are painted in one pass after the links (paintFrame): per-node painting through the
    // library costs a fill and a state change per node.
    .nodeCanvasObject(noop)
    .onRenderFramePre(beforeFrame)
    .onRenderFramePost(paintFrame)
    // The automatic graph's links are traced here in one path (paintFrame); the library's own
    // link paint asks several callbacks per link and groups them before stroking.
    .linkVisibility(() => manual && !cacheShown)
    // While the worker paints the automatic graph the library has no node of its own to visit.
    .nodeVisibility(() => !layout.painting)
    .nodePointerAreaPaint(paintHitArea)
    .onEngineStop(() => {
      settled = true
      el.setAttribute('data-settled', '1')
      // The hit canvas was left empty while the layout moved: paint it once more at rest.
      repaint()
    })
    .onNodeClick((node) => onNodeClick(node))
    .onLinkClick((link) => onLinkClick(link))
    .onBackgroundClick(backgroundClick)
    .onNodeDragEnd((node) => onNodeDragEnd(node))
  const libraryForces = Object.fromEntries(LAYOUT_FORCES.map((name) => [name, fg.d3Force(name)]))
  el.__forceGraph = fg

  // Lets the library's own simulation move the nodes (on) or leaves it without forces (off).
  function useLibraryLayout(on) {
    for (const name of LAYOUT_FORCES) {
      const force = on ? libraryForces[name] : null
      if (fg.d3Force(name) !== force) fg.d3Force(name, force)
    }
    fg.cooldownTicks(Infinity).cooldownTime(on ? COOL_DOWN_MS : COOL_DOWN_MS + WORKER_GRACE_MS)
  }

  function restartFrames() {
    settled = false
    cache = null
  }

  // Asks the library for a new frame without new data.
  function repaint() {
    fg.nodeRelSize(4)
  }

  // The library finds the node under the pointer on its hit canvas, which is painted only at rest
  // and some time after a frame: a click it reports as on the background is looked up among the
  // drawn nodes first, so a node answers as soon as it is drawn.
  function backgroundClick(event) {
    const node = nodeAt(event.clientX, event.clientY)
    if (node) onNodeClick(node)
    else onBackgroundClick(event)
  }

  function toGraph(clientX, clientY) {
    const rect = el.getBoundingClientRect()
    return fg.screen2GraphCoords(clientX - rect.left, clientY - rect.top)
  }

  // The drawn node under a point of the window, by the library's hit radius; or null.
  function nodeAt(clientX, clientY) {
    const p = toGraph(clientX, clientY)
    const zoom = fg.zoom()
    let best = null
    let bestDistance = Infinity
    for (const node of fg.graphData().nodes) {
      const d = Math.hypot(node.x - p.x, node.y - p.y)
      if (d <= hitRadius(node.degree, largest, zoom) && d < bestDistance) {
        best = node
        bestDistance = d
      }
    }
    return best
  }

  // The library's hit canvas: one disc per node in its lookup colour, when the rules allow.
  function paintHitArea(node, colour, ctx, zoom) {
    if (!hitAreaPainted(manual, settled, cacheShown)) return
    ctx.fillStyle = colour
    ctx.beginPath()
    ctx.arc(node.x, node.y, hitRadius(node.degree, largest, zoom), 0, 2 * Math.PI)
    ctx.fill()
  }

  // The view the worker paints for: the canvas size and transform, the zoom and the colours.
  function layerView(ctx, zoom) {
    const t = ctx.getTransform()
    return {
      width: ctx.canvas.width,
      height: ctx.canvas.height,
      transform: [t.a, t.b, t.c, t.d, t.e, t.f],
      zoom,
      colours: { node: colours.node, line: colours.line, text: colours.text },
      linkWidth: LINK_WIDTH,
    }
  }

  function beforeFrame(ctx, zoom) {
    if (layout.painting) layout.sendView(layerView(ctx, zoom))
    cacheShown = cacheStandsIn({ manual, settled, fullNext, cache, transform: viewOf(ctx) })
    fullNext = false
    if (!cacheShown) return
    clearTimeout(crispTimer)
    crispTimer = setTimeout(() => {
      fullNext = true
      repaint()
    }, CRISP_DELAY_MS)
  }

  // The cached frame, moved and scaled to the canvas's current transform.
  function blitCache(ctx) {
    const t = ctx.getTransform()
    const scale = t.a / cache.a
    const { canvas } = cache
    ctx.save()
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.drawImage(canvas, t.e - cache.e * scale, t.f - cache.f * scale, canvas.width * scale, canvas.height * scale)
    ctx.restore()
  }

  // The worker's layer, moved to the canvas's current translation (its scale fits).
  function drawLayer(ctx) {
    const t = ctx.getTransform()
    const { bitmap, e, f } = layout.layer
    ctx.save()
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.drawImage(bitmap, t.e - e, t.f - f)
    ctx.restore()
  }

  function keepFrame(ctx) {
    const t = ctx.getTransform()
    const canvas = cache?.canvas ?? document.createElement('canvas')
    canvas.width = ctx.canvas.width
    canvas.height = ctx.canvas.height
    canvas.getContext('2d', { willReadFrequently: true }).drawImage(ctx.canvas, 0, 0)
    cache = { canvas, a: t.a, e: t.e, f: t.f }
  }

  // Paints the frame over the library's (empty) one: the automatic graph's links and every
  // graph's nodes, or a picture that stands in for them (frameRules.js).
  function paintFrame(ctx, zoom) {
    if (destroyed) return
    if (cacheShown) {
      blitCache(ctx)
      return
    }
    const plan = framePlan({
      manual,
      settled,
      workerPainting: layout.painting,
      layer: layout.layer,
      cache,
      canvas: ctx.canvas,
      transform: viewOf(ctx),
    })
    let drawn = true
    if (plan.source === 'layer') drawLayer(ctx)
    else if (plan.source === 'cache') blitCache(ctx)
    else {
      const topLeft = fg.screen2GraphCoords(0, 0)
      const bottomRight = fg.screen2GraphCoords(fg.width(), fg.height())
      const box = { left: topLeft.x, top: topLeft.y, right: bottomRight.x, bottom: bottomRight.y }
      const outlined = manual ? (node) => marked.has(node.id) : null
      const { nodes, links } = fg.graphData()
      const drawnLinks = manual || plan.awaiting ? null : links
      paintGraph(ctx, drawnLinks, nodes, { manual, zoom, colours, largest, box, outlined, linkWidth: LINK_WIDTH })
      // Nodes have positions once the library (or the worker) placed them.
      drawn = nodes.length === 0 || nodes[0].x !== undefined
    }
    if (drawn && firstFrameMark) {
      firstFrameMark = false
      performance.mark('kvl-graph-frame')
    }
    if (keepsFrame(plan, drawn)) keepFrame(ctx)
  }

  return {
    // Hands the library fresh drawing data (see drawingData in paint.js): `manual` for a graph
    // file, `draggable` whether its nodes may be dragged, `inWorker` whether the automatic
    // graph's layout may run in the worker.
    setData(data, { manual: isManual, draggable, inWorker }) {
      manual = isManual
      fg.backgroundColor(colours.background).enableNodeDrag(draggable)
      // Hit areas of links are only needed where links can be clicked (a manual graph). The
      // library's hit canvas otherwise strokes every link one by one in its own colour.
      fg.linkPointerAreaPaint(manual ? null : noop)
      largest = largestDegree(data.nodes)
      el.removeAttribute('data-settled')
      restartFrames()
      firstFrameMark = true
      layout.stop()
      const worker = !manual && inWorker ? layout.acquire() : null
      useLibraryLayout(!worker)
      fg.graphData(data)
      if (worker) layout.start(data, largest, COOL_DOWN_MS)
      performance.mark('kvl-graph-data')
    },

    // The theme's colours; the next frame paints with them.
    setColours(next) {
      colours = next
      cache = null
      fg.backgroundColor(colours.background).linkColor(() => colours.line)
    },

    // The ids of the nodes a manual graph outlines (the selected node and the link start).
    setMarked(ids) {
      marked = new Set(ids)
      repaint()
    },

    repaint,

    // Follows the element's size.
    resize() {
      if (fg.width() === el.clientWidth && fg.height() === el.clientHeight) return
      cache = null
      fg.width(el.clientWidth).height(el.clientHeight)
    },

    // Reheats the layout from where the nodes are now.
    relayout() {
      restartFrames()
      el.removeAttribute('data-settled')
      if (layout.available && !manual) {
        // The worker's run may have ended: start it again.
        const data = fg.graphData()
        layout.stop()
        useLibraryLayout(false)
        layout.start(data, largest, COOL_DOWN_MS)
      }
      fg.d3ReheatSimulation()
    },

    nodeAt,
    toGraph,

    // The drawn nodes and links, with the positions the layout gave them.
    graphData: () => fg.graphData(),

    // Stops the animation and the worker and clears the library's data.
    destroy() {
      destroyed = true
      clearTimeout(crispTimer)
      layout.terminate()
      fg._destructor()
      delete el.__forceGraph
    },
  }
}
