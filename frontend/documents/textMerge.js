// Three-way merge of a text file, line by line: the text both sides started from (base), the file's
// text as another program left it (theirs) and the user's text (mine). Each side's changes against
// the base are found by a Myers O(ND) diff, whose cost grows with the number of changed lines, not
// with the pairs of equal lines (a long note's blank lines all match one another); on long spans
// only between the lines that occur once in both texts, which are lined up first.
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

// Above this many lines left after the shared start and end, a side's lines are first lined up
// with the base's by the lines that occur once in each (in order), and only the spans between two
// such lines go to the diff: the diff's cost grows with the lines times the changes, which for a
// 40,000-line note changed in 100 places is millions of line comparisons.
const ANCHORED_FROM = 64

// Reports the lines base[bFrom, bTo) and side[sFrom, sTo) have in common, in order, as runs
// found(count, baseIndex, sideIndex). The runs at the start and the end are taken first: an outside
// writer and a typist mostly change a few lines of a long note.
function matchLines(base, side, bFrom, bTo, sFrom, sTo, found, anchored) {
  let head = 0
  while (bFrom + head < bTo && sFrom + head < sTo && base[bFrom + head] === side[sFrom + head]) head++
  let tail = 0
  while (bTo - tail > bFrom + head && sTo - tail > sFrom + head && base[bTo - 1 - tail] === side[sTo - 1 - tail]) tail++
  if (head > 0) found(head, bFrom, sFrom)
  const [b0, b1, s0, s1] = [bFrom + head, bTo - tail, sFrom + head, sTo - tail]
  if (b0 < b1 && s0 < s1) {
    const anchors = anchored && Math.max(b1 - b0, s1 - s0) > ANCHORED_FROM ? uniqueAnchors(base, side, b0, b1, s0, s1) : []
    if (anchors.length === 0) {
      diffSequences(
        b1 - b0,
        s1 - s0,
        (i, j) => base[b0 + i] === side[s0 + j],
        (count, i, j) => found(count, b0 + i, s0 + j),
      )
    } else {
      let [b, s] = [b0, s0]
      for (let k = 0; k < anchors.length; k += 2) {
        matchLines(base, side, b, anchors[k], s, anchors[k + 1], found, false)
        found(1, anchors[k], anchors[k + 1])
        ;[b, s] = [anchors[k] + 1, anchors[k + 1] + 1]
      }
      matchLines(base, side, b, b1, s, s1, found, false)
    }
  }
  if (tail > 0) found(tail, b1, s1)
}

// The lines found once in base[b0, b1) and once in side[s0, s1), as pairs of indexes
// [baseIndex, sideIndex, ...], the longest chain of them in the same order in both.
function uniqueAnchors(base, side, b0, b1, s0, s1) {
  const once = (lines, from, to) => {
    const at = new Map()
    for (let k = from; k < to; k++) at.set(lines[k], at.has(lines[k]) ? -1 : k)
    return at
  }
  const inBase = once(base, b0, b1)
  const inSide = once(side, s0, s1)
  const pairs = []
  for (let j = s0; j < s1; j++) {
    if (inSide.get(side[j]) !== j) continue
    const i = inBase.get(side[j])
    if (i !== undefined && i >= 0) pairs.push(i, j)
  }
  // The longest run of pairs rising in the base as well (patience sorting): ends[n] is the pair
  // ending the best chain of n + 1 pairs so far, before[p] the pair before p in its chain.
  const count = pairs.length / 2
  const ends = []
  const before = new Int32Array(count)
  for (let p = 0; p < count; p++) {
    let [lo, hi] = [0, ends.length]
    while (lo < hi) {
      const mid = (lo + hi) >> 1
      if (pairs[2 * ends[mid]] < pairs[2 * p]) lo = mid + 1
      else hi = mid
    }
    before[p] = lo > 0 ? ends[lo - 1] : -1
    ends[lo] = p
  }
  const chain = []
  for (let p = ends.length > 0 ? ends.at(-1) : -1; p >= 0; p = before[p]) chain.push(pairs[2 * p + 1], pairs[2 * p])
  return chain.reverse()
}

// The changes from the base's lines to a side's as hunks, in order: base lines [oStart, oEnd)
// became the side's lines [start, end). Two hunks of one side always have an unchanged base line
// between them.
function hunksOf(base, side) {
  const hunks = []
  let o = 0
  let s = 0
  const gapTo = (oNext, sNext) => {
    if (oNext > o || sNext > s) hunks.push({ oStart: o, oEnd: oNext, start: s, end: sNext })
  }
  matchLines(base, side, 0, base.length, 0, side.length, (count, i, j) => {
    gapTo(i, j)
    o = i + count
    s = j + count
  }, true)
  gapTo(base.length, side.length)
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
// leaves its time on the page's thread as the measure "kvl-merge".
export function mergeLines(base, theirs, mine) {
  const start = performance.now()
  const result = merge(base, theirs, mine)
  performance.measure('kvl-merge', { start, end: performance.now() })
  return result
}

function merge(base, theirs, mine) {
  if (theirs === mine) return { text: mine }
  if (base === theirs) return { text: mine }
  if (base === mine) return { text: theirs }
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
  let taken = 0
  for (let i = 0; i < hunks.length; ) {
    // One region: the hunks of either side that overlap one another in the base.
    const from = hunks[i].oStart
    let to = hunks[i].oEnd
    let j = i + 1
    for (; j < hunks.length && overlaps(hunks[j], from, to); j++) to = Math.max(to, hunks[j].oEnd)
    const region = hunks.slice(i, j)
    take(pieceOf(run(O, taken, from)))
    if (region.every((h) => h.side === region[0].side)) {
      take(pieceOf(sideRun(O, region[0].side, region, from, to)))
    } else {
      const theirRun = sideRun(O, B, region.filter((h) => h.side === B), from, to)
      const mineRun = sideRun(O, A, region.filter((h) => h.side === A), from, to)
      if (sameRuns(mineRun, theirRun)) take(pieceOf(mineRun))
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
    taken = to
    i = j
  }
  take(pieceOf(run(O, taken, o.length)))
  return { text: pieces.join('\n') }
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
