// The search palette's logic without the page: the query, the two tabs, the
// 150 ms wait after the last key, the selected row and the results. The
// component keeps `state` reactive and calls the methods from its events.
import { latestOnly } from './latest.js'

export const SEARCH_DELAY = 150

export function paletteState(mode = 'file') {
  return { mode, query: '', selected: 0, answered: false, results: { file: [], content: [] } }
}

// search(mode, query) returns a promise of the hits; schedule/cancel default to the page's timers.
export function createPaletteSearch(state, search, { delay = SEARCH_DELAY, onError = () => {} } = {}) {
  const latest = latestOnly()
  let timer = null

  const list = () => state.results[state.mode]

  function clearResults() {
    state.results = { file: [], content: [] }
    state.answered = false
  }

  function stopTimer() {
    clearTimeout(timer)
    timer = null
  }

  async function run() {
    timer = null
    state.selected = 0
    const { mode, query } = state
    if (query.trim() === '') {
      latest.invalidate()
      clearResults()
      return
    }
    let answer
    try {
      answer = await latest.track(search(mode, query))
    } catch (error) {
      onError(error)
      return
    }
    // Only the answer to the latest search, asked for the tab still shown, is taken.
    if (!answer.current || state.mode !== mode) return
    state.results = { ...state.results, [mode]: answer.value }
    state.answered = true
  }

  return {
    list,
    open(mode) {
      stopTimer()
      latest.invalidate()
      state.mode = mode === 'content' ? 'content' : 'file'
      state.query = ''
      state.selected = 0
      clearResults()
    },
    setMode(mode) {
      if (mode === state.mode) return
      stopTimer()
      latest.invalidate()
      state.mode = mode
      state.query = ''
      clearResults()
    },
    setQuery(query) {
      state.query = query
      // An answer still on its way belongs to a query the user has moved past.
      latest.invalidate()
      stopTimer()
      timer = setTimeout(run, delay)
    },
    move(step) {
      const n = list().length
      if (n === 0) return
      state.selected = (((state.selected + step) % n) + n) % n
    },
    current() {
      return list()[state.selected] ?? null
    },
    close() {
      stopTimer()
      latest.invalidate()
    },
  }
}

// Where opening a hit goes: the note, and for a content hit the 0-based line.
export function hitTarget(mode, hit) {
  if (mode === 'content') return { path: hit.path, jump: { line: hit.line_no - 1 } }
  return { path: hit.path, jump: null }
}
