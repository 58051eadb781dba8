import { describe, expect, it } from 'vitest'
import { buildAutoGraph, makeNoteResolver } from '../views/graph/autoGraph.js'

const note = (path, title, targets = [], aliases = []) => ({
  path,
  title,
  aliases,
  links: targets.map((target) => ({ target })),
})

const degrees = (graph) => Object.fromEntries(graph.nodes.map((n) => [n.id, n.degree]))

describe('automatic graph', () => {
  const notes = [
    note('a.md', 'A', ['A', 'B', 'b', '', 'Ghost', 'ghost']),
    note('b.md', 'B', ['a.md']),
    note('lonely.md', 'Lonely'),
  ]

  it('links to itself give no edge; repeated links give repeated edges', () => {
    const g = buildAutoGraph(notes, { showOrphans: true, showUnresolved: false })
    expect(g.edges).toEqual([
      { source: 'a.md', target: 'b.md' },
      { source: 'a.md', target: 'b.md' },
      { source: 'b.md', target: 'a.md' },
    ])
    expect(degrees(g)).toEqual({ 'a.md': 3, 'b.md': 3, 'lonely.md': 0 })
  })

  it('unresolved targets differing in case make two grey nodes, only while shown', () => {
    const on = buildAutoGraph(notes, { showOrphans: true, showUnresolved: true })
    const grey = on.nodes.filter((n) => n.unresolved)
    expect(grey).toEqual([
      { id: '?Ghost', title: 'Ghost', unresolved: true, degree: 1 },
      { id: '?ghost', title: 'ghost', unresolved: true, degree: 1 },
    ])
    expect(on.edges).toHaveLength(5)
    const off = buildAutoGraph(notes, { showOrphans: true, showUnresolved: false })
    expect(off.nodes.some((n) => n.unresolved)).toBe(false)
    expect(off.edges).toHaveLength(3)
  })

  it('orphans are left out when hidden; unresolved nodes stay; edges stay', () => {
    const rows = [
      { showOrphans: true, showUnresolved: true, ids: ['a.md', 'b.md', 'lonely.md', '?Ghost', '?ghost'], m: 5 },
      { showOrphans: false, showUnresolved: true, ids: ['a.md', 'b.md', '?Ghost', '?ghost'], m: 5 },
      { showOrphans: false, showUnresolved: false, ids: ['a.md', 'b.md'], m: 3 },
    ]
    for (const { ids, m, ...boxes } of rows) {
      const g = buildAutoGraph(notes, boxes)
      expect(g.nodes.map((n) => n.id), JSON.stringify(boxes)).toEqual(ids)
      expect(g.edges).toHaveLength(m)
    }
  })

  it('an ambiguous title counts as its first match', () => {
    const g = buildAutoGraph(
      [note('x/Plan.md', 'Plan'), note('y/Plan.md', 'Plan'), note('z.md', 'Z', ['plan'])],
      { showOrphans: false },
    )
    expect(g.edges).toEqual([{ source: 'z.md', target: 'x/Plan.md' }])
    expect(g.nodes.map((n) => n.id)).toEqual(['x/Plan.md', 'z.md'])
  })
})

describe('note resolver', () => {
  const notes = [
    note('Top.md', 'Top', [], ['T']),
    note('dir/Plan.md', 'Plan', [], ['p', 'P']),
    note('dir/plan.md.md', 'plan.md'),
    note('other/Plan.md', 'Plan', [], ['p']),
    note('x/a.md', 'A', [], ['shared']),
  ]
  const cases = [
    ['', null, false],
    ['   ', null, false],
    ['plan', 'dir/Plan.md', true],
    ['PLAN.md', 'dir/Plan.md', true],
    ['dir/plan', 'dir/Plan.md', false],
    ['dir\\PLAN.MD', 'dir/Plan.md', false],
    ['dir/plan.md', 'dir/Plan.md', false],
    ['other/plan', 'other/Plan.md', false],
    ['missing/Top', null, false],
    ['top.md', 'Top.md', false],
    ['t', 'Top.md', false],
    ['p', 'dir/Plan.md', true],
    [' Shared ', 'x/a.md', false],
    ['nothing', null, false],
  ]
  it.each(cases)('%j resolves to %j (ambiguous %j)', (target, path, ambiguous) => {
    const resolve = makeNoteResolver(notes)
    expect(resolve(target)).toEqual({ path, ambiguous })
  })
})

describe('note resolver against the renderer', () => {
  it('gives resolveNoteLink exactly, over every target of a mixed list', { timeout: 60_000 }, async () => {
    const { resolveNoteLink } = await import('../render/markdown.js')
    const notes = [
      note('Top.md', 'Top', [], ['T', 'shared']),
      note('dir/Plan.md', 'Plan', [], ['p', 'P', 'shared']),
      note('dir/plan.md.md', 'plan.md'),
      note('other/Plan.md', 'Plan', [], ['p']),
      note('x/a.md', 'A', [], []),
      note('x/A b.md', 'A b'),
      note('md.md', '.md', [], ['.md']),
    ]
    const targets = ['', ' ', 'plan', 'Plan.md', 'plan.md', 'plan.md.md', 'dir/plan', 'dir/plan.md', 'DIR\\Plan',
      'other/plan', 'x/a', 'X/A.MD', 'a', 'a b', 'A B.md', 'x/A b', 't', 'shared', 'p', 'top', 'Top.md', '.md', 'md',
      'md.md', 'nope', 'dir/', '/', 'x/nope', ' Top ']
    const resolve = makeNoteResolver(notes)
    for (const target of targets) expect(resolve(target), JSON.stringify(target)).toEqual(resolveNoteLink(target, notes))
  })
})
