// The three-way line merge of a note: the rules in a table, a randomised comparison with a plain
// reference on small texts, and long notes full of blank lines.
import { describe, expect, it } from 'vitest'
import { mergeLines, textChanges } from '../documents/textMerge.js'

const lines = (n, line) => Array.from({ length: n }, (_, i) => line(i))

// text with changes ([{ from, to, insert }] in order, apart) applied.
function applyChanges(text, changes) {
  let out = ''
  let at = 0
  for (const { from, to, insert } of changes) {
    expect(from).toBeGreaterThanOrEqual(at)
    expect(to).toBeGreaterThanOrEqual(from)
    out += text.slice(at, from) + insert
    at = to
  }
  return out + text.slice(at)
}

describe('mergeLines rules', () => {
  // [what, base, theirs (the file), mine (the user), merged text or null for a conflict]
  it.each([
    ['one side changed', 'a\nb\nc', 'a\nb\nc\nd', 'a\nb\nc', 'a\nb\nc\nd'],
    ['other side changed', 'a\nb\nc', 'a\nb\nc', 'X\nb\nc', 'X\nb\nc'],
    ['both, apart', 'a\nb\nc\nd', 'a\nb\nc\nd\ne', 'X\nb\nc\nd', 'X\nb\nc\nd\ne'],
    ['both, the same change', 'a\nb', 'a\nB', 'a\nB', 'a\nB'],
    ['both removed the same line, each changed another', 'a\nb\nc\nd\ne', 'a\nb\nd\nE', 'A\nb\nd\ne', 'A\nb\nd\nE'],
    ['both inserted the same lines at one place, the file more elsewhere', 'a\nb', 'a\nX\nb\nt', 'a\nX\nb', 'a\nX\nb\nt'],
    ['one side removed lines the other kept', 'a\nb\nc\nd', 'a\nd', 'a\nb\nc\nd\ne', 'a\nd\ne'],
    // Touching without overlapping.
    ['the file changed a line, the user inserted right after it', 'a\nb\nc', 'a\nB\nc', 'a\nb\nnew\nc', 'a\nB\nnew\nc'],
    ['the user changed a line, the file inserted right before it', 'a\nb\nc', 'a\nnew\nb\nc', 'a\nB\nc', 'a\nnew\nB\nc'],
    ['the file changed a line, the user inserted right before it', 'a\nb\nc', 'a\nB\nc', 'a\nnew\nb\nc', 'a\nnew\nB\nc'],
    ['the user removed a line, the file inserted right after it', 'a\nb\nc', 'a\nb\nnew\nc', 'a\nc', 'a\nnew\nc'],
    ['neighbouring lines changed, one on each side', 'a\nb\nc', 'a\nB\nc', 'a\nb\nC', 'a\nB\nC'],
    // Insertions at the same place: the file's lines, then the user's.
    ['both inserted between the same two lines', 'a\nb', 'a\nT\nb', 'a\nM1\nM2\nb', 'a\nT\nM1\nM2\nb'],
    ['both appended at the end', 'a\n', 'a\nfile\n', 'a\nmine\n', 'a\nfile\nmine\n'],
    ['both inserted at the start', 'a', 'T\na', 'M\na', 'T\nM\na'],
    ['typing on the last line while the file gains a line', '# End\n\ntext\n', '# End\n\ntext\noutside 1\n', '# End\n\ntext\n typed', '# End\n\ntext\noutside 1\n typed'],
    // A text without a final line break, added to at its end by both: the user's text goes on its
    // line, then the file's.
    ['the file appended lines to a last line without its break, the user typed there', 'a\nb', 'a\nbfile 1\nfile 2\n', 'a\nb typed', 'a\nb typedfile 1\nfile 2\n'],
    ['the same, the user typed on in the middle of a word', 'a\nwor', 'a\nworfile\n', 'a\nword', 'a\nwordfile\n'],
    ['the same, the user also typed new lines and changed the first', 'a\nz\nb', 'a\nz\nbfile\n', 'A\nz\nb typed\nmore', 'A\nz\nb typed\nmorefile\n'],
    ['the file appended, the user changed inside the last line', 'a\nbc', 'a\nbcfile\n', 'a\nbXc', null],
    ['the file appended, the user removed the last line', 'a\nb', 'a\nbfile\n', 'a', null],
    ['both added to an empty last line', 'a\n', 'a\nx', 'a\ny', null],
    // True overlaps.
    ['the same line changed differently', 'a\nb\nc', 'a\nB1\nc', 'a\nB2\nc', null],
    ['a line removed on one side, changed on the other', 'a\nb\nc', 'a\nc', 'a\nB\nc', null],
    ['lines inserted between lines the other side changed', 'a\nb\nc\nd', 'a\nX\nd', 'a\nb\nY\nc\nd', null],
    ['overlapping removals', 'a\nb\nc\nd', 'a\nd', 'a\nb\ne', null],
    // Scattered changes on both sides, some touching.
    [
      'scattered changes on both sides',
      lines(12, (i) => `l${i}`).join('\n'),
      ['l0', 'L1', 'l2', 'l3', 'l4', 'l5', 'l6', 'l8', 'l9', 'l10', 'l11', 'file end'].join('\n'),
      ['top', 'l0', 'l1', 'l2', 'L3', 'l4', 'l5', 'l6', 'l7', 'typed', 'l8', 'l9', 'L10', 'l11'].join('\n'),
      ['top', 'l0', 'L1', 'l2', 'L3', 'l4', 'l5', 'l6', 'typed', 'l8', 'l9', 'L10', 'l11', 'file end'].join('\n'),
    ],
    ['blank lines everywhere, edits apart', '\n\na\n\n\nb\n\n', '\n\na\n\n\nb\n\nend', 'x\n\na\n\n\nb\n\n', 'x\n\na\n\n\nb\n\nend'],
    // Empty texts.
    ['an empty note, the file gained a line, the user typed', '', 'x\n', 'y', 'x\ny'],
    ['an empty note, both added lines', '', 'x\n', 'y\n', 'x\ny\n'],
    ['an empty note, both typed a first line without its end', '', 'x', 'y', null],
    ['the file emptied, the user edited', 'a\nb', '', 'a\nB', null],
    ['the user emptied the note, the file unchanged', 'a\nb', 'a\nb', '', ''],
    ['the file emptied, the user unchanged', 'a\nb', '', 'a\nb', ''],
    // The final line break.
    ['the file gained a final line break', 'a\nb', 'a\nb\n', 'A\nb', 'A\nb\n'],
    ['the file lost its final line break', 'a\nb\n', 'a\nb', 'A\nb\n', 'A\nb'],
    ['the file lost its final line break, the user typed after it', 'a\nb\n', 'a\nb', 'a\nb\nc', null],
    ['only the user changed the final line break', 'a\nb\n', 'A\nb\n', 'a\nb', 'A\nb'],
  ])('%s', (_, base, theirs, mine, expected) => {
    const result = mergeLines(base, theirs, mine)
    if (expected === null) expect(result).toEqual({ conflict: true })
    else expect(result).toEqual({ text: expected })
    // Asked for as changes of the user's text: the same merge, which those changes make of it.
    const withChanges = mergeLines(base, theirs, mine, { changes: true })
    expect(withChanges.text ?? null).toBe(expected)
    if (expected !== null) expect(applyChanges(mine, withChanges.changes)).toBe(expected)
  })
})

