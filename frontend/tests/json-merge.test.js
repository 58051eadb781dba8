import { describe, expect, it } from 'vitest'
import { mergeCanvasText, mergeGraphText } from '../documents/jsonMerge.js'
import { writeCanvas } from '../views/canvas/canvasFile.js'
import { serializeGraphFile } from '../views/graph/graphFile.js'

const card = (id, fields = {}) => ({ id, type: 'text', x: 0, y: 0, width: 360, height: 200, text: id, ...fields })
const link = (id, fromNode, toNode, fields = {}) => ({ id, fromNode, fromSide: 'right', toNode, toSide: 'left', ...fields })
const board = (nodes, edges = [], extra = {}) => writeCanvas(nodes, edges, extra)

const A = card('a')
const B = card('b')
const C = card('c')
const AB = link('ab', 'a', 'b')
const base = board([A, B], [AB])

describe('merging a canvas file', () => {
  it.each([
    ['a card added on disk', board([A, B], [AB]), board([A, B, C], [AB]), board([A, B, C], [AB])],
    ['a card added in the view', board([A, B, C], [AB]), board([A, B], [AB]), board([A, B, C], [AB])],
    ['a card added on each side', board([A, B, C], [AB]), board([A, B, card('d')], [AB]), board([A, B, card('d'), C], [AB])],
    ['the same card added on both sides', board([A, B, C], [AB]), board([A, B, C], [AB]), board([A, B, C], [AB])],
    ['a card removed on disk', board([A, B], [AB]), board([A], []), board([A], [])],
    ['a card removed in the view, with its connection', board([A], []), board([A, B], [AB]), board([A], [])],
    ['a card removed on both sides', board([A], []), board([A], []), board([A], [])],
    ['a card moved in the view, another edited on disk',
      board([card('a', { x: 40 }), B], [AB]), board([A, card('b', { text: 'new' })], [AB]),
      board([card('a', { x: 40 }), card('b', { text: 'new' })], [AB])],
    ['the same change on both sides', board([card('a', { x: 5 }), B], [AB]), board([card('a', { x: 5 }), B], [AB]), board([card('a', { x: 5 }), B], [AB])],
    ['a connection added on disk', board([A, B, C], [AB]), board([A, B, C], [AB, link('bc', 'b', 'c')]), board([A, B, C], [AB, link('bc', 'b', 'c')])],
    ['a connection changed on disk', board([A, B, C], [AB]), board([A, B], [link('ab', 'a', 'b', { toSide: 'top' })]), board([A, B, C], [link('ab', 'a', 'b', { toSide: 'top' })])],
    ['a connection removed in the view', board([A, B], []), board([A, B], [AB]), board([A, B], [])],
    ['a top-level key added on disk', board([A, B], [AB]), board([A, B], [AB], { version: '1' }), board([A, B], [AB], { version: '1' })],
    ['unknown keys of cards and connections', board([card('a', { color: '2' }), B], [AB]),
      board([A, B], [link('ab', 'a', 'b', { label: 'why' })]),
      board([card('a', { color: '2' }), B], [link('ab', 'a', 'b', { label: 'why' })])],
  ])('merges %s', (_, mine, theirs, merged) => {
    expect(mergeCanvasText(base, theirs, mine)).toEqual({ text: merged })
  })

  it('puts a card added on disk after the card it follows there', () => {
    const mine = board([A, B, C], [AB])
    const theirs = board([A, card('x'), B], [AB])
    expect(mergeCanvasText(base, theirs, mine)).toEqual({ text: board([A, card('x'), B, C], [AB]) })
  })

  it('reads a card the view wrote in its own key order as unchanged', () => {
    const reordered = JSON.stringify({ nodes: [{ text: 'a', height: 200, width: 360, y: 0, x: 0, type: 'text', id: 'a' }, B], edges: [AB] }, null, 2)
    expect(mergeCanvasText(reordered, board([A], []), board([A, B, C], [AB]))).toEqual({ text: board([A, C], []) })
  })

  it.each([
    ['the same card changed differently', board([card('a', { x: 1 }), B], [AB]), board([card('a', { x: 2 }), B], [AB])],
    ['a card changed in the view and removed on disk', board([card('a', { text: 'mine' }), B], [AB]), board([B], [])],
    ['a card removed in the view and changed on disk', board([B], []), board([card('a', { text: 'theirs' }), B], [AB])],
    ['the same new id added with different content', board([A, B, card('n', { text: 1 })], [AB]), board([A, B, card('n', { text: 2 })], [AB])],
    ['a connection on disk to a card removed in the view', board([A], []), board([A, B, C], [AB, link('cb', 'c', 'b')])],
    ['a connection in the view to a card removed on disk', board([A, B, C], [AB, link('ca', 'c', 'a')]), board([B, C], [])],
    ['a top-level key changed differently', board([A, B], [AB], { v: 1 }), board([A, B], [AB], { v: 2 })],
  ])('answers a conflict for %s', (_, mine, theirs) => {
    expect(mergeCanvasText(base, theirs, mine)).toHaveProperty('conflict')
  })

  it.each([
    ['text that is no JSON', '{"nodes":[{"id":"a"'],
    ['an empty file', ''],
    ['a list at the top', '[]'],
    ['cards that are no list', '{"nodes":{},"edges":[]}'],
  ])('keeps a file side holding %s as a conflict', (_, theirs) => {
    expect(mergeCanvasText(base, theirs, board([A, B, C], [AB]))).toEqual({ conflict: expect.stringMatching(/^theirs unreadable/) })
  })

  it('answers the view text when the file holds the base or the view text', () => {
    const mine = board([A], [])
    expect(mergeCanvasText(base, base, mine)).toEqual({ text: mine })
    expect(mergeCanvasText(base, mine, mine)).toEqual({ text: mine })
  })

  it('tells cards without an id apart by their content', () => {
    const loose = { type: 'text', text: 'no id' }
    const start = board([A, loose, loose], [])
    expect(mergeCanvasText(start, board([loose, loose], []), board([A, loose, loose, C], []))).toEqual({
      text: board([loose, loose, C], []),
    })
  })
})

