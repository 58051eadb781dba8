// The automatic graph's force layout on its own thread: the page posts the packed graph and
// draws the positions that come back, so a layout step of a large vault never holds up a frame.
// Where this thread has a canvas of its own it also paints the graph at those positions into a
// layer the size of the page's canvas (the page's view sent as `view`), which the page draws as
// one image: a hundred thousand links and ten thousand labels cost more than a frame to paint.
// Messages in: {type: 'start', id, xy, pairs, nodes: {degree, unresolved, shown}, largest,
// coolDownMs, view}, {type: 'ready', id}, {type: 'view', id, view}, {type: 'stop'}; view =
// {width, height, transform: [a, b, c, d, e, f], zoom, colours, linkWidth} or null. Messages out: {id, xy, done, layer, canvas}: layer = {bitmap,
// transform} or null, canvas whether this thread can stroke layers at all.
import { createLayoutRun } from './layoutCore.js'
import { paintGraph } from './paint.js'

let current = null
let currentId = 0
let view = null
let canvas = null

// A message to itself runs the next step at once, after any message waiting for the thread.
const channel = new MessageChannel()
let pending = null
channel.port1.onmessage = () => {
  const run = pending
  pending = null
  run?.()
}
const schedule = (step) => {
  pending = step
  channel.port2.postMessage(0)
}

const hasCanvas = typeof OffscreenCanvas === 'function'

// The drawing at positions xy (links, nodes and texts, as the page paints the automatic graph),
// or null without a view or a canvas here.
function paintLayer(xy) {
  if (!view || !hasCanvas) return null
  const { width, height, transform, zoom, colours, linkWidth } = view
  if (!canvas) canvas = new OffscreenCanvas(width, height)
  if (canvas.width !== width) canvas.width = width
  if (canvas.height !== height) canvas.height = height
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  if (!ctx) return null
  const [a, b, c, d, e, f] = transform
  ctx.setTransform(1, 0, 0, 1, 0, 0)
  ctx.clearRect(0, 0, width, height)
  ctx.setTransform(a, b, c, d, e, f)
  place(xy)
  const box = { left: -e / a, top: -f / d, right: (width - e) / a, bottom: (height - f) / d }
  paintGraph(ctx, graph.links, graph.nodes, { manual: false, zoom, colours, largest, box, outlined: null, linkWidth })
  return { bitmap: canvas.transferToImageBitmap(), transform }
}

// The graph as paintGraph reads it, built once per start: nodes {x, y, degree, unresolved, shown}
// and links between them.
let graph = null
let largest = 1
function build(data) {
  const { degree, unresolved, shown } = data.nodes
  const nodes = Array.from({ length: data.xy.length / 2 }, (_, i) => ({
    x: 0,
    y: 0,
    degree: degree[i],
    unresolved: unresolved[i] === 1,
    shown: shown[i],
  }))
  const links = []
  for (let i = 0; i + 1 < data.pairs.length; i += 2) links.push({ source: nodes[data.pairs[i]], target: nodes[data.pairs[i + 1]] })
  graph = { nodes, links }
  largest = data.largest
}

function place(xy) {
  const { nodes } = graph
  for (let i = 0; i < nodes.length; i++) {
    nodes[i].x = xy[2 * i]
    nodes[i].y = xy[2 * i + 1]
  }
}

function send(id, xy, done) {
  const layer = paintLayer(xy)
  const moved = layer ? [xy.buffer, layer.bitmap] : [xy.buffer]
  self.postMessage({ id, xy, done, layer, canvas: hasCanvas }, moved)
}

self.onmessage = ({ data }) => {
  if (data.type === 'start') {
    current?.stop()
    const id = data.id
    currentId = id
    view = data.view ?? null
    build(data)
    current = createLayoutRun({
      xy: data.xy,
      pairs: data.pairs,
      coolDownMs: data.coolDownMs,
      now: () => performance.now(),
      send: (xy, done) => send(id, xy, done),
      schedule,
    })
  } else if (data.type === 'stop') {
    current?.stop()
    current = null
  } else if (current && data.id === currentId) {
    if (data.type === 'ready') current.ready()
    else if (data.type === 'view') {
      // The first view of a run: paint the positions there are now rather than after a tick.
      const first = !view
      view = data.view ?? null
      if (first && view) current.resend()
    }
  }
}
