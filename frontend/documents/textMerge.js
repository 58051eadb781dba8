// Three-way merge of a text file, line by line: the text both sides started from (base), the file's
// text as another program left it (theirs) and the user's text (mine). Lines changed on one side
// only are taken from that side; where both sides changed the same lines differently the merge
// fails and nothing is guessed.
import { diffIndices } from 'node-diff3'

// The changes from the base's lines to a side's as hunks: base lines [oStart, oStart + oLength)
// became the side's lines [start, start + length). The lines the two share at their start and end
// are set aside before the library's longest-common-subsequence search, which slows down with
// every pair of equal lines (blank ones above all): on a note of 5,000 lines it took about 12 s for
// one merge, where an outside writer and the user change a few lines each.
function hunksOf(base, side) {
  const shorter = Math.min(base.length, side.length)
  let head = 0
  while (head < shorter && base[head] === side[head]) head++
  let tail = 0
  while (tail < shorter - head && base[base.length - 1 - tail] === side[side.length - 1 - tail]) tail++
  const changes = diffIndices(base.slice(head, base.length - tail), side.slice(head, side.length - tail))
  return changes.map(({ buffer1, buffer2 }) => ({
    side,
    oStart: buffer1[0] + head,
    oLength: buffer1[1],
    start: buffer2[0] + head,
    length: buffer2[1],
  }))
}

// What a side holds in place of base lines [from, to), given its hunks inside that range (in order).
function sideLines(base, side, hunks, from, to) {
  if (hunks.length === 0) return base.slice(from, to)
  const first = hunks[0]
  const last = hunks.at(-1)
  return side.slice(first.start - (first.oStart - from), last.start + last.length + (to - last.oStart - last.oLength))
}

const sameLines = (x, y) => x.length === y.length && x.every((line, i) => line === y[i])

// Returns { text } with the merged text, or { conflict: true } when the sides overlap.
export function mergeLines(base, theirs, mine) {
  if (theirs === mine) return { text: mine }
  if (base === theirs) return { text: mine }
  if (base === mine) return { text: theirs }
  const o = base.split('\n')
  const a = mine.split('\n')
  const b = theirs.split('\n')
  const hunks = [...hunksOf(o, a), ...hunksOf(o, b)].sort((x, y) => x.oStart - y.oStart)
  const lines = []
  let taken = 0
  for (let i = 0; i < hunks.length; ) {
    // One region: the hunks of either side that overlap or touch in the base.
    const from = hunks[i].oStart
    let to = from + hunks[i].oLength
    let j = i + 1
    for (; j < hunks.length && hunks[j].oStart <= to; j++) to = Math.max(to, hunks[j].oStart + hunks[j].oLength)
    const region = hunks.slice(i, j)
    const mineLines = sideLines(o, a, region.filter((h) => h.side === a), from, to)
    const theirLines = sideLines(o, b, region.filter((h) => h.side === b), from, to)
    const oneSide = region.every((h) => h.side === region[0].side)
    // Both sides changed these lines: only the same change on both merges.
    if (!oneSide && !sameLines(mineLines, theirLines)) return { conflict: true }
    for (let k = taken; k < from; k++) lines.push(o[k])
    for (const line of region[0].side === a ? mineLines : theirLines) lines.push(line)
    taken = to
    i = j
  }
  for (let k = taken; k < o.length; k++) lines.push(o[k])
  return { text: lines.join('\n') }
}
