// Three-way merge of a text file, line by line: the text both sides started from (base), the file's
// text as another program left it (theirs) and the user's text (mine). Each side's changes against
// the base are found by a Myers O(ND) diff, whose cost grows with the number of changed lines, not
// with the pairs of equal lines (a long note's blank lines all match one another).
//
// The rules, so that a conflict is the last resort:
// - lines changed on one side only are taken from that side;
// - changes that touch without overlapping both apply: one side changed lines, the other changed
//   or inserted lines right before or after them;
// - both sides inserted lines at the same place and changed nothing there: both are kept, the
//   file's lines first, then the user's;
// - the same change on both sides is taken once;
// - a text without a final line break that both sides only added to at its end: the user's text,
//   then the file's (an appender's line joined to the user's last line is not taken for a clash);
// - only where both sides changed or removed the same base lines differently (or one side inserted
//   lines between base lines the other changed) does the merge fail, and nothing is guessed.
import diffSequences from '@jest/diff-sequences'

// The changes from the base's lines to a side's as hunks, in order: base lines [oStart, oEnd)
// became the side's lines [start, end). Two hunks of one side always have an unchanged base line
// between them. The lines the two share at their start and end are set aside first: an outside
// writer and a typist mostly change a few lines of a long note, and the diff then sees only the
// span between the first and the last change.
function hunksOf(base, side) {
  const shorter = Math.min(base.length, side.length)
  let head = 0
  while (head < shorter && base[head] === side[head]) head++
  let tail = 0
  while (tail < shorter - head && base[base.length - 1 - tail] === side[side.length - 1 - tail]) tail++
  const baseEnd = base.length - tail
  const sideEnd = side.length - tail
  const hunks = []
  let o = head
  let s = head
  const gapTo = (oNext, sNext) => {
    if (oNext > o || sNext > s) hunks.push({ oStart: o, oEnd: oNext, start: s, end: sNext })
  }
  diffSequences(
    baseEnd - head,
    sideEnd - head,
    (i, j) => base[head + i] === side[head + j],
    (count, i, j) => {
      gapTo(head + i, head + j)
      o = head + i + count
      s = head + j + count
    },
  )
  gapTo(baseEnd, sideEnd)
  return hunks
}

// A run of lines [from, to) of one of the three texts. The merged text is made of such runs cut
// out of the texts whole, not of their lines joined one by one again: on a long note with a few
// changes that is a few hundred pieces instead of tens of thousands of lines.
function run(side, from, to) {
  return { side, from, to }
}

// What a side holds in place of base lines [from, to), given its hunks inside that range (in order).
function sideRun(base, side, hunks, from, to) {
  if (hunks.length === 0) return run(base, from, to)
  const first = hunks[0]
  const last = hunks.at(-1)
  return run(side, first.start - (first.oStart - from), last.end + (to - last.oEnd))
}

const sameRuns = (x, y) => {
  if (x.to - x.from !== y.to - y.from) return false
  for (let k = 0; k < x.to - x.from; k++) if (x.side.lines[x.from + k] !== y.side.lines[y.from + k]) return false
  return true
}

// A text's lines and where each starts in it.
function sideOf(text) {
  const lines = text.split('\n')
  const starts = new Int32Array(lines.length + 1)
  for (let k = 0, at = 0; k <= lines.length; k++) {
    starts[k] = at
    if (k < lines.length) at += lines[k].length + 1
  }
  return { text, lines, starts }
}

// The run's lines as one piece of text (without the line break after its last line), or null.
const pieceOf = ({ side, from, to }) => (from < to ? side.text.slice(side.starts[from], side.starts[to] - 1) : null)

// Whether a hunk shares base lines with the region [from, to): a non-empty hunk overlaps it when
// their ranges share a line; an insertion only when it falls strictly between the region's lines.
// A hunk that only touches the region's start or end stays apart from it.
function overlaps(hunk, from, to) {
  if (from === to) return hunk.oStart === from && hunk.oEnd === from
  if (hunk.oStart === hunk.oEnd) return hunk.oStart > from && hunk.oStart < to
  return hunk.oStart < to && hunk.oEnd > from
}

