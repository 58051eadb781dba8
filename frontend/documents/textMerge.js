// Three-way merge of a text file, line by line: the text both sides started from (base), the file's
// text as another program left it (theirs) and the user's text (mine). Lines changed on one side
// only are taken from that side; where both sides changed the same lines differently the merge
// fails and nothing is guessed.
import { diff3Merge } from 'node-diff3'

// Returns { text } with the merged text, or { conflict: true } when the sides overlap.
export function mergeLines(base, theirs, mine) {
  if (theirs === mine) return { text: mine }
  if (base === theirs) return { text: mine }
  if (base === mine) return { text: theirs }
  const regions = diff3Merge(mine.split('\n'), base.split('\n'), theirs.split('\n'), {
    excludeFalseConflicts: true,
  })
  const lines = []
  for (const region of regions) {
    if (region.conflict) return { conflict: true }
    for (const line of region.ok) lines.push(line)
  }
  return { text: lines.join('\n') }
}
