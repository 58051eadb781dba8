// The automatic graph of a vault: one node per note, one edge per wiki link that resolves to another
// note, and optionally a grey node per link target that names no note. Computed from the note index
// alone; nothing of it is stored.

// A resolver with the results of the renderer's resolveNoteLink over one note list, answered from
// maps built once, so that resolving every link of a large vault costs a lookup per link instead of
// a pass over all notes. Order rules: "first" is the first note in list order.
export function makeNoteResolver(notes) {
  const byPath = new Map() // lower-cased path -> index of its first note
  const byTitle = new Map() // lower-cased title -> { first, count }
  const byAlias = new Map() // lower-cased alias -> { first, count } (each note counted once)
  notes.forEach((note, index) => {
    const path = String(note.path).toLowerCase()
    if (!byPath.has(path)) byPath.set(path, index)
    const title = String(note.title ?? '').toLowerCase()
    const entry = byTitle.get(title)
    if (entry) entry.count++
    else byTitle.set(title, { first: index, count: 1 })
    const seen = new Set()
    for (const alias of note.aliases ?? []) {
      const key = String(alias).toLowerCase()
      if (seen.has(key)) continue
      seen.add(key)
      const hit = byAlias.get(key)
      if (hit) hit.count++
      else byAlias.set(key, { first: index, count: 1 })
    }
  })
  const cache = new Map()
  const none = Object.freeze({ path: null, ambiguous: false })

  function lookup(target) {
    const wanted = String(target).trim().replace(/\\/g, '/').toLowerCase()
    if (wanted === '') return none
    if (wanted.includes('/')) {
      const exact = byPath.get(wanted)
      const withMd = byPath.get(wanted + '.md')
      const index = exact === undefined ? withMd : withMd === undefined ? exact : Math.min(exact, withMd)
      if (index !== undefined) return { path: notes[index].path, ambiguous: false }
    }
    const title = wanted.endsWith('.md') ? wanted.slice(0, -3) : wanted
    const byT = byTitle.get(title)
    if (byT) return { path: notes[byT.first].path, ambiguous: byT.count > 1 }
    const byA = byAlias.get(wanted)
    if (byA) return { path: notes[byA.first].path, ambiguous: byA.count > 1 }
    return none
  }

  return (target) => {
    let result = cache.get(target)
    if (result === undefined) {
      result = lookup(target)
      cache.set(target, result)
    }
    return result
  }
}

// Nodes {id, title, unresolved, degree} and edges {source, target} of what is drawn.
export function buildAutoGraph(notes, { showOrphans = true, showUnresolved = true } = {}) {
  const resolve = makeNoteResolver(notes)
  const nodes = notes.map((note) => ({ id: note.path, title: note.title, unresolved: false, degree: 0 }))
  const byId = new Map(nodes.map((node) => [node.id, node]))
  const edges = []
  for (const note of notes) {
    for (const link of note.links ?? []) {
      const target = link?.target
      if (typeof target !== 'string' || target === '') continue
      const { path } = resolve(target)
      if (path !== null) {
        if (path !== note.path) edges.push({ source: note.path, target: path })
      } else if (showUnresolved) {
        const id = '?' + target
        if (!byId.has(id)) {
          const node = { id, title: target, unresolved: true, degree: 0 }
          byId.set(id, node)
          nodes.push(node)
        }
        edges.push({ source: note.path, target: id })
      }
    }
  }
  for (const edge of edges) {
    byId.get(edge.source).degree++
    byId.get(edge.target).degree++
  }
  const drawn = showOrphans ? nodes : nodes.filter((node) => node.degree > 0 || node.unresolved)
  return { nodes: drawn, edges }
}
