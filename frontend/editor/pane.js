// The editor pane's pure rules: the note's displayed name, the cite menu's rows, the divider.

// The last path segment without a trailing ".md" (any case); "" when nothing is left.
export function noteName(path) {
  const last = path.split('/').pop() ?? ''
  return last.replace(/\.md$/i, '')
}

export const CITE_LIMIT = 50

// The cite menu's rows: the suggestions whose label or path contains the trimmed query, ignoring
// case (all of them for a blank query), at most 50.
export function citeRows(suggestions, query) {
  const q = query.trim().toLowerCase()
  const rows = []
  for (const row of suggestions) {
    if (rows.length >= CITE_LIMIT) break
    if (q === '' || row.label.toLowerCase().includes(q) || row.path.toLowerCase().includes(q)) rows.push(row)
  }
  return rows
}

export const DIVIDER_MIN = 20
export const DIVIDER_MAX = 80
export const DIVIDER_DEFAULT = 50

// The divider's percentage for a pointer at clientX over a body spanning left..left + width.
export function dividerPercent(clientX, left, width) {
  if (!(width > 0)) return DIVIDER_DEFAULT
  const pct = ((clientX - left) / width) * 100
  return Math.min(DIVIDER_MAX, Math.max(DIVIDER_MIN, pct))
}

// The tag typed in the tag menu: trimmed, one leading "#" removed.
export function typedTag(text) {
  return text.trim().replace(/^#/, '')
}

// The toolbar in its order; null marks a separator. text is a dictionary key unless literal.
export const TOOLBAR = [
  { key: 'h1', literal: 'H1', tip: 'ed.fH1' },
  { key: 'h2', literal: 'H2', tip: 'ed.fH2' },
  { key: 'h3', literal: 'H3', tip: 'ed.fH3' },
  null,
  { key: 'bold', text: 'ed.fBold', tipLiteral: 'Ctrl+B' },
  { key: 'italic', text: 'ed.fItalic', tipLiteral: 'Ctrl+I' },
  { key: 'mark', text: 'ed.fMark', tipLiteral: '==' },
  { key: 'icode', text: 'ed.fCode', tipLiteral: '`' },
  { key: 'strike', text: 'ed.fStrike', tipLiteral: '~~' },
  null,
  { key: 'link', text: 'ed.fLink' },
  { key: 'wikilink', text: 'ed.fWiki', tipLiteral: '[[ ]]' },
  { key: 'image', text: 'ed.fImage' },
  null,
  { key: 'ul', text: 'ed.fList' },
  { key: 'ol', text: 'ed.fOl' },
  { key: 'task', text: 'ed.fTask' },
  { key: 'taskdone', text: 'ed.fTaskDone' },
  { key: 'quote', text: 'ed.fQuote' },
  null,
  { key: 'indent', text: 'ed.fIndent' },
  { key: 'outdent', text: 'ed.fOutdent' },
  { key: 'table', text: 'ed.fTable' },
  { key: 'hr', text: 'ed.fHr' },
  { key: 'clearfmt', text: 'ed.fClear' },
]