// A plain reference of the same rules: a quadratic longest common subsequence per side, and each
// base line and each place between two base lines looked at one by one. On texts whose lines all
// differ the common lines line up one way only, so both must agree exactly.
function reference(base, theirs, mine) {
  const changesOf = (side) => {
    const n = base.length
    const m = side.length
    const common = Array.from({ length: n + 1 }, () => new Array(m + 1).fill(0))
    for (let i = n - 1; i >= 0; i--)
      for (let j = m - 1; j >= 0; j--)
        common[i][j] = base[i] === side[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1])
    // A hunk: base lines [from, to) replaced by lines; inserted lines always come first, so a
    // hunk's lines belong to the place before its first base line.
    const hunks = []
    let i = 0
    let j = 0
    while (i < n || j < m) {
      if (i < n && j < m && base[i] === side[j]) {
        i++
        j++
        continue
      }
      const hunk = { from: i, to: i, lines: [] }
      while (j < m && (i === n || common[i][j + 1] >= common[i + 1][j]) && !(i < n && base[i] === side[j]))
        hunk.lines.push(side[j++])
      while (i < n && (j === m || common[i + 1][j] > common[i][j + 1])) i++
      hunk.to = i
      hunks.push(hunk)
    }
    return hunks
  }
  const t = changesOf(theirs)
  const m = changesOf(mine)
  const same = (x, y) => x.from === y.from && x.to === y.to && x.lines.join('\n') === y.lines.join('\n')
  for (const x of t)
    for (const y of m) {
      const [xi, yi] = [x.from === x.to, y.from === y.to]
      const overlap =
        xi && yi ? false
        : xi ? y.from < x.from && x.from < y.to
        : yi ? x.from < y.from && y.from < x.to
        : x.from < y.to && y.from < x.to
      if (overlap && !same(x, y)) return { conflict: true }
    }
  const out = []
  const removed = (k) => [...t, ...m].some((h) => h.from <= k && k < h.to)
  for (let g = 0; g <= base.length; g++) {
    for (const side of [t, m]) for (const h of side) if (h.from === g && h.to === g) out.push(...h.lines)
    const changes = [...t, ...m].filter((h) => h.from === g && h.to > g)
    if (changes.length > 0) out.push(...changes[0].lines)
    if (g < base.length && !removed(g)) out.push(base[g])
  }
  return { text: out.join('\n') }
}

