// The two completion sources of the editor: note titles and aliases after "[[", tags after "#".
// The first source that answers wins.

const LINK_TEXT = /^[^[\]]*$/
const TAG_TEXT = /^#[\p{L}\p{N}_/-]*$/u
const TAG_BEFORE = /#[\p{L}\p{N}_/-]+$/u

// Where the note name being typed begins: right after the last "[[" before pos on its line, when
// nothing typed since holds a bracket; otherwise null. Not only right after the "[[": the editor
// asks once the typing pauses, and at typing speed a few letters are in by then.
export function linkNameStart(state, pos) {
  const line = state.doc.lineAt(pos)
  const before = state.sliceDoc(line.from, pos)
  const open = before.lastIndexOf('[[')
  if (open < 0) return null
  const from = open + 2
  return LINK_TEXT.test(before.slice(from)) ? line.from + from : null
}

// suggestions(): [{label, path}] (each note's title, then its aliases).
export function noteNameSource(suggestions) {
  return (context) => {
    const from = linkNameStart(context.state, context.pos)
    if (from === null) return null
    return {
      from,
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
