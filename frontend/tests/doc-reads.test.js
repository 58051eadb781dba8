// Word count, front matter and outline read from the editor's document agree with the text-based
// rules for the document's text, and the word count carried through changes agrees with a full count.
import { describe, expect, it } from 'vitest'
import { EditorState, Text } from '@codemirror/state'
import { countDocWords, countWords, createWordCounter } from '../editor/wordCount.js'
import { frontMatterOfDoc, outlineAfterChange, outlineOfDoc } from '../editor/docText.js'
import { extractOutline, splitFrontMatter } from '../render/markdown.js'
import { readFrontMatter } from '../render/frontmatter.js'

const docOf = (text) => EditorState.create({ doc: text }).doc

// A seeded random text over an alphabet that holds line feeds, headings, front-matter fences, CJK
// and the line separators a CodeMirror line keeps.
function randomTexts(count, length, alphabet, seed = 3) {
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648
    return Math.floor(seed / 65536) % n
  }
  return Array.from({ length: count }, () => Array.from({ length: next(length) }, () => alphabet[next(alphabet.length)]).join(''))
}

describe('words of a document', () => {
  it('count as the text does, line by line', () => {
    const alphabet = ['a', 'b', ' ', '\n', '\n', '#', '-', '中', '\u3000', 'é', '😀', '*', '\u2028']
    for (const text of randomTexts(300, 80, alphabet)) {
      expect(countDocWords(docOf(text)), JSON.stringify(text)).toBe(countWords(text))
    }
  })

  it('are carried through every change, and through changes composed between two reads', () => {
    const alphabet = ['a', 'b', ' ', '\n', '中', '*', '-']
    const inserts = randomTexts(400, 6, alphabet, 11)
    let state = EditorState.create({ doc: 'one two\nthree 四五\n- six' })
    const counter = createWordCounter()
    expect(counter.count(state.doc)).toBe(countWords(state.doc.toString()))
    let seed = 5
    const next = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648
      return Math.floor(seed / 65536) % n
    }
    inserts.forEach((insert, i) => {
      const from = next(state.doc.length + 1)
      const to = from + next(Math.min(4, state.doc.length - from) + 1)
      // Now and then two places at once, as with several cursors.
      const changes = [{ from, to, insert }]
      if (i % 7 === 0 && state.doc.length > to + 2) changes.push({ from: state.doc.length - 1, insert: 'x y\n' })
      const tr = state.update({ changes })
      state = tr.state
      counter.changed(tr.changes)
      // Read after most changes, not after every one.
      if (i % 3 !== 1) expect(counter.count(state.doc), JSON.stringify(state.doc.toString())).toBe(countWords(state.doc.toString()))
    })
  })

  it('are counted afresh after a change it was not told about', () => {
    const counter = createWordCounter()
    const a = docOf('a b c')
    expect(counter.count(a)).toBe(3)
    counter.changed(null)
    expect(counter.count(docOf('a b c d'))).toBe(4)
    // A change set that does not start from the counted document.
    const other = EditorState.create({ doc: 'x' }).update({ changes: { from: 1, insert: ' y z' } })
    counter.changed(other.changes)
    expect(counter.count(other.state.doc)).toBe(3)
  })
})

describe('front matter and outline of a document', () => {
  it.each([
    ['no front matter', '# A\ntext\n## B', 1],
    ['front matter closed by ---', '---\ntags: [x]\n---\n# A', 4],
    ['front matter closed by ... with spaces', '---\na: 1\n...  \n# A\n', 4],
    ['closed on the last line', '---\na: 1\n---', 4],
    ['never closed', '---\na: 1\n# A', 1],
    ['only the opening line', '---', 1],
    ['a byte-order mark before it', '\uFEFF---\na: 1\n---\n# A', 4],
    ['a byte-order mark before a heading', '\uFEFF# A\nb', 1],
    ['closed after a line separator inside a line', '---\na: 1\u2028---\n# A', 3],
  ])('%s', (_, text, bodyLine) => {
    const doc = docOf(text)
    const { head, bodyLine: found } = frontMatterOfDoc(doc)
    expect(found).toBe(bodyLine)
    expect(splitFrontMatter(head).fm).toBe(splitFrontMatter(text).fm)
    const { body: _body, ...view } = readFrontMatter(text)
    const { body: _headBody, ...headView } = readFrontMatter(head)
    expect(headView).toEqual(view)
    expect(outlineOfDoc(doc)).toEqual(extractOutline(text))
  })

  it('agree with the text-based rules on random notes', () => {
    const alphabet = ['---\n', '...\n', '# ', '## ', 'a', ' ', '\n', '\n', '#', '\u2028', '\uFEFF', ':', '-']
    for (const text of randomTexts(500, 30, alphabet, 17)) {
      const doc = Text.of(text.split('\n'))
      const whole = doc.toString()
      expect(splitFrontMatter(frontMatterOfDoc(doc).head).fm, JSON.stringify(whole)).toBe(splitFrontMatter(whole).fm)
      expect(outlineOfDoc(doc), JSON.stringify(whole)).toEqual(extractOutline(whole))
    }
  })
})

describe('outline carried through changes', () => {
  it('agrees with a full read after random edits, several at once, composed between two reads', () => {
    const alphabet = ['# ', '## ', 'a', ' ', '\n', '\n', '#', '---\n', '\uFEFF', '```\n', 'x']
    const inserts = randomTexts(600, 8, alphabet, 23)
    let state = EditorState.create({ doc: '---\ntags: a\n---\n# One\ntext\n## Two\n\nend\n' })
    let seen = { doc: state.doc, rows: outlineOfDoc(state.doc) }
    let pending = null
    let seed = 9
    const next = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648
      return Math.floor(seed / 65536) % n
    }
    inserts.forEach((insert, i) => {
      const from = next(state.doc.length + 1)
      const to = from + next(Math.min(6, state.doc.length - from) + 1)
      const changes = [{ from, to, insert }]
      if (i % 5 === 0 && state.doc.length > to + 2) changes.push({ from: state.doc.length - 1, insert: '\n# x\n' })
      if (i % 11 === 0 && to + 1 < state.doc.length) changes.push({ from: to + 1, insert: '#' })
      const tr = state.update({ changes })
      state = tr.state
      pending = pending ? pending.compose(tr.changes) : tr.changes
      if (i % 3 === 1) return
      const rows = outlineAfterChange(seen.rows, seen.doc, state.doc, pending)
      expect(rows, JSON.stringify(state.doc.toString())).toEqual(outlineOfDoc(state.doc))
      seen = { doc: state.doc, rows }
      pending = null
    })
  })

  it('reads only the lines a change touched', () => {
    const lines = Array.from({ length: 2000 }, (_, n) => (n % 100 === 0 ? `# H${n}` : `line ${n}`))
    const before = Text.of(lines)
    const rows = outlineOfDoc(before)
    const state = EditorState.create({ doc: before })
    const tr = state.update({ changes: { from: before.line(150).from, insert: '## New\n' } })
    const line = tr.state.doc.line
    let reads = 0
    tr.state.doc.line = function (n) {
      reads++
      return line.call(this, n)
    }
    const after = outlineAfterChange(rows, before, tr.state.doc, tr.changes)
    delete tr.state.doc.line
    expect(after).toEqual(outlineOfDoc(tr.state.doc))
    expect(after.find((h) => h.text === 'H1000').line).toBe(1001)
    expect(reads).toBeLessThan(5)
  })
})
