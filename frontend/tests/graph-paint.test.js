import { describe, expect, it } from 'vitest'
import {
  cutLabel,
  drawingData,
  hitRadius,
  hoverText,
  largestDegree,
  nodeRadius,
  nodeStyle,
  nodeValue,
  readColours,
  showsText,
  traceLinks,
  withAlpha,
} from '../views/graph/paint.js'

describe('graph painting', () => {
  it.each([
    ['12345678901234', '12345678901234'],
    ['123456789012345', '1234567890123…'],
    ['', ''],
    ['十四个字十四个字十四个字十四', '十四个字十四个字十四个字十四'],
  ])('label %j shows as %j', (text, shown) => {
    expect(cutLabel(text)).toBe(shown)
  })

  it.each([
    ['#a882ff', 0.5, 'rgba(168, 130, 255, 0.5)'],
    ['#A882FF', 0.65, 'rgba(168, 130, 255, 0.65)'],
    ['#abc', 0.5, '#abc'],
    ['rgba(0, 0, 0, .14)', 0.5, 'rgba(0, 0, 0, .14)'],
    ['purple', 0.5, 'purple'],
    ['#a882ffee', 0.5, '#a882ffee'],
  ])('%j at %j is %j', (colour, alpha, out) => {
    expect(withAlpha(colour, alpha)).toBe(out)
  })

  it('theme colours fall back when a property is empty', () => {
    const style = { getPropertyValue: (name) => ({ '--graph-node': ' #705dcf', '--graph-text': '' })[name] ?? '' }
    expect(readColours(style)).toEqual({
      node: '#705dcf',
      line: 'rgba(255,255,255,0.14)',
      text: '#b3b3b3',
      background: '#1e1e1e',
    })
  })

  it('sizes follow the degree against the largest one', () => {
    expect(largestDegree([])).toBe(1)
    expect(largestDegree([{ degree: 0 }, { degree: 4 }])).toBe(4)
    expect([nodeValue(0, 4), nodeValue(2, 4), nodeValue(4, 4)]).toEqual([2, 6, 10])
    expect([nodeRadius(0, 4), nodeRadius(2, 4), nodeRadius(4, 4)]).toEqual([3, 6, 9])
  })

  it('hover texts and colours by kind of node', () => {
    const colours = { node: '#a882ff', text: '#b3b3b3', line: '', background: '' }
    expect(hoverText({ label: '<b>x</b>' }, true, '')).toBe('<b>x</b>')
    expect(hoverText({ title: 'Ghost', unresolved: true }, false, ' (uncreated)')).toBe('Ghost (uncreated)')
    expect(nodeStyle({ note: 'a.md' }, true, colours)).toEqual({ fill: '#a882ff', text: '#b3b3b3' })
    expect(nodeStyle({}, true, colours)).toEqual({ fill: 'rgba(168, 130, 255, 0.5)', text: 'rgba(179, 179, 179, 0.65)' })
    expect(nodeStyle({ unresolved: true }, false, colours)).toEqual({
      fill: 'rgba(150,150,150,0.45)',
      text: 'rgba(150,150,150,0.8)',
    })
  })

  it('texts show for manual graphs, close zoom or linked nodes', () => {
    expect(showsText({ degree: 0 }, true, 0.5)).toBe(true)
    expect(showsText({ degree: 0 }, false, 1.2)).toBe(false)
    expect(showsText({ degree: 0 }, false, 1.21)).toBe(true)
    expect(showsText({ degree: 1 }, false, 0.1)).toBe(true)
  })

  it('traces the links that can cross the visible box, one segment each', () => {
    const at = (x, y) => ({ x, y })
    const inside = at(50, 50)
    const links = [
      { source: inside, target: at(60, 70) }, // inside
      { source: at(-50, 50), target: at(150, 50) }, // crosses from left to right
      { source: at(-50, -50), target: at(-10, 150) }, // both left
      { source: at(10, 150), target: at(90, 300) }, // both below
      { source: at(-20, 20), target: at(20, -20) }, // beyond different edges: may cross a corner
      { source: { id: 'fresh' }, target: inside }, // no position yet
      { source: inside, target: inside }, // a repeated point still counts as drawn
    ]
    const calls = []
    const ctx = { moveTo: (x, y) => calls.push(['M', x, y]), lineTo: (x, y) => calls.push(['L', x, y]) }
    const traced = traceLinks(ctx, links, { left: 0, top: 0, right: 100, bottom: 100 })
    expect(traced).toBe(4)
    expect(calls).toEqual([
      ['M', 50, 50], ['L', 60, 70],
      ['M', -50, 50], ['L', 150, 50],
      ['M', -20, 20], ['L', 20, -20],
      ['M', 50, 50], ['L', 50, 50],
    ])
  })

  it('the pointer meets a node within the hit radius of its value, plus a pixel', () => {
    expect(hitRadius(4, 4, 1)).toBeCloseTo(Math.sqrt(10) * 4 + 1)
    expect(hitRadius(0, 4, 2)).toBeCloseTo(Math.sqrt(2) * 4 + 0.5)
  })

  it('drawing data are copies: the automatic graph links node objects, a manual one names ids', () => {
    const auto = {
      nodes: [
        { id: 'a.md', title: 'A title that is long', degree: 1, unresolved: false, x: 9 },
        { id: '?b', title: 'b', degree: 1, unresolved: true },
      ],
      edges: [{ source: 'a.md', target: '?b' }],
    }
    const drawn = drawingData(auto, false)
    expect(drawn.nodes).toEqual([
      { id: 'a.md', title: 'A title that is long', degree: 1, unresolved: false, shown: 'A title that …' },
      { id: '?b', title: 'b', degree: 1, unresolved: true, shown: 'b' },
    ])
    expect(drawn.links[0].source).toBe(drawn.nodes[0])
    expect(drawn.links[0].target).toBe(drawn.nodes[1])
    expect(drawn.nodes[0]).not.toBe(auto.nodes[0])

    const manual = {
      nodes: [
        { id: 'n1', label: 'One', degree: 1, note: 'a.md', x: 1, y: 2, extra: true },
        { id: 'n2', label: 'Two', degree: 1 },
      ],
      edges: [{ source: 'n1', target: 'n2' }],
    }
    const copies = drawingData(manual, true)
    expect(copies.nodes).toEqual([
      { id: 'n1', label: 'One', degree: 1, note: 'a.md', x: 1, y: 2, shown: 'One' },
      { id: 'n2', label: 'Two', degree: 1, note: undefined, shown: 'Two' },
    ])
    expect(copies.links).toEqual([{ source: 'n1', target: 'n2' }])
    expect(copies.links[0]).not.toBe(manual.edges[0])
  })
})
