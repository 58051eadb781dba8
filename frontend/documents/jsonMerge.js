// Three-way merge of the JSON files the canvas and the graph view keep: the
// text last read or written (base), the text the view holds (mine) and the
// text another program left on disk (theirs). Cards, nodes and connections are
// matched by id; an element added, removed or changed on one side only takes
// that side's form, an element changed the same way on both sides is taken
// once, and anything else (changed differently on both sides, changed on one
// and removed on the other, a connection left pointing at a removed card)
// answers a conflict, so that the caller keeps the other program's file whole
// instead of writing over it. A file side that cannot be read is a conflict
// too: nothing unseen is ever replaced.
//
// Both take (base, theirs, mine), as the file-backed document hands them to
// its merge, and answer {text} (the merged document, written as the view
// writes it) or {conflict} (a short reason, for the log and the tests).

import { readCanvas, writeCanvas } from '../views/canvas/canvasFile.js'
import { parseGraphFile, serializeGraphFile } from '../views/graph/graphFile.js'

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)

// Equality of JSON values; the order of an object's keys does not count (the
// canvas writes a card's keys in its own order).
export function sameJson(a, b) {
  if (a === b) return true
  if (Array.isArray(a)) {
    return Array.isArray(b) && a.length === b.length && a.every((item, i) => sameJson(item, b[i]))
  }
  if (!isRecord(a) || !isRecord(b)) return false
  const keys = Object.keys(a)
  if (keys.length !== Object.keys(b).length) return false
  return keys.every((key) => Object.hasOwn(b, key) && sameJson(a[key], b[key]))
}

// JSON text of a value with every object's keys sorted: the identity of an
// element that has no id of its own.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`
  if (isRecord(value)) {
    const keys = Object.keys(value).sort()
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`).join(',')}}`
  }
  return JSON.stringify(value) ?? 'null'
}

// Elements with an id are matched by it; one without (a hand-written file)
// by its whole content, so that it counts as unchanged or as removed and
// added. A repeated identity gets its occurrence number, which keeps every
// element of a list apart.
const byId = (element) => (typeof element.id === 'string' ? `i${element.id}` : `c${canonical(element)}`)

// Graph edges have no id: an edge is the unordered pair it joins.
function byPair(edge) {
  const ends = [canonical(edge.source), canonical(edge.target)].sort()
  return `p${ends[0]}|${ends[1]}`
}

function keyed(list, keyOf) {
  const seen = new Map()
  const map = new Map()
  const keys = []
  for (const element of list) {
    const identity = keyOf(element)
    const n = seen.get(identity) ?? 0
    seen.set(identity, n + 1)
    const key = `${n}:${identity}`
    keys.push(key)
    map.set(key, element)
  }
  return { keys, map }
}

class Conflict extends Error {}

// The value of one element on both sides against the base (each undefined
// where the element is absent). Throws Conflict where the two sides differ
// from the base and from each other.
function pick(base, mine, theirs, what) {
  if (sameJson(mine, theirs)) return mine
  if (sameJson(mine, base)) return theirs
  if (sameJson(theirs, base)) return mine
  throw new Conflict(what)
}

// Merges two edited copies of a list. The result keeps mine's order; what
// only theirs added goes in after the element that precedes it in theirs.
export function mergeList(base, mine, theirs, keyOf, what) {
  const b = keyed(base, keyOf)
  const m = keyed(mine, keyOf)
  const t = keyed(theirs, keyOf)
  const result = []
  for (const key of m.keys) {
    const value = pick(b.map.get(key), m.map.get(key), t.map.get(key), `${what} ${key}`)
    if (value !== undefined) result.push([key, value])
  }
  for (let i = 0; i < t.keys.length; i++) {
    const key = t.keys[i]
    if (m.map.has(key)) continue
    const value = pick(b.map.get(key), undefined, t.map.get(key), `${what} ${key}`)
    if (value === undefined) continue
    let at = 0
    for (let j = i - 1; j >= 0; j--) {
      const found = result.findIndex(([k]) => k === t.keys[j])
      if (found >= 0) {
        at = found + 1
        break
      }
    }
    result.splice(at, 0, [key, value])
  }
  return result.map(([, value]) => value)
}

// Merges the keys of two edited copies of an object, key by key.
export function mergeRecord(base, mine, theirs, what) {
  const out = {}
  const keys = [...Object.keys(mine), ...Object.keys(theirs).filter((key) => !Object.hasOwn(mine, key))]
  for (const key of keys) {
    const value = pick(base[key], mine[key], theirs[key], `${what} ${key}`)
    if (value !== undefined) out[key] = value
  }
  return out
}

// A merged connection must still join cards the merge kept; one left hanging
// by a removal on the other side is a conflict. Ends that were already
// missing on both sides (a file written that way) are left as they are.
function checkEnds(edges, nodes, sides, ends, what) {
  const kept = new Set(nodes.map((node) => node.id))
  const known = new Set(sides.flatMap((side) => side.map((node) => node.id)))
  for (const edge of edges) {
    for (const end of ends) {
      if (!kept.has(edge[end]) && known.has(edge[end])) throw new Conflict(`${what} ${canonical(edge)} lost its ${end}`)
    }
  }
}

function parseSides(parse, texts) {
  const parsed = {}
  for (const [name, text] of Object.entries(texts)) {
    try {
      parsed[name] = parse(text)
    } catch (error) {
      throw new Conflict(`${name} unreadable: ${error?.message ?? error}`)
    }
  }
  return parsed
}

function answer(merge, { base, mine, theirs }) {
  if (theirs === base || theirs === mine) return { text: mine }
  try {
    return { text: merge() }
  } catch (error) {
    if (error instanceof Conflict) return { conflict: error.message }
    throw error
  }
}

// A ".canvas" file: cards ("nodes") and connections ("edges") by id, the other
// top-level keys by name.
export function mergeCanvasText(base, theirs, mine) {
  return answer(() => {
    const s = parseSides(readCanvas, { base, mine, theirs })
    const nodes = mergeList(s.base.nodes, s.mine.nodes, s.theirs.nodes, byId, 'card')
    const edges = mergeList(s.base.edges, s.mine.edges, s.theirs.edges, byId, 'connection')
    const extra = mergeRecord(s.base.extra, s.mine.extra, s.theirs.extra, 'key')
    checkEnds(edges, nodes, [s.mine.nodes, s.theirs.nodes], ['fromNode', 'toNode'], 'connection')
    return writeCanvas(nodes, edges, extra)
  }, { base, mine, theirs })
}

// A ".graph" file: nodes by id, edges by the pair they join. Its other
// top-level keys are not kept by the graph view, so they are not merged.
export function mergeGraphText(base, theirs, mine) {
  return answer(() => {
    const s = parseSides(parseGraphFile, { base, mine, theirs })
    const nodes = mergeList(s.base.nodes, s.mine.nodes, s.theirs.nodes, byId, 'node')
    const edges = mergeList(s.base.edges, s.mine.edges, s.theirs.edges, byPair, 'edge')
    checkEnds(edges, nodes, [s.mine.nodes, s.theirs.nodes], ['source', 'target'], 'edge')
    return serializeGraphFile({ nodes, edges })
  }, { base, mine, theirs })
}
