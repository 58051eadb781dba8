import { describe, expect, it } from 'vitest'
import {
  addEdge,
  buildManualGraph,
  emptyGraph,
  joined,
  makeIdFactory,
  parseGraphFile,
  removeEdgesBetween,
  removeNode,
  serializeGraphFile,
  snapshotGraph,
  takePositions,
} from '../views/graph/graphFile.js'

describe('graph file', () => {
  it('keeps extra node and edge keys and drops extra top-level keys on writing', () => {
    const text = JSON.stringify({
      title: 'mine',
      version: 7,
      edges: [{ source: 'a', target: 'b', weight: 2 }],
      nodes: [
        { id: 'a', label: 'A', colour: 'red' },
        { id: 'b', label: 'B', note: 'b.md', x: 1, y: 2 },
      ],
    })
    const written = serializeGraphFile(parseGraphFile(text))
    expect(JSON.parse(written)).toEqual({
      version: 1,
      mode: 'manual',
      nodes: [
        { id: 'a', label: 'A', colour: 'red' },
        { id: 'b', label: 'B', note: 'b.md', x: 1, y: 2 },
      ],
      edges: [{ source: 'a', target: 'b', weight: 2 }],
    })
    expect(Object.keys(JSON.parse(written))).toEqual(['version', 'mode', 'nodes', 'edges'])
    expect(written).toContain('\n  "mode": "manual",\n')
  })

  it.each([
    ['not json', SyntaxError],
    ['[]', 'bad shape'],
    ['null', 'bad shape'],
    ['{"nodes": []}', 'bad shape'],
    ['{"nodes": {}, "edges": []}', 'bad shape'],
    ['{"nodes": [], "edges": "x"}', 'bad shape'],
    ['{"nodes": [null], "edges": []}', 'bad shape'],
    ['{"nodes": [], "edges": [3]}', 'bad shape'],
  ])('refuses %j', (text, error) => {
    expect(() => parseGraphFile(text)).toThrow(error)
  })

  it('draws the nodes of the file and only edges between them, with degrees', () => {
    const model = {
      ...emptyGraph(),
      nodes: [{ id: 'a', label: 'A', x: 3, y: 4 }, { id: 'b', label: 'B', note: 'b.md' }, { id: 'c', label: 'C' }],
      edges: [
        { source: 'a', target: 'b' },
        { source: 'b', target: 'gone' },
        { source: 'b', target: 'a' },
      ],
    }
    const g = buildManualGraph(model)
    expect(g.nodes).toEqual([
      { id: 'a', label: 'A', degree: 2, note: undefined, x: 3, y: 4 },
      { id: 'b', label: 'B', degree: 2, note: 'b.md' },
      { id: 'c', label: 'C', degree: 0, note: undefined },
    ])
    expect(g.edges).toEqual([
      { source: 'a', target: 'b' },
      { source: 'b', target: 'a' },
    ])
  })

  it('edges are undirected and never join a node to itself', () => {
    const model = { ...emptyGraph(), nodes: [{ id: 'a' }, { id: 'b' }], edges: [] }
    expect(addEdge(model, 'a', 'b')).toBe(true)
    expect(addEdge(model, 'b', 'a')).toBe(false)
    expect(addEdge(model, 'a', 'a')).toBe(false)
    expect(joined(model.edges, 'b', 'a')).toBe(true)
    model.edges.push({ source: 'b', target: 'a' })
    removeEdgesBetween(model, 'a', 'b')
    expect(model.edges).toEqual([])
  })

  it('removing a node takes its edges both ways', () => {
    const model = {
      ...emptyGraph(),
      nodes: [{ id: 'a' }, { id: 'b' }, { id: 'c' }],
      edges: [
        { source: 'a', target: 'b' },
        { source: 'c', target: 'a' },
        { source: 'b', target: 'c' },
      ],
    }
    removeNode(model, 'a')
    expect(model.nodes).toEqual([{ id: 'b' }, { id: 'c' }])
    expect(model.edges).toEqual([{ source: 'b', target: 'c' }])
  })

  it('positions are appended after the keys a node already has', () => {
    const model = { ...emptyGraph(), nodes: [{ id: 'a', label: 'A', note: 'a.md' }, { id: 'b', label: 'B', x: 0, y: 0 }] }
    takePositions(model, [
      { id: 'a', x: 10, y: 20 },
      { id: 'b', x: 5, y: 6 },
      { id: 'zz', x: 1, y: 1 },
    ])
    expect(Object.keys(model.nodes[0])).toEqual(['id', 'label', 'note', 'x', 'y'])
    expect(model.nodes).toEqual([
      { id: 'a', label: 'A', note: 'a.md', x: 10, y: 20 },
      { id: 'b', label: 'B', x: 5, y: 6 },
    ])
  })

  it('node ids carry the time in base 36 and a counter from 1', () => {
    const next = makeIdFactory(() => 1_700_000_000_000)
    const stamp = (1_700_000_000_000).toString(36)
    expect([next(), next(), next()]).toEqual([`n-${stamp}-1`, `n-${stamp}-2`, `n-${stamp}-3`])
  })

  it('a snapshot keeps note nodes with positions and the edges between them', () => {
    const a = { id: 'a.md', title: 'A', unresolved: false, x: 1, y: 2 }
    const b = { id: 'b.md', title: 'B', unresolved: false, x: 3, y: 4 }
    const ghost = { id: '?G', title: 'G', unresolved: true, x: 0, y: 0 }
    const snap = snapshotGraph([a, b, ghost], [
      { source: a, target: b },
      { source: a, target: ghost },
      { source: 'b.md', target: 'a.md' },
    ])
    expect(snap).toEqual({
      version: 1,
      mode: 'manual',
      nodes: [
        { id: 'a.md', label: 'A', note: 'a.md', x: 1, y: 2 },
        { id: 'b.md', label: 'B', note: 'b.md', x: 3, y: 4 },
      ],
      edges: [
        { source: 'a.md', target: 'b.md' },
        { source: 'b.md', target: 'a.md' },
      ],
    })
  })
})
