import { describe, expect, it } from 'vitest'
import { freeGraphPath, graphName, timeStamp } from '../views/graph/names.js'

describe('graph names', () => {
  it('the same name three times gives Plan, Plan 2 and Plan 3', async () => {
    const files = new Set()
    const asked = []
    const exists = async (path) => {
      asked.push(path)
      return files.has(path)
    }
    for (let i = 0; i < 3; i++) files.add(await freeGraphPath('Plan', exists))
    expect([...files]).toEqual(['graphs/Plan.graph', 'graphs/Plan 2.graph', 'graphs/Plan 3.graph'])
    expect(asked.slice(-3)).toEqual(['graphs/Plan.graph', 'graphs/Plan 2.graph', 'graphs/Plan 3.graph'])
  })

  it('stops at 199 and gives null when every name is taken', async () => {
    const taken = (limit) => async (path) => {
      const m = / (\d+)\.graph$/.exec(path)
      return (m ? Number(m[1]) : 1) <= limit
    }
    expect(await freeGraphPath('Plan', taken(198))).toBe('graphs/Plan 199.graph')
    let asked = 0
    expect(await freeGraphPath('Plan', async () => (++asked, true))).toBeNull()
    expect(asked).toBe(199)
  })

  it('the sanitised name is the one tried', async () => {
    expect(await freeGraphPath('Q3/Plan', async () => false)).toBe('graphs/Q3-Plan.graph')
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
