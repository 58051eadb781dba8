import { describe, expect, it } from 'vitest'
import { forceCenter, forceLink, forceManyBody, forceSimulation } from 'd3-force-3d'
import { applyPositions, createLayout, createLayoutRun, packLayout } from '../views/graph/layoutCore.js'

// A small graph as the drawing library holds it: links refer to node objects.
function sample() {
  const nodes = ['a', 'b', 'c', 'd'].map((id) => ({ id }))
  const [a, b, c, d] = nodes
  const links = [
    { source: a, target: b },
    { source: b, target: c },
    { source: a, target: b }, // repeated links stay repeated
    { source: c, target: { id: 'elsewhere' } }, // not among the nodes
  ]
  d.x = 5
  d.y = -7
  return { nodes, links }
}

describe('graph layout off the page thread', () => {
  it('packs positions and link index pairs', () => {
    const { nodes, links } = sample()
    const { xy, pairs } = packLayout(nodes, links)
    expect(Array.from(pairs)).toEqual([0, 1, 1, 2, 0, 1])
    expect(Array.from(xy.subarray(0, 6)).every(Number.isNaN)).toBe(true)
    expect(Array.from(xy.subarray(6))).toEqual([5, -7])
  })

  it('moves the nodes exactly as the library simulation does', () => {
    const { nodes, links } = sample()
    const { xy, pairs } = packLayout(nodes, links)
    const layout = createLayout(xy, pairs)
    // The library's simulation over the same data: default forces, ids through the link force.
    const mine = nodes.map((n) => ({ ...n }))
    const theirLinks = links.slice(0, 3).map((l) => ({ source: l.source.id, target: l.target.id }))
    const simulation = forceSimulation(mine)
      .force('link', forceLink(theirLinks).id((n) => n.id))
      .force('charge', forceManyBody())
      .force('center', forceCenter())
      .stop()
    for (let i = 0; i < 5; i++) {
      layout.tick()
      simulation.tick()
    }
    const out = layout.positions()
    mine.forEach((node, i) => {
      expect(out[2 * i]).toBeCloseTo(node.x, 9)
      expect(out[2 * i + 1]).toBeCloseTo(node.y, 9)
    })
    applyPositions(nodes, out)
    expect(nodes.map((n) => [n.x, n.y])).toEqual(mine.map((n) => [n.x, n.y]))
  })

  it('runs for the cool-down, sends only what the receiver is ready for, and always the end', () => {
    let clock = 0
    const steps = []
    const sent = []
    const { nodes, links } = sample()
    const run = createLayoutRun({
      ...packLayout(nodes, links),
      coolDownMs: 100,
      now: () => clock,
      send: (xy, done) => sent.push({ xy, done }),
      schedule: (step) => steps.push(step),
    })
    const advance = (ms) => {
      clock += ms
      steps.shift()()
    }
    expect(sent.map((s) => s.done)).toEqual([false]) // the start positions, before any tick
    run.ready()
    expect(sent).toHaveLength(1) // nothing new yet
    advance(10) // first tick: sent
    advance(10) // receiver busy: kept
    advance(10)
    expect(sent.map((s) => s.done)).toEqual([false, false])
    run.ready() // the newest positions go at once
    expect(sent.map((s) => s.done)).toEqual([false, false, false])
    expect(sent[2].xy).not.toEqual(sent[1].xy)
    advance(75) // past the cool-down: the last positions, marked done, even while busy
    expect(sent.map((s) => s.done)).toEqual([false, false, false, true])
    expect(run.finished).toBe(true)
    expect(steps).toEqual([])
    run.ready()
    run.resend() // nothing once finished
    expect(sent).toHaveLength(4)
  })

  it('sends the current positions again on request, before any tick', () => {
    const steps = []
    const sent = []
    const run = createLayoutRun({
      ...packLayout(...Object.values(sample())),
      coolDownMs: 100,
      now: () => 0,
      send: (xy) => sent.push(xy),
      schedule: (step) => steps.push(step),
    })
    run.resend()
    expect(sent).toHaveLength(2)
    expect(sent[1]).toEqual(sent[0])
  })

  it('a stopped run sends nothing more', () => {
    const steps = []
    const sent = []
    const run = createLayoutRun({
      ...packLayout(...Object.values(sample())),
      coolDownMs: 100,
      now: () => 0,
      send: (xy, done) => sent.push(done),
      schedule: (step) => steps.push(step),
    })
    run.stop()
    while (steps.length) steps.shift()()
    expect(sent).toEqual([false]) // only the start positions
  })
})
