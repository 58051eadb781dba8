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