describe('mergeLines against the plain reference', () => {
  // Small texts, and longer ones, which are lined up by their lines found once before the diff.
  it.each([
    ['small texts', 4000, 0, 9, 3],
    ['texts of 80 to 200 lines', 300, 80, 200, 12],
  ])('agrees on generated edits of %s', { timeout: 60_000 }, (_, runs, least, most, edits) => {
    let seed = 11
    const random = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n
    let next = 0
    // No fresh line starts with another ("line 5;", "line 52;").
    const fresh = () => `line ${next++};`
    const edited = (from) => {
      const out = [...from]
      for (let e = 1 + random(edits); e > 0; e--) {
        const at = random(out.length + 1)
        const op = random(3)
        if (op === 0) out.splice(at, 0, ...Array.from({ length: 1 + random(2) }, fresh))
        else if (out.length > 0 && op === 1) out.splice(Math.min(at, out.length - 1), 1 + random(2))
        else if (out.length > 0) out[Math.min(at, out.length - 1)] = fresh()
      }
      return out
    }
    const outcomes = { conflict: 0, merged: 0 }
    for (let t = 0; t < runs; t++) {
      const base = Array.from({ length: least + random(most - least) }, fresh)
      // Half the texts end with a line break (a last, empty line).
      if (random(2) === 0) base.push('')
      const [b, theirs, mine] = [base, edited(base), edited(base)].map((side) => side.join('\n'))
      if (theirs === mine) continue
      // As lines the way the merge splits them: an empty text is one empty line.
      const expected = reference(b.split('\n'), theirs.split('\n'), mine.split('\n'))
      outcomes[expected.conflict ? 'conflict' : 'merged']++
      expect(mergeLines(b, theirs, mine), JSON.stringify({ b, theirs, mine })).toEqual(expected)
      // The same merge as changes of the user's text.
      const withChanges = mergeLines(b, theirs, mine, { changes: true })
      if (expected.conflict) expect(withChanges).toEqual({ conflict: true })
      else expect(applyChanges(mine, withChanges.changes), JSON.stringify({ b, theirs, mine })).toBe(expected.text)
    }
    expect(outcomes.conflict).toBeGreaterThan(runs / 15)
    expect(outcomes.merged).toBeGreaterThan(runs / 15)
  })
})