// Whether a region is the base's last line, not empty (the text has no final line break), and each
// side's text there starts with that whole line: both only added text after the base's end.
function bothAppendedToLastLine(base, from, to, theirPiece, minePiece) {
  if (from !== base.length - 1 || to !== base.length || base[from] === '') return false
  const last = base[from]
  return theirPiece !== null && minePiece !== null && theirPiece.startsWith(last) && minePiece.startsWith(last)
}

// Returns { text } with the merged text, or { conflict: true } when the sides overlap. Each merge
// leaves its time on the page's thread as the measure "kvl-merge". With { changes: true } a merged
// result also carries `changes`: the merged text as changes of mine, as textChanges gives them
// ([{ from, to, insert }] in mine's offsets, in order), found from the merge's own regions, so that
// an editor holding mine need not line the two long texts up again to take the merge.
export function mergeLines(base, theirs, mine, { changes = false } = {}) {
  const start = performance.now()
  const result = merge(base, theirs, mine, changes)
  performance.measure('kvl-merge', { start, end: performance.now() })
  return result
}

// The change of mine's text that puts text (a piece of lines, or null for none) in place of its
// lines [from, to), with the characters both share at its start and end left out, as textChanges
// does; null when nothing changes.
function lineChange(A, from, to, text) {
  const count = A.lines.length
  let start
  let end
  let insert
  if (text === null && from === to) return null
  if (text === null) {
    if (to < count) [start, end, insert] = [A.starts[from], A.starts[to], '']
    else if (from > 0) [start, end, insert] = [A.starts[from] - 1, A.text.length, '']
    else [start, end, insert] = [0, A.text.length, '']
  } else if (from === to) {
    if (from < count) [start, end, insert] = [A.starts[from], A.starts[from], text + '\n']
    else [start, end, insert] = [A.text.length, A.text.length, '\n' + text]
  } else [start, end, insert] = [A.starts[from], A.starts[to] - 1, text]
  let head = 0
  while (start + head < end && head < insert.length && A.text.charCodeAt(start + head) === insert.charCodeAt(head)) head++
  let tail = 0
  while (
    start + head < end - tail &&
    head < insert.length - tail &&
    A.text.charCodeAt(end - 1 - tail) === insert.charCodeAt(insert.length - 1 - tail)
  )
    tail++
  if (start + head === end - tail && head === insert.length - tail) return null
  return { from: start + head, to: end - tail, insert: insert.slice(head, insert.length - tail) }
}

