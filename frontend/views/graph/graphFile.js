// The ".graph" file: reading and writing it, the graph drawn from it, and the edits made to its
// nodes and edges. Edges are undirected: a pair joined in either direction counts as joined.

export function emptyGraph() {
  return { version: 1, mode: 'manual', nodes: [], edges: [] }
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)

// The model of a graph file's text. Throws on a JSON error (the parser's message) or, with the
// message "bad shape", when `nodes` or `edges` is not a list of objects. Only `nodes` and `edges`
// are kept; the other top-level keys go with the next save.
export function parseGraphFile(text) {
  const data = JSON.parse(text)
  if (!isObject(data) || !Array.isArray(data.nodes) || !Array.isArray(data.edges)) throw new Error('bad shape')
  if (!data.nodes.every(isObject) || !data.edges.every(isObject)) throw new Error('bad shape')
  return { version: 1, mode: 'manual', nodes: data.nodes, edges: data.edges }
}

// The file text: two-space indented, keys version, mode, nodes, edges. Other keys of nodes and
// edges are written back as they were read.
export function serializeGraphFile(model) {
  return JSON.stringify({ version: 1, mode: 'manual', nodes: model.nodes, edges: model.edges }, null, 2)
}

// Nodes {id, label, degree, note, x, y} and edges {source, target} drawn for a manual graph: every
// node of the file, and the edges whose two ends are nodes of the file.
export function buildManualGraph(model) {
  const nodes = model.nodes.map((node) => {
    const drawn = { id: node.id, label: node.label, degree: 0, note: node.note }
    if (typeof node.x === 'number' && typeof node.y === 'number') {
      drawn.x = node.x
      drawn.y = node.y
    }
    return drawn
  })
  const byId = new Map(nodes.map((node) => [node.id, node]))
  const edges = []
  for (const edge of model.edges) {
    const a = byId.get(edge.source)
    const b = byId.get(edge.target)
    if (!a || !b) continue
    edges.push({ source: edge.source, target: edge.target })
    a.degree++
    b.degree++
  }
  return { nodes, edges }
}

export function joined(edges, a, b) {
  return edges.some((e) => (e.source === a && e.target === b) || (e.source === b && e.target === a))
}

// Adds the edge a-b unless it would join a node to itself or the pair is joined already.
export function addEdge(model, a, b) {
  if (a === b || joined(model.edges, a, b)) return false
  model.edges.push({ source: a, target: b })
  return true
}

// Removes every edge joining a and b, in either direction.
export function removeEdgesBetween(model, a, b) {
  model.edges = model.edges.filter(
    (e) => !((e.source === a && e.target === b) || (e.source === b && e.target === a)),
  )
}

// Removes the node and every edge at it.
export function removeNode(model, id) {
  model.nodes = model.nodes.filter((node) => node.id !== id)
  model.edges = model.edges.filter((e) => e.source !== id && e.target !== id)
}

// Copies the positions the drawing gave its nodes into the file's nodes of the same id.
export function takePositions(model, drawnNodes) {
  const byId = new Map(model.nodes.map((node) => [node.id, node]))
  for (const drawn of drawnNodes) {
    const node = byId.get(drawn.id)
    if (node && Number.isFinite(drawn.x) && Number.isFinite(drawn.y)) {
      node.x = drawn.x
      node.y = drawn.y
    }
  }
}

// Node ids "n-" + the time in milliseconds in base 36 + "-" + a counter from 1, one counter per
// opening of the view.
export function makeIdFactory(now = Date.now) {
  let counter = 0
  return () => `n-${now().toString(36)}-${++counter}`
}

// A snapshot of the automatic graph as the drawing holds it: every note node with its position,
// and every edge whose two ends became nodes.
export function snapshotGraph(drawnNodes, drawnEdges) {
  const nodes = []
  const ids = new Set()
  for (const node of drawnNodes) {
    if (node.unresolved) continue
    nodes.push({ id: node.id, label: node.title, note: node.id, x: node.x, y: node.y })
    ids.add(node.id)
  }
  const endId = (end) => (end !== null && typeof end === 'object' ? end.id : end)
  const edges = []
  for (const edge of drawnEdges) {
    const source = endId(edge.source)
    const target = endId(edge.target)
    if (ids.has(source) && ids.has(target)) edges.push({ source, target })
  }
  return { version: 1, mode: 'manual', nodes, edges }
}
