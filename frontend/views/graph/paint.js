// What the drawing of a graph shows: colours, sizes and texts of its nodes.

export const DEFAULT_COLOURS = Object.freeze({
  node: '#a882ff',
  line: 'rgba(255,255,255,0.14)',
  text: '#b3b3b3',
  background: '#1e1e1e',
})

export const UNRESOLVED_FILL = 'rgba(150,150,150,0.45)'
export const UNRESOLVED_TEXT = 'rgba(150,150,150,0.8)'
export const COOL_DOWN_MS = 2400

// The theme colours from a computed style; a property that is empty gives its default.
export function readColours(style) {
  const read = (name, fallback) => String(style.getPropertyValue(name) ?? '').trim() || fallback
  return {
    node: read('--graph-node', DEFAULT_COLOURS.node),
    line: read('--graph-line', DEFAULT_COLOURS.line),
    text: read('--graph-text', DEFAULT_COLOURS.text),
    background: read('--background-primary', DEFAULT_COLOURS.background),
  }
}

// "#rrggbb" at an alpha as rgba(r, g, b, alpha); every other form is used as it stands.
export function withAlpha(colour, alpha) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour)
  if (!m) return colour
  const [r, g, b] = m.slice(1).map((hex) => parseInt(hex, 16))
  return `rgba(${r}, ${g}, ${b}, ${alpha})`
}

// A text longer than 14 characters shows its first 13 and "…".
export function cutLabel(text) {
  const s = String(text ?? '')
  return s.length > 14 ? s.slice(0, 13) + '…' : s
}

// The largest degree of the drawn nodes, at least 1.
export function largestDegree(nodes) {
  let max = 1
  for (const node of nodes) if (node.degree > max) max = node.degree
  return max
}

export const nodeValue = (degree, largest) => 2 + (degree / largest) * 8
export const nodeRadius = (degree, largest) => 3 + (degree / largest) * 6
// The radius within which the pointer meets a node: the library's own for the node's value.
export const hitRadius = (degree, largest, zoom) => Math.sqrt(nodeValue(degree, largest)) * 4 + 1 / zoom

// The drawing data of a graph (autoGraph.js, graphFile.js): copies the library may move, each
// node with its cut text as `shown`. The automatic graph's links refer to their node copies from
// the start: its layout may run outside the library, whose link force would otherwise look the
// ends up. A manual graph's links name their ends by id.
export function drawingData(graph, manual) {
  const nodes = graph.nodes.map((n) => {
    const copy = manual
      ? { id: n.id, label: n.label, degree: n.degree, note: n.note }
      : { id: n.id, title: n.title, degree: n.degree, unresolved: n.unresolved }
    if (manual && n.x !== undefined) {
      copy.x = n.x
      copy.y = n.y
    }
    copy.shown = cutLabel(manual ? n.label : n.title)
    return copy
  })
  if (manual) return { nodes, links: graph.edges.map((e) => ({ source: e.source, target: e.target })) }
  const byId = new Map(nodes.map((node) => [node.id, node]))
  const links = graph.edges.map((e) => ({ source: byId.get(e.source), target: byId.get(e.target) }))
  return { nodes, links }
}

// The plain text of a node's hover label (the view escapes it before the library shows it).
export function hoverText(node, manual, uncreated) {
  if (manual) return String(node.label ?? '')
  return node.unresolved ? `${node.title}${uncreated}` : String(node.title ?? '')
}

// Fill and text colour of a node.
export function nodeStyle(node, manual, colours) {
  if (manual) {
    return node.note
      ? { fill: colours.node, text: colours.text }
      : { fill: withAlpha(colours.node, 0.5), text: withAlpha(colours.text, 0.65) }
  }
  return node.unresolved
    ? { fill: UNRESOLVED_FILL, text: UNRESOLVED_TEXT }
    : { fill: colours.node, text: colours.text }
}

export const showsText = (node, manual, zoom) => manual || zoom > 1.2 || node.degree > 0

// Adds the links that can cross the visible box {left, top, right, bottom} (graph coordinates) to
// the context's current path as straight segments, and returns how many it added. A link whose two
// ends lie beyond the same edge of the box cannot cross it and is left out; links whose ends have
// no position yet are skipped.
export function traceLinks(ctx, links, box) {
  const { left, top, right, bottom } = box
  let traced = 0
  for (const link of links) {
    const a = link.source
    const b = link.target
    const ax = a?.x
    const bx = b?.x
    if (ax === undefined || bx === undefined) continue
    const ay = a.y
    const by = b.y
    if ((ax < left && bx < left) || (ax > right && bx > right)) continue
    if ((ay < top && by < top) || (ay > bottom && by > bottom)) continue
    ctx.moveTo(ax, ay)
    ctx.lineTo(bx, by)
    traced++
  }
  return traced
}

// Paints links (when given) and nodes of a graph in graph coordinates, as the view draws them:
// the links in one path in the line colour, then the nodes in and near the visible box: circles
// grouped by fill, outlines for the nodes `outlined` picks (2 / zoom wide, node colour), then the
// texts grouped by colour. Nodes carry x, y, degree, shown (the cut text) and, for the automatic
// graph, unresolved, for a manual one note.
export function paintGraph(ctx, links, nodes, { manual, zoom, colours, largest, box, outlined, linkWidth }) {
  ctx.save()
  if (links) {
    ctx.beginPath()
    traceLinks(ctx, links, box)
    ctx.strokeStyle = colours.line
    ctx.lineWidth = linkWidth / zoom
    ctx.stroke()
  }
  const margin = 120 / zoom
  const left = box.left - margin
  const right = box.right + margin
  const top = box.top - margin
  const bottom = box.bottom + margin
  const fills = new Map()
  const texts = new Map()
  const rings = []
  for (const node of nodes) {
    const { x, y } = node
    if (!(x >= left && x <= right && y >= top && y <= bottom)) continue
    const r = nodeRadius(node.degree, largest)
    const style = nodeStyle(node, manual, colours)
    let group = fills.get(style.fill)
    if (!group) fills.set(style.fill, (group = []))
    group.push(node, r)
    if (outlined && outlined(node)) rings.push(node, r)
    if (showsText(node, manual, zoom)) {
      let list = texts.get(style.text)
      if (!list) texts.set(style.text, (list = []))
      list.push(node, r)
    }
  }
  const circles = (list) => {
    ctx.beginPath()
    for (let i = 0; i < list.length; i += 2) {
      const node = list[i]
      ctx.moveTo(node.x + list[i + 1], node.y)
      ctx.arc(node.x, node.y, list[i + 1], 0, 2 * Math.PI)
    }
  }
  for (const [fill, group] of fills) {
    circles(group)
    ctx.fillStyle = fill
    ctx.fill()
  }
  if (rings.length) {
    circles(rings)
    ctx.strokeStyle = colours.node
    ctx.lineWidth = 2 / zoom
    ctx.stroke()
  }
  ctx.font = `${10 / zoom}px sans-serif`
  ctx.textAlign = 'center'
  ctx.textBaseline = 'alphabetic'
  for (const [colour, list] of texts) {
    ctx.fillStyle = colour
    for (let i = 0; i < list.length; i += 2) {
      const node = list[i]
      ctx.fillText(node.shown, node.x, node.y + list[i + 1] + 10 / zoom)
    }
  }
  ctx.restore()
}
