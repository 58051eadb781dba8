// The force layout of a large graph, run away from the page's drawing (layoutWorker.js): the same
// forces, defaults and start positions as the drawing library's own simulation, on plain arrays
// that can be handed between threads. Positions travel as [x0, y0, x1, y1, …], links as pairs of
// node indices.
import { forceCenter, forceLink, forceManyBody, forceSimulation } from 'd3-force-3d'

// Positions (NaN where a node has none yet) and link index pairs of drawing data whose links
// refer to their node objects. Links to nodes that are not in the list are left out.
export function packLayout(nodes, links) {
  const index = new Map()
  const xy = new Float64Array(nodes.length * 2)
  nodes.forEach((node, i) => {
    index.set(node, i)
    xy[2 * i] = node.x ?? NaN
    xy[2 * i + 1] = node.y ?? NaN
  })
  const pairs = new Uint32Array(links.length * 2)
  let k = 0
  for (const link of links) {
    const a = index.get(link.source)
    const b = index.get(link.target)
    if (a === undefined || b === undefined) continue
    pairs[k++] = a
    pairs[k++] = b
  }
  return { xy, pairs: pairs.slice(0, k) }
}

// Writes positions back onto the nodes they were packed from.
export function applyPositions(nodes, xy) {
  const count = Math.min(nodes.length, xy.length / 2)
  for (let i = 0; i < count; i++) {
    nodes[i].x = xy[2 * i]
    nodes[i].y = xy[2 * i + 1]
  }
}

// A simulation over packed positions and links; nodes without a position start where the
// library would put them (d3's spiral by index).
export function createLayout(xy, pairs) {
  const count = xy.length / 2
  const nodes = []
  for (let i = 0; i < count; i++) {
    const node = { index: i }
    if (!Number.isNaN(xy[2 * i]) && !Number.isNaN(xy[2 * i + 1])) {
      node.x = xy[2 * i]
      node.y = xy[2 * i + 1]
    }
    nodes.push(node)
  }
  const links = []
  for (let i = 0; i + 1 < pairs.length; i += 2) links.push({ source: pairs[i], target: pairs[i + 1] })
  const simulation = forceSimulation(nodes, 2)
    .force('link', forceLink(links))
    .force('charge', forceManyBody())
    .force('center', forceCenter())
    .stop()
  return {
    count,
    tick: () => simulation.tick(),
    positions() {
      const out = new Float64Array(count * 2)
      for (let i = 0; i < count; i++) {
        out[2 * i] = nodes[i].x
        out[2 * i + 1] = nodes[i].y
      }
      return out
    },
  }
}

// Runs one layout for `coolDownMs` of the clock, as the drawing library would: a tick as long as
// the time since the start is within the cool-down. `send(xy, done)` gets the start positions at
// once, then the positions after a tick whenever the receiver has taken the previous ones
// (ready() says so), and always the last positions with done = true. `schedule(step)` runs the
// next step soon, letting the thread take messages in between.
export function createLayoutRun({ xy, pairs, coolDownMs, now, send, schedule }) {
  const layout = createLayout(xy, pairs)
  let start = now()
  let waiting = false
  let unsent = false
  let finished = false
  let stopped = false
  let queued = false

  // The start positions go first, so that the receiver can draw the graph before the first tick.
  waiting = true
  send(layout.positions(), false)

  const queue = () => {
    if (queued || stopped) return
    queued = true
    schedule(step)
  }
  function step() {
    queued = false
    if (stopped || finished) return
    if (now() - start > coolDownMs) {
      finished = true
      unsent = false
      send(layout.positions(), true)
      return
    }
    layout.tick()
    if (waiting) unsent = true
    else {
      waiting = true
      send(layout.positions(), false)
    }
    queue()
  }
  queue()
  return {
    // The receiver took the last positions: send the newest ones if a tick came since.
    ready() {
      waiting = false
      if (unsent && !finished) {
        unsent = false
        waiting = true
        send(layout.positions(), false)
      }
    },
    // Sends the current positions at once (the receiver's view changed before any tick came).
    resend() {
      if (stopped || finished) return
      unsent = false
      waiting = true
      send(layout.positions(), false)
    },
    stop() {
      stopped = true
    },
    get finished() {
      return finished
    },
  }
}
