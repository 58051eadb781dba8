import { describe, expect, it } from 'vitest'
import { GRAPH_SYSTEM_PROMPT, NoGraphInAnswer, readGraphAnswer } from '../views/graph/aiAnswer.js'

function read(answer) {
  let n = 0
  const g = readGraphAnswer(answer, () => `id${++n}`)
  const label = new Map(g.nodes.map((node) => [node.id, node.label]))
  return { labels: g.nodes.map((node) => node.label), edges: g.edges.map((e) => `${label.get(e.source)}-${label.get(e.target)}`) }
}

describe('AI graph answers', () => {
  it('reads a fenced answer with a sentence before it', () => {
    const answer = 'Here is your graph:\n```JSON\n{"nodes":[{"label":"A"},{"label":"B"}],"edges":[{"source":"A","target":"B"}]}\n```'
    expect(read(answer)).toEqual({ labels: ['A', 'B'], edges: ['A-B'] })
  })

  it('drops edges to unknown labels, self edges and reversed pairs', () => {
    const answer = JSON.stringify({
      nodes: [{ label: 'A' }, { label: 'B' }, { label: 'C' }],
      edges: [
        { source: 'A', target: 'Nope' },
        { source: 'A', target: 'A' },
        { source: 'A', target: 'B' },
        { source: 'B', target: 'A' },
        { source: 'A', target: 'B' },
        { source: 'B', target: 'C' },
      ],
    })
    expect(read(answer)).toEqual({ labels: ['A', 'B', 'C'], edges: ['A-B', 'B-C'] })
  })

  it('labels are text: numbers match, blanks go, trimmed labels do not match untrimmed ends', () => {
    const answer = JSON.stringify({
      nodes: [{ label: 1 }, { label: ' 2 ' }, { label: '  ' }, {}, null, { label: null }],
      edges: [
        { source: 1, target: '2' },
        { source: ' 2 ', target: 1 },
      ],
    })
    expect(read(answer)).toEqual({ labels: ['1', '2'], edges: ['1-2'] })
  })

  it('a repeated label names its last node', () => {
    let n = 0
    const g = readGraphAnswer(
      '{"nodes":[{"label":"A"},{"label":"B"},{"label":"A"}],"edges":[{"source":"B","target":"A"}]}',
      () => `id${++n}`,
    )
    expect(g.edges).toEqual([{ source: 'id2', target: 'id3' }])
  })

  it('edges may be absent; extra text after the object is ignored', () => {
    expect(read('{"nodes":[{"label":"Solo"}]} that is all')).toEqual({ labels: ['Solo'], edges: [] })
  })

  it.each([
    ['no braces at all'],
    ['} backwards {'],
    ['{"nodes": []}'],
    ['{"nodes": "A"}'],
    ['{"edges": []}'],
  ])('%j holds no graph', (answer) => {
    expect(() => read(answer)).toThrow(NoGraphInAnswer)
  })

  it('a JSON syntax error is the parser error', () => {
    expect(() => read('{"nodes": [oops]}')).toThrow(SyntaxError)
  })

  it('the system prompt is three lines', () => {
    const lines = GRAPH_SYSTEM_PROMPT.split('\n')
    expect(lines).toHaveLength(3)
    expect(lines[1]).toBe('{"nodes":[{"label":"节点名"}],"edges":[{"source":"节点名","target":"节点名"}]}')
  })
})
