// The ".canvas" file: a JSON object with the cards ("nodes") and the
// connections ("edges"). Reading keeps everything the file holds, so that the
// keys of other tools using the format survive a save; writing puts the keys
// this program knows first, in their fixed order, and then the others as read.

// The keys of a card this program writes, in their order.
export const CARD_KEYS = ['id', 'type', 'x', 'y', 'width', 'height', 'file', 'text']

// Sizes of new cards by the kind offered in the toolbar.
export const NEW_CARDS = {
  node: { type: 'node', width: 160, height: 44 },
  text: { type: 'text', width: 360, height: 200 },
  note: { type: 'file', width: 420, height: 320 },
  image: { type: 'image', width: 420, height: 300 },
}

// A canvas file that is not the expected shape. `key` names the dictionary
// text the page shows for it.
export class CanvasFormatError extends Error {
  constructor() {
    super('canvas file is not in the expected format')
    this.key = 'cv.badFormat'
  }
}

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)

// Parses the file's text into {nodes, edges, extra}: shallow copies of the
// cards and connections, and the other top-level keys in their order. A
// missing list counts as empty. Text that is no JSON throws the parser's
// error; a top level, a list or an element of the wrong kind throws
// CanvasFormatError, so that such a file is never taken for an empty board.
export function readCanvas(text) {
  const data = JSON.parse(text)
  if (!isRecord(data)) throw new CanvasFormatError()
  const nodes = data.nodes ?? []
  const edges = data.edges ?? []
  if (!Array.isArray(nodes) || !Array.isArray(edges)) throw new CanvasFormatError()
  if (!nodes.every(isRecord) || !edges.every(isRecord)) throw new CanvasFormatError()
  const extra = {}
  for (const [key, value] of Object.entries(data)) {
    if (key !== 'nodes' && key !== 'edges') extra[key] = value
  }
  return { nodes: nodes.map((node) => ({ ...node })), edges: edges.map((edge) => ({ ...edge })), extra }
}

const present = (card, key) => Object.hasOwn(card, key) && card[key] !== undefined

// A card as written: its known keys in order (file and text only when
// present), then every other key it was read with, in the order read.
export function writtenCard(card) {
  const out = {}
  for (const key of CARD_KEYS) if (present(card, key)) out[key] = card[key]
  for (const key of Object.keys(card)) {
    if (!CARD_KEYS.includes(key) && present(card, key)) out[key] = card[key]
  }
  return out
}

// The file's text for the board: two-space indentation, "nodes" and "edges"
// first, connections exactly as they are, other top-level keys after them.
export function writeCanvas(nodes, edges, extra = {}) {
  const out = { nodes: nodes.map(writtenCard), edges: edges.map((edge) => ({ ...edge })) }
  for (const [key, value] of Object.entries(extra)) {
    if (key !== 'nodes' && key !== 'edges') out[key] = value
  }
  return JSON.stringify(out, null, 2)
}

// A new card of a toolbar kind ("node", "text", "note", "image") at position;
// fields holds its text or file.
export function newCard(kind, id, position, fields = {}) {
  const shape = NEW_CARDS[kind]
  return { id, type: shape.type, x: position.x, y: position.y, width: shape.width, height: shape.height, ...fields }
}

// The board without one card and without every connection from or to it.
export function withoutCard(nodes, edges, id) {
  return {
    nodes: nodes.filter((node) => node.id !== id),
    edges: edges.filter((edge) => edge.fromNode !== id && edge.toNode !== id),
  }
}