const node = (id, fields = {}) => ({ id, label: id, ...fields })
const edge = (source, target, fields = {}) => ({ source, target, ...fields })
const graph = (nodes, edges = []) => serializeGraphFile({ nodes, edges })
const gBase = graph([node('a'), node('b')], [edge('a', 'b')])

describe('merging a graph file', () => {
  it.each([
    ['a node added on disk', graph([node('a'), node('b')], [edge('a', 'b')]), graph([node('a'), node('b'), node('c')], [edge('a', 'b')]),
      graph([node('a'), node('b'), node('c')], [edge('a', 'b')])],
    ['positions taken in the view, a node and an edge added on disk',
      graph([node('a', { x: 1, y: 2 }), node('b', { x: 3, y: 4 })], [edge('a', 'b')]),
      graph([node('a'), node('b'), node('c')], [edge('a', 'b'), edge('c', 'a')]),
      graph([node('a', { x: 1, y: 2 }), node('b', { x: 3, y: 4 }), node('c')], [edge('a', 'b'), edge('c', 'a')])],
    ['an edge removed in the view, a node bound on disk', graph([node('a'), node('b')], []), graph([node('a', { note: 'a.md' }), node('b')], [edge('a', 'b')]),
      graph([node('a', { note: 'a.md' }), node('b')], [])],
    ['the same edge added in either direction', graph([node('a'), node('b'), node('c')], [edge('a', 'b'), edge('b', 'c')]),
      graph([node('a'), node('b'), node('c')], [edge('a', 'b'), edge('b', 'c')]), graph([node('a'), node('b'), node('c')], [edge('a', 'b'), edge('b', 'c')])],
    ['a node removed on disk with its edge', graph([node('a'), node('b'), node('c')], [edge('a', 'b')]), graph([node('a')], []), graph([node('a'), node('c')], [])],
  ])('merges %s', (_, mine, theirs, merged) => {
    expect(mergeGraphText(gBase, theirs, mine)).toEqual({ text: merged })
  })

  it.each([
    ['a node renamed differently', graph([node('a', { label: 'one' }), node('b')], [edge('a', 'b')]), graph([node('a', { label: 'two' }), node('b')], [edge('a', 'b')])],
    ['an edge turned around in the view and removed on disk', graph([node('a'), node('b')], [edge('b', 'a')]), graph([node('a'), node('b')], [])],
    ['an edge on disk to a node removed in the view', graph([node('a')], []), graph([node('a'), node('b'), node('c')], [edge('a', 'b'), edge('c', 'b')])],
    ['a file side that is no JSON', graph([node('a')], []), '{"version": 1,'],
    ['a file side without edges', graph([node('a')], []), '{"nodes": []}'],
  ])('answers a conflict for %s', (_, mine, theirs) => {
    expect(mergeGraphText(gBase, theirs, mine)).toHaveProperty('conflict')
  })

  it('drops top-level keys the graph view does not keep', () => {
    const theirs = JSON.stringify({ version: 1, mode: 'manual', title: 'x', nodes: [node('a'), node('b'), node('c')], edges: [edge('a', 'b')] })
    const mine = graph([node('a', { x: 1 }), node('b')], [edge('a', 'b')])
    expect(mergeGraphText(gBase, theirs, mine)).toEqual({ text: graph([node('a', { x: 1 }), node('b'), node('c')], [edge('a', 'b')]) })
  })
})
