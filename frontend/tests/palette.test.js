import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPaletteSearch, hitTarget, paletteState } from '../panels/paletteSearch.js'

// A search whose answers the test releases by hand, in any order.
function manualSearch() {
  const calls = []
  const search = (mode, query) =>
    new Promise((resolve, reject) => calls.push({ mode, query, resolve, reject }))
  return { calls, search }
}

const hits = (...paths) => paths.map((path) => ({ path, title: path, aliases: [] }))

let state
let backend
let palette
beforeEach(() => {
  vi.useFakeTimers()
  state = paletteState()
  backend = manualSearch()
  palette = createPaletteSearch(state, backend.search)
  palette.open('file')
})
afterEach(() => vi.useRealTimers())

async function answer(call, value) {
  call.resolve(value)
  await vi.runAllTimersAsync()
}

describe('palette search timer', () => {
  it('typing "pla" quickly sends one search with "pla", 150 ms after the last key', async () => {
    for (const q of ['p', 'pl', 'pla']) {
      palette.setQuery(q)
      vi.advanceTimersByTime(100)
    }
    expect(backend.calls).toHaveLength(0)
    vi.advanceTimersByTime(49)
    expect(backend.calls).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(backend.calls.map((c) => [c.mode, c.query])).toEqual([['file', 'pla']])
  })

  it('sends the query as typed, spaces included', () => {
    palette.setQuery('  x ')
    vi.advanceTimersByTime(150)
    expect(backend.calls[0].query).toBe('  x ')
  })

  it('a blank query clears the results and the answered flag without a request', async () => {
    palette.setQuery('a')
    vi.advanceTimersByTime(150)
    await answer(backend.calls[0], hits('a.md'))
    expect(state.answered).toBe(true)
    palette.setQuery('   ')
    vi.advanceTimersByTime(150)
    expect(backend.calls).toHaveLength(1)
    expect(state.answered).toBe(false)
    expect(palette.list()).toEqual([])
  })
})

describe('stale answers are dropped', () => {
  it.each([
    ['the query changed', () => palette.setQuery('ab')],
    ['the query was cleared', () => palette.setQuery('')],
    ['the tab was switched', () => palette.setMode('content')],
    ['the palette closed', () => palette.close()],
    ['the palette reopened', () => palette.open('file')],
  ])('an answer arriving after %s is not shown', async (_, change) => {
    palette.setQuery('a')
    vi.advanceTimersByTime(150)
    change()
    await answer(backend.calls[0], hits('late.md'))
    expect(state.answered).toBe(false)
    expect(state.results.file).toEqual([])
    expect(state.results.content).toEqual([])
  })

  it('an older answer arriving after the newer one does not replace it', async () => {
    palette.setQuery('a')
    vi.advanceTimersByTime(150)
    palette.setQuery('ab')
    vi.advanceTimersByTime(150)
    await answer(backend.calls[1], hits('ab.md'))
    await answer(backend.calls[0], hits('a.md', 'x.md'))
    expect(palette.list()).toEqual(hits('ab.md'))
  })

  it('a failed search keeps the previous results', async () => {
    const errors = []
    palette = createPaletteSearch(state, backend.search, { onError: (e) => errors.push(e) })
    palette.setQuery('a')
    vi.advanceTimersByTime(150)
    await answer(backend.calls[0], hits('a.md'))
    palette.setQuery('ab')
    vi.advanceTimersByTime(150)
    backend.calls[1].reject('boom')
    await vi.runAllTimersAsync()
    expect(errors).toEqual(['boom'])
    expect(palette.list()).toEqual(hits('a.md'))
  })
})

describe('palette keys and tabs', () => {
  async function withHits(n) {
    palette.setQuery('a')
    vi.advanceTimersByTime(150)
    await answer(backend.calls.at(-1), hits(...Array.from({ length: n }, (_, i) => `${i}.md`)))
  }

  it.each([
    [3, 0, [1], 1],
    [3, 2, [1], 0],
    [3, 0, [-1], 2],
    [3, 1, [1, 1, 1], 1],
    [0, 0, [1], 0],
    [0, 0, [-1], 0],
  ])('with %i rows, from row %i moving %j selects row %i', async (n, from, steps, expected) => {
    await withHits(n)
    state.selected = from
    for (const step of steps) palette.move(step)
    expect(state.selected).toBe(expected)
  })

  it('a new answer selects the first row again', async () => {
    await withHits(3)
    palette.move(1)
    palette.setQuery('ab')
    vi.advanceTimersByTime(150)
    expect(state.selected).toBe(0)
  })

  it('opening starts afresh in the asked mode; switching tabs clears the query and results', async () => {
    await withHits(2)
    palette.open('content')
    expect(state).toMatchObject({ mode: 'content', query: '', selected: 0, answered: false })
    palette.setQuery('x')
    vi.advanceTimersByTime(150)
    expect(backend.calls.at(-1).mode).toBe('content')
    await answer(backend.calls.at(-1), [{ path: 'n.md', title: 'n', line_no: 12, text: 'x' }])
    palette.setMode('file')
    expect(state).toMatchObject({ mode: 'file', query: '', answered: false })
    expect(palette.list()).toEqual([])
  })

  it.each([
    ['file', { path: 'a.md', title: 'a', aliases: [] }, { path: 'a.md', jump: null }],
    ['content', { path: 'a.md', title: 'a', line_no: 12, text: 'x' }, { path: 'a.md', jump: { line: 11 } }],
  ])('a %s hit opens %o', (mode, hit, target) => {
    expect(hitTarget(mode, hit)).toEqual(target)
  })
})
