import { describe, expect, it } from 'vitest'
import { CanvasFormatError, newCard, readCanvas, withoutCard, writeCanvas } from '../views/canvas/canvasFile.js'
import { canvasName, cardTitle, imageExtension, pickNotes } from '../views/canvas/names.js'

describe('reading a canvas file', () => {
  it('reads the empty canvas and a file without lists as an empty board', () => {
    expect(readCanvas('{"nodes":[],"edges":[]}')).toEqual({ nodes: [], edges: [], extra: {} })
    expect(readCanvas('{}')).toEqual({ nodes: [], edges: [], extra: {} })
  })

  it('copies each card and connection, keeping every key', () => {
    const text = JSON.stringify({ nodes: [{ id: 'a', type: 'text', color: '3' }], edges: [{ id: 'e', label: 'x' }] })
    const board = readCanvas(text)
    expect(board.nodes).toEqual([{ id: 'a', type: 'text', color: '3' }])
    expect(board.edges).toEqual([{ id: 'e', label: 'x' }])
  })

  it.each([
    ['text that is no JSON', 'not json', SyntaxError],
    ['an empty file', '', SyntaxError],
    ['a list at the top', '[]', CanvasFormatError],
    ['null at the top', 'null', CanvasFormatError],
    ['nodes that are not a list', '{"nodes":{"a":1},"edges":[]}', CanvasFormatError],
    ['edges that are not a list', '{"nodes":[],"edges":"x"}', CanvasFormatError],
    ['a card that is not an object', '{"nodes":[1],"edges":[]}', CanvasFormatError],
    ['a connection that is null', '{"nodes":[],"edges":[null]}', CanvasFormatError],
  ])('refuses %s', (_, text, kind) => {
    expect(() => readCanvas(text)).toThrow(kind)
  })

  it('names the dictionary text of a format error', () => {
    expect(new CanvasFormatError().key).toBe('cv.badFormat')
  })
})

describe('writing a canvas file', () => {
  it('writes the known card keys in order, then the other keys as read', () => {
    const read = readCanvas(
      JSON.stringify({
        edges: [{ toSide: 'left', id: 'e1', fromNode: 'a', label: 'why', toNode: 'b', fromSide: 'right' }],
        version: 2,
        nodes: [
          { color: '4', text: 'hi', height: 50, id: 'a', y: 2, type: 'text', x: 1, width: 90, styleAttributes: { a: 1 } },
          { file: 'n.md', width: 420, id: 'b', type: 'file', x: 0, y: 0, height: 320, subpath: '#h' },
        ],
      }),
    )
    const text = writeCanvas(read.nodes, read.edges, read.extra)
    const written = JSON.parse(text)
    expect(Object.keys(written)).toEqual(['nodes', 'edges', 'version'])
    expect(Object.keys(written.nodes[0])).toEqual(['id', 'type', 'x', 'y', 'width', 'height', 'text', 'color', 'styleAttributes'])
    expect(Object.keys(written.nodes[1])).toEqual(['id', 'type', 'x', 'y', 'width', 'height', 'file', 'subpath'])
    expect(written.nodes[0].styleAttributes).toEqual({ a: 1 })
    expect(Object.keys(written.edges[0])).toEqual(['toSide', 'id', 'fromNode', 'label', 'toNode', 'fromSide'])
    expect(text).toBe(JSON.stringify(written, null, 2))
  })

  it('writes file and text only when present', () => {
    const written = JSON.parse(writeCanvas([{ id: 'n', type: 'node', x: 0, y: 0, width: 1, height: 1, file: undefined }], []))
    expect(Object.keys(written.nodes[0])).toEqual(['id', 'type', 'x', 'y', 'width', 'height'])
    const empty = JSON.parse(writeCanvas([{ id: 't', type: 'text', x: 0, y: 0, width: 1, height: 1, text: '' }], []))
    expect(empty.nodes[0].text).toBe('')
  })

  it('writes an empty board as two empty lists', () => {
    expect(writeCanvas([], [])).toBe('{\n  "nodes": [],\n  "edges": []\n}')
  })
})

describe('new cards and deletion', () => {
  it.each([
    ['node', { text: 'Node' }, { type: 'node', width: 160, height: 44, text: 'Node' }],
    ['text', { text: '' }, { type: 'text', width: 360, height: 200, text: '' }],
    ['note', { file: 'a/b.md' }, { type: 'file', width: 420, height: 320, file: 'a/b.md' }],
    ['image', { file: 'assets/p.png' }, { type: 'image', width: 420, height: 300, file: 'assets/p.png' }],
  ])('a new %s card', (kind, fields, expected) => {
    expect(newCard(kind, 'id1', { x: 5, y: -7 }, fields)).toEqual({ id: 'id1', x: 5, y: -7, ...expected })
  })

  it('deleting a card takes its connections in both directions and leaves the others', () => {
    const nodes = [{ id: 'a' }, { id: 'b' }, { id: 'c' }]
    const edges = [
      { id: '1', fromNode: 'a', toNode: 'b' },
      { id: '2', fromNode: 'c', toNode: 'a' },
      { id: '3', fromNode: 'b', toNode: 'c' },
      { id: '4', fromNode: 'a', toNode: 'a' },
    ]
    const board = withoutCard(nodes, edges, 'a')
    expect(board.nodes.map((n) => n.id)).toEqual(['b', 'c'])
    expect(board.edges.map((e) => e.id)).toEqual(['3'])
  })
})

describe('names', () => {
  it.each([
    ['maps/Plan.canvas', 'Plan'],
    ['Plan.CANVAS', 'Plan'],
    ['a/.canvas', 'Canvas'],
    ['', 'Canvas'],
    ['x/notes.canvas.bak', 'notes.canvas.bak'],
  ])('the canvas %j is called %j', (path, name) => {
    expect(canvasName(path, 'Canvas')).toBe(name)
  })

  const fallbacks = { note: 'Note', image: 'Image', text: 'Text' }
  it.each([
    [{ type: 'file', file: 'a/Trip.MD' }, 'Trip'],
    [{ type: 'file' }, 'Note'],
    [{ type: 'image', file: 'assets/p.png' }, 'p.png'],
    [{ type: 'image', file: '' }, 'Image'],
    [{ type: 'text', text: 'x' }, 'Text'],
    [{ type: 'group', label: 'G' }, 'Text'],
  ])('card %j has the title %j', (card, title) => {
    expect(cardTitle(card, fallbacks)).toBe(title)
  })

  it.each([
    ['/home/u/Pic.PNG', 'png'],
    ['/home/u/a.b/photo.jpeg', 'jpeg'],
    ['/home/u.x/noext', ''],
  ])('the image %j has the extension %j', (path, ext) => {
    expect(imageExtension(path)).toBe(ext)
  })
})

describe('the note picker', () => {
  const notes = Array.from({ length: 45 }, (_, i) => ({ path: `f/n${i}.md`, title: `Note ${i}` }))
  notes.push({ path: 'Work/Plan.md', title: 'Plan' }, { path: 'x.md', title: 'Mixed CASE' })

  it.each([
    ['', 30, 'f/n0.md'],
    ['   ', 30, 'f/n0.md'],
    ['note 4', 6, 'f/n4.md'],
    ['work/', 1, 'Work/Plan.md'],
    ['case', 1, 'x.md'],
    ['N', 30, 'f/n0.md'],
    ['zzz', 0, undefined],
  ])('the query %j lists %i notes, first %j', (query, count, first) => {
    const list = pickNotes(notes, query)
    expect(list).toHaveLength(count)
    expect(list[0]?.path).toBe(first)
  })
})
