// The editor's formatting commands as pure functions over an EditorState. Each command answers one
// transaction for the main selection (or null for an unknown key); the caller dispatches it.
// `tr` turns a dictionary key into the interface text (placeholders and the table block).

export const FORMAT_KEYS = [
  'h1', 'h2', 'h3', 'bold', 'italic', 'strike', 'icode', 'mark', 'link', 'wikilink', 'image',
  'ul', 'ol', 'task', 'quote', 'table', 'hr', 'taskdone', 'indent', 'outdent', 'clearfmt',
]

// The lines from the one holding the selection's start to the one holding its end.
function selectedLines(state) {
  const { from, to } = state.selection.main
  const first = state.doc.lineAt(from).number
  const last = state.doc.lineAt(to).number
  const lines = []
  for (let n = first; n <= last; n++) lines.push(state.doc.line(n))
  return lines
}

function heading(state, level) {
  const prefix = '#'.repeat(level) + ' '
  const changes = selectedLines(state).map((line) => {
    const match = /^#{1,6} /.exec(line.text)
    if (!match) return { from: line.from, insert: prefix }
    const insert = match[0] === prefix ? '' : prefix
    return { from: line.from, to: line.from + match[0].length, insert }
  })
  return { changes }
}

function wrap(state, before, after, placeholder) {
  const { from, to } = state.selection.main
  if (from < to && from >= before.length) {
    const pre = state.sliceDoc(from - before.length, from)
    const post = state.sliceDoc(to, to + after.length)
    if (pre === before && post === after) {
      return {
        changes: [
          { from: from - before.length, to: from },
          { from: to, to: to + after.length },
        ],
        selection: { anchor: from - before.length },
      }
    }
  }
  const text = from < to ? state.sliceDoc(from, to) : placeholder
  const start = from + before.length
  return {
    changes: { from, to, insert: before + text + after },
    selection: { anchor: start, head: start + text.length },
  }
}

// "[" + text + "](" + target + ")", optionally preceded by "!", with the text selected.
function bracketed(state, bang, placeholder, target) {
  const { from, to } = state.selection.main
  const text = from < to ? state.sliceDoc(from, to) : placeholder
  const open = bang ? '![' : '['
  const start = from + open.length
  return {
    changes: { from, to, insert: open + text + '](' + target + ')' },
    selection: { anchor: start, head: start + text.length },
  }
}

function linePrefix(state, prefix) {
  const lines = selectedLines(state)
  const all = lines.every((line) => line.text.startsWith(prefix))
  const changes = all
    ? lines.map((line) => ({ from: line.from, to: line.from + prefix.length }))
    : lines.filter((line) => !line.text.startsWith(prefix)).map((line) => ({ from: line.from, insert: prefix }))
  return { changes }
}

function block(state, text) {
  const { from, to } = state.selection.main
  const atLineStart = state.doc.lineAt(from).from === from
  const insert = atLineStart ? text + '\n' : '\n\n' + text + '\n'
  return { changes: { from, to, insert }, selection: { anchor: from + insert.length } }
}

const TASK_MARK = /^(\s*(?:[-*+]|\d+\.)\s+\[)([ xX])\]/

function taskDone(state) {
  const lines = selectedLines(state)
  const changes = []
  for (const line of lines) {
    const match = TASK_MARK.exec(line.text)
    if (!match) continue
    const at = line.from + match[1].length
    changes.push({ from: at, to: at + 1, insert: match[2] === ' ' ? 'x' : ' ' })
  }
  if (changes.length === 0) return { changes: { from: lines[0].from, insert: '- [x] ' } }
  return { changes }
}

function indent(state) {
  return { changes: selectedLines(state).map((line) => ({ from: line.from, insert: '  ' })) }
}

function outdent(state) {
  const changes = []
  for (const line of selectedLines(state)) {
    if (line.text.startsWith('  ')) changes.push({ from: line.from, to: line.from + 2 })
    else if (line.text.startsWith(' ') || line.text.startsWith('\t')) changes.push({ from: line.from, to: line.from + 1 })
  }
  return { changes }
}

// Inline markers first (the text between them holding none of the marker's characters), then the
// block markers at the start of each line.
const CLEAR_STEPS = [
  [/\*\*([^*]+)\*\*/g, '$1'],
  [/\*([^*]+)\*/g, '$1'],
  [/~~([^~]+)~~/g, '$1'],
  [/==([^=]+)==/g, '$1'],
  [/`([^`]+)`/g, '$1'],
  [/^#{1,6}[ \t]*/gm, ''],
  [/^>[ ]?/gm, ''],
  [/^[ \t]*[-*+][ \t]+(?:\[[ xX]\][ \t]*)?/gm, ''],
  [/^[ \t]*\d+\.[ \t]+/gm, ''],
]

export function clearFormatting(text) {
  return CLEAR_STEPS.reduce((out, [pattern, replacement]) => out.replace(pattern, replacement), text)
}

function clearFmt(state) {
  const { from, to } = state.selection.main
  if (from === to) return { changes: [] }
  const text = clearFormatting(state.sliceDoc(from, to))
  return { changes: { from, to, insert: text }, selection: { anchor: from + text.length } }
}

const COMMANDS = {
  h1: (s) => heading(s, 1),
  h2: (s) => heading(s, 2),
  h3: (s) => heading(s, 3),
  bold: (s, tr) => wrap(s, '**', '**', tr('se.phText')),
  italic: (s, tr) => wrap(s, '*', '*', tr('se.phText')),
  strike: (s, tr) => wrap(s, '~~', '~~', tr('se.phText')),
  icode: (s, tr) => wrap(s, '`', '`', tr('se.phText')),
  mark: (s, tr) => wrap(s, '==', '==', tr('se.phMark')),
  wikilink: (s, tr) => wrap(s, '[[', ']]', tr('se.phNote')),
  link: (s, tr) => bracketed(s, false, tr('se.phLink'), 'https://'),
  image: (s, tr) => bracketed(s, true, tr('se.phAlt'), tr('se.phImg')),
  ul: (s) => linePrefix(s, '- '),
  ol: (s) => linePrefix(s, '1. '),
  task: (s) => linePrefix(s, '- [ ] '),
  quote: (s) => linePrefix(s, '> '),
  table: (s, tr) => block(s, tr('se.table')),
  hr: (s) => block(s, '---'),
  taskdone: taskDone,
  indent,
  outdent,
  clearfmt: clearFmt,
}

// The transaction of one formatting command on the main selection, or null for an unknown key.
export function formatCommand(state, key, tr) {
  const command = Object.hasOwn(COMMANDS, key) ? COMMANDS[key] : null
  return command ? command(state, tr) : null
}
