import { describe, expect, it } from 'vitest'
import { graphFilePath, graphName, timeStamp } from '../views/graph/names.js'

describe('graph names', () => {
  it.each([
    ['Plan', 'graphs/Plan.graph'],
    ['Q3/Plan', 'graphs/Q3-Plan.graph'],
    ['  Map. ', 'graphs/Map.graph'],
  ])('a new graph named %j is wanted at %j', (typed, path) => {
    expect(graphFilePath(typed)).toBe(path)
  })

  it('time stamps are local YYYYMMDD-HHMM', () => {
    expect(timeStamp(new Date(2026, 0, 5, 7, 3))).toBe('20260105-0703')
    expect(timeStamp(new Date(2026, 11, 31, 23, 59))).toBe('20261231-2359')
  })

  it.each([
    ['graphs/Plan.graph', 'Plan'],
    ['deep/x/Map.GRAPH', 'Map'],
    ['a.graph.graph', 'a.graph'],
  ])('%j shows as %j', (path, name) => {
    expect(graphName(path)).toBe(name)
  })
})