describe('long notes', () => {
  // Headings, list items, links and blank lines, as a real note has: many equal lines.
  const noteLine = (i) =>
    i % 4 === 0 ? '' : i % 4 === 1 ? `## Part ${i % 7}` : i % 4 === 2 ? '- see [[Other note]]' : `Text of line ${i}.`

  it('a 5,000-line note changed near its top by the file and near its end by the user', { timeout: 20_000 }, () => {
    const base = ['---', 'updated: 1', '---', ...lines(5000, noteLine)]
    const mine = [...base]
    mine[4990] += ' typed'
    mine[10] += ' and here'
    const theirs = [...base]
    theirs[1] = 'updated: 2'
    theirs.push('outside 1')
    const expected = [...mine]
    expected[1] = 'updated: 2'
    expected.push('outside 1')
    expect(mergeLines(base.join('\n'), theirs.join('\n'), mine.join('\n'))).toEqual({ text: expected.join('\n') })
    // Both appended at the end: the file's line, then the user's.
    const atEnd = [...base, 'typed at the end']
    expect(mergeLines(base.join('\n'), theirs.join('\n'), atEnd.join('\n'))).toEqual({
      text: [...theirs, 'typed at the end'].join('\n'),
    })
  })

  it('a 40,000-line note with 100 changed places', { timeout: 20_000 }, () => {
    const base = lines(40000, noteLine)
    const mine = [...base]
    const theirs = [...base]
    for (let k = 0; k < 50; k++) {
      mine[k * 800 + 3] += ' typed'
      theirs[k * 800 + 401] = `## Changed ${k}`
    }
    const expected = base.map((line, i) => (i % 800 === 3 ? mine[i] : i % 800 === 401 ? theirs[i] : line))
    expect(mergeLines(base.join('\n'), theirs.join('\n'), mine.join('\n'))).toEqual({ text: expected.join('\n') })
    // As changes of the user's text: one per line the file changed, nothing else.
    const { changes } = mergeLines(base.join('\n'), theirs.join('\n'), mine.join('\n'), { changes: true })
    expect(changes).toHaveLength(50)
    expect(applyChanges(mine.join('\n'), changes)).toBe(expected.join('\n'))
  })
})

describe('textChanges', () => {
  const apply = (text, changes) => {
    let out = ''
    let at = 0
    for (const { from, to, insert } of changes) {
      expect(from).toBeGreaterThanOrEqual(at)
      out += text.slice(at, from) + insert
      at = to
    }
    return out + text.slice(at)
  }

  it.each([
    ['one line changed', 'a\nb\nc', 'a\nB\nc', [{ from: 2, to: 3, insert: 'B' }]],
    ['top and end changed', 'x: 1\nb\nc\nd', 'x: 2\nb\nc\nd!', [{ from: 3, to: 4, insert: '2' }, { from: 10, to: 10, insert: '!' }]],
    ['lines appended to a last line without its break', 'a\nb typed', 'a\nb typedfile\n', [{ from: 9, to: 9, insert: 'file\n' }]],
    ['a line added at the end', 'a\nb', 'a\nb\nc', [{ from: 3, to: 3, insert: '\nc' }]],
    ['the last line removed', 'a\nb\nc', 'a\nb', [{ from: 3, to: 5, insert: '' }]],
    ['everything replaced', 'a', 'b', [{ from: 0, to: 1, insert: 'b' }]],
    ['from empty', '', 'x\n', [{ from: 0, to: 0, insert: 'x\n' }]],
    ['to empty', 'x\ny', '', [{ from: 0, to: 3, insert: '' }]],
    ['a line added at the start', 'b', 'a\nb', [{ from: 0, to: 0, insert: 'a\n' }]],
    ['unchanged', 'a\nb', 'a\nb', []],
  ])('%s', (_, before, after, expected) => {
    const changes = textChanges(before, after)
    expect(changes).toEqual(expected)
    expect(apply(before, changes)).toBe(after)
  })

  it('turns generated texts into one another', () => {
    let seed = 5
    const random = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n
    const pool = ['', 'a', 'b', '# h', '- x']
    for (let t = 0; t < 3000; t++) {
      const text = () => Array.from({ length: random(7) }, () => pool[random(pool.length)]).join('\n')
      const [before, after] = [text(), text()]
      expect(apply(before, textChanges(before, after)), JSON.stringify({ before, after })).toBe(after)
    }
  })
})