function merge(base, theirs, mine, wantChanges) {
  if (theirs === mine || base === theirs) return wantChanges ? { text: mine, changes: [] } : { text: mine }
  if (base === mine) return wantChanges ? { text: theirs, changes: textChanges(mine, theirs) } : { text: theirs }
  const O = sideOf(base)
  const A = sideOf(mine)
  const B = sideOf(theirs)
  const o = O.lines
  // By base position; at one position an insertion comes before a change that starts there, and
  // the file's insertion before the user's.
  const hunks = [
    ...hunksOf(o, B.lines).map((h) => ({ ...h, side: B })),
    ...hunksOf(o, A.lines).map((h) => ({ ...h, side: A })),
  ].sort((x, y) => x.oStart - y.oStart || (x.oEnd - x.oStart) - (y.oEnd - y.oStart) || (x.side === B ? -1 : 1))
  const pieces = []
  const take = (piece) => {
    if (piece !== null) pieces.push(piece)
  }
  // With wantChanges: the regions where the merged text is not mine's, as changes of mine. shift is
  // how many lines mine's own changes before the region added (so base line k is mine's k + shift
  // where neither side changed it).
  const changes = wantChanges ? [] : null
  let shift = 0
  let taken = 0
  for (let i = 0; i < hunks.length; ) {
    // One region: the hunks of either side that overlap one another in the base.
    const from = hunks[i].oStart
    let to = hunks[i].oEnd
    let j = i + 1
    for (; j < hunks.length && overlaps(hunks[j], from, to); j++) to = Math.max(to, hunks[j].oEnd)
    const region = hunks.slice(i, j)
    take(pieceOf(run(O, taken, from)))
    const regionStart = pieces.length
    const mineFrom = from + shift
    for (const h of region) if (h.side === A) shift += h.end - h.start - (h.oEnd - h.oStart)
    let mineOnly = region.every((h) => h.side === A)
    if (region.every((h) => h.side === region[0].side)) {
      take(pieceOf(sideRun(O, region[0].side, region, from, to)))
    } else {
      const theirRun = sideRun(O, B, region.filter((h) => h.side === B), from, to)
      const mineRun = sideRun(O, A, region.filter((h) => h.side === A), from, to)
      if (sameRuns(mineRun, theirRun)) {
        take(pieceOf(mineRun))
        mineOnly = true
      }
      // Both inserted here and neither changed a base line: the file's lines, then the user's.
      else if (from === to) {
        take(pieceOf(theirRun))
        take(pieceOf(mineRun))
      } else {
        const [theirPiece, minePiece] = [pieceOf(theirRun), pieceOf(mineRun)]
        if (!bothAppendedToLastLine(o, from, to, theirPiece, minePiece)) return { conflict: true }
        // The text ended without a line break and both sides wrote after its end. A program that
        // appends lines to such a file joins its first line to the last one, where the user is
        // typing: the user's text goes on its line first, then the file's, so that a word typed
        // across a write of the note is not cut in two by the lines appended meanwhile.
        const last = o[from]
        take(last + minePiece.slice(last.length) + theirPiece.slice(last.length))
      }
    }
    if (changes && !mineOnly) {
      const made = pieces.length > regionStart ? pieces.slice(regionStart).join('\n') : null
      const change = lineChange(A, mineFrom, to + shift, made)
      if (change) changes.push(change)
    }
    taken = to
    i = j
  }
  take(pieceOf(run(O, taken, o.length)))
  const text = pieces.join('\n')
  return changes ? { text, changes } : { text }
}

// The changes that turn text before into text after, for an editor to apply in place of one
// replacement of everything between their first and last difference (which, for two changes at
// the top and the end of a long note, is the whole note): [{ from, to, insert }] in before's
// offsets, in order. Lines are lined up as the merge does; within each changed run of lines only
// the characters between the run's common start and end are replaced, so a cursor at the end of
// a line that only gained text after it stays where it was.
export function textChanges(before, after) {
  if (before === after) return []
  const X = sideOf(before)
  const Y = sideOf(after)
  const changes = []
  for (const { oStart, oEnd, start, end } of hunksOf(X.lines, Y.lines)) {
    let from
    let to
    let insertFrom
    let insertTo
    if (oEnd < X.lines.length) {
      // The run ends before a common line: both ranges take the line break after the run.
      ;[from, to, insertFrom, insertTo] = [X.starts[oStart], X.starts[oEnd], Y.starts[start], Y.starts[end]]
    } else if (oStart > 0) {
      // The run reaches the end of both texts: both take the line break before it instead.
      ;[from, to, insertFrom, insertTo] = [X.starts[oStart] - 1, before.length, Y.starts[start] - 1, after.length]
    } else [from, to, insertFrom, insertTo] = [0, before.length, 0, after.length]
    while (from < to && insertFrom < insertTo && before.charCodeAt(from) === after.charCodeAt(insertFrom)) {
      from++
      insertFrom++
    }
    while (from < to && insertFrom < insertTo && before.charCodeAt(to - 1) === after.charCodeAt(insertTo - 1)) {
      to--
      insertTo--
    }
    changes.push({ from, to, insert: after.slice(insertFrom, insertTo) })
  }
  return changes
}
