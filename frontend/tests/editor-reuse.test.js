// Reparsing a long note after an edit: the old tree offered in pieces cut at block ends gives the tree
// a parse from scratch gives, and takes the unchanged text over in a few steps instead of block by block.
import { describe, expect, it } from 'vitest'
import { EditorState } from '@codemirror/state'
import { ensureSyntaxTree } from '@codemirror/language'
import { TreeFragment } from '@lezer/common'
import { markdown } from '@codemirror/lang-markdown'
import { markdownSupport } from '../editor/markdownSupport.js'
import { frontMatter } from '../editor/frontMatter.js'
import { cutPoints, FIRST_CUT, fragmentsForReuse } from '../editor/reuseFragments.js'

const reference = markdown({ extensions: frontMatter }).language.parser
const plainParser = markdownSupport().language.parser.plain

// A long note of every kind of block whose end depends on what follows: lists continued after a
// blank line, indented code, fenced code, block quotes with lazy lines, setext headings, tables.
function longNote(blocks) {
  const kinds = [
    (i) => `## Heading ${i}`,
    (i) => `Paragraph ${i} with [[Link ${i}]], #tag${i % 7} and ==mark== \`code\`\nand a second line`,
    (i) => `- item ${i}\n- [ ] task ${i}\n\n  continued ${i}`,
    (i) => `1. first ${i}\n2. second`,
    (i) => '```js\nconst x = ' + i + '\n\nconsole.log(x)\n```',
    (i) => `    indented code ${i}\n\n    more code`,
    (i) => `> quote ${i}\nlazy line`,
    (i) => `Setext ${i}\n===`,
    (i) => `| a | b |\n| - | - |\n| ${i} | x |`,
  ]
  return Array.from({ length: blocks }, (_, i) => kinds[(i * 7 + (i >> 3)) % kinds.length](i)).join('\n\n') + '\n'
}

// Node names and places of a tree; with the text, also the nested HTML node just inside each "<".
function describeTree(tree, text = '') {
  const out = []
  tree.iterate({ enter: (node) => void out.push(`${node.name}@${node.from}-${node.to}`) })
  for (let i = text.indexOf('<'); i >= 0; i = text.indexOf('<', i + 1))
    out.push(`at ${i + 1}: ${tree.resolveInner(i + 1, 1).name}`)
  return out.join(' ')
}

const fullTree = (state) => ensureSyntaxTree(state, state.doc.length, 1e9)

describe('reparsing a long note after an edit', () => {
  const text = longNote(1500)
  const base = EditorState.create({ doc: text, extensions: markdownSupport() })
  fullTree(base)
  const cuts = cutPoints(TreeFragment.addTree(fullTree(base))[0])
  const near = (at, shift = 0) => at + shift

  it('cuts the tree at block ends at doubling distances', () => {
    expect(cuts.length).toBeGreaterThan(3)
    for (const [i, at] of cuts.entries()) {
      expect(at).toBeGreaterThanOrEqual(FIRST_CUT * 2 ** i)
      expect(text.slice(at, at + 2)).toMatch(/^\n/)
    }
  })

  it.each([
    ['a key typed at the end', (n) => ({ from: n - 1, insert: 'x' })],
    ['a key typed at the start', () => ({ from: 0, insert: 'x' })],
    ['a key typed in the middle', (n) => ({ from: Math.floor(n / 2), insert: 'x' })],
    ['a fence opened in the middle', (n) => ({ from: text.indexOf('\n\n', n / 2) + 2, insert: '```\n' })],
    ['the blank line at the second cut deleted', () => ({ from: cuts[1], to: cuts[1] + 1 })],
    ['a setext underline after the first cut', () => ({ from: cuts[0] + 1, insert: 'text\n---\n' })],
    ['a line indented into the list before a cut', () => ({ from: near(cuts[2], 2), insert: '  ' })],
    ['an HTML block at a cut', () => ({ from: cuts[3] + 1, insert: '\n<div>\n\nstill html\n</div>\n' })],
    ['front matter put at the start', () => ({ from: 0, insert: '---\ntitle: x\n---\n' })],
    ['half of the note deleted', (n) => ({ from: Math.floor(n / 4), to: Math.floor((3 * n) / 4) })],
  ])('%s gives the tree a parse from scratch gives', (_name, change) => {
    let state = base
    // Twice: the second edit reparses against the tree the first one left.
    for (let round = 0; round < 2; round++) {
      state = state.update({ changes: change(state.doc.length) }).state
      const now = state.doc.toString()
      expect(describeTree(fullTree(state), now)).toBe(describeTree(reference.parse(now), now))
    }
  }, 60_000)
})

describe('offering the old tree in pieces', () => {
  // The tree after a key typed at the end of the note, reparsed with the old tree's fragments as
  // `fragmentsOf` gives them: how many of its inner nodes (groups of blocks) are new objects rather
  // than taken over whole from the old tree.
  function newGroups(text, fragmentsOf) {
    const tree = plainParser.parse(text)
    const typed = text + 'x'
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [
      { fromA: text.length, toA: text.length, fromB: text.length, toB: typed.length },
    ])
    const old = new Set()
    const collect = (node) => {
      old.add(node)
      for (const child of node.children) if (child.children) collect(child)
    }
    collect(tree)
    let made = 0
    const count = (node) => {
      if (old.has(node)) return
      made++
      for (const child of node.children) if (child.children) count(child)
    }
    const reparsed = plainParser.parse(typed, fragmentsOf(fragments))
    count(reparsed)
    expect(describeTree(reparsed)).toBe(describeTree(plainParser.parse(typed)))
    return made
  }

  it('takes the unchanged text over in large groups instead of block by block', () => {
    const text = longNote(6000)
    const asGiven = newGroups(text, (f) => f)
    const cut = newGroups(text, (f) => fragmentsForReuse(f))
    expect(asGiven).toBeGreaterThan(500)
    expect(cut * 5).toBeLessThan(asGiven)
  }, 60_000)

  it.each([
    ['no fragments', []],
    ['a short fragment', [new TreeFragment(0, 100, plainParser.parse('a\n'.repeat(50)), 0)]],
  ])('leaves %s as they are', (_name, fragments) => {
    expect(fragmentsForReuse(fragments)).toBe(fragments)
  })

  it('marks every cut as an open end of the pieces on both sides of it', () => {
    const text = longNote(800)
    const [whole] = TreeFragment.addTree(plainParser.parse(text))
    for (const [openStart, openEnd] of [[false, false], [true, true]]) {
      const pieces = fragmentsForReuse([new TreeFragment(whole.from, whole.to, whole.tree, 0, openStart, openEnd)])
      expect(pieces.length).toBeGreaterThan(2)
      expect(pieces.map((p) => [p.openStart, p.openEnd])).toEqual(
        pieces.map((_, i) => [i === 0 ? openStart : true, i === pieces.length - 1 ? openEnd : true]),
      )
      expect(pieces[0].from).toBe(whole.from)
      expect(pieces.at(-1).to).toBe(whole.to)
      for (let i = 1; i < pieces.length; i++) expect(pieces[i].from).toBe(pieces[i - 1].to)
    }
  })
})
