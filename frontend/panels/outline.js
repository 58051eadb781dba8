// When the outline panel reads the open note again. Reading a long note's headings and drawing
// hundreds of rows on every keystroke, or before the editor of a note just opened has painted,
// would slow the editor; the outline follows shortly after instead.

// After the text changes: once typing has paused this long.
export const OUTLINE_SETTLE_MS = 150

// Whether two outlines list the same headings on the same lines (the rows then stay as they are).
export function sameOutline(a, b) {
  if (a === b) return true
  if (a.length !== b.length) return false
  for (let i = 0; i < a.length; i++) {
    if (a[i].level !== b[i].level || a[i].text !== b[i].text || a[i].line !== b[i].line) return false
  }
  return true
}
