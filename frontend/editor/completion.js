// The two completion sources of the editor: note titles and aliases after "[[", tags after "#".
// The first source that answers wins.

const LINK_TEXT = /^[^[\]]*$/
const TAG_TEXT = /^#[\p{L}\p{N}_/-]*$/u
const TAG_BEFORE = /#[\p{L}\p{N}_/-]+$/u

// suggestions(): [{label, path}] (each note's title, then its aliases).
export function noteNameSource(suggestions) {
  return (context) => {
    const pos = context.pos
    if (pos < 2 || context.state.sliceDoc(pos - 2, pos) !== '[[') return null
    return {
      from: pos,
      options: suggestions().map(({ label, path }) => ({ label, detail: path, apply: label + ']]' })),
      validFor: LINK_TEXT,
    }
  }
}

// tags(): [{tag, count}]; countText(n): the detail shown beside each tag.
export function tagSource(tags, countText) {
  return (context) => {
    const before = context.matchBefore(TAG_BEFORE)
    if (!before) return null
    return {
      from: before.from,
      options: tags().map(({ tag, count }) => ({ label: '#' + tag, detail: countText(count) })),
      validFor: TAG_TEXT,
    }
  }
}

export function firstAnswering(...sources) {
  return (context) => {
    for (const source of sources) {
      const result = source(context)
      if (result) return result
    }
    return null
  }
}
