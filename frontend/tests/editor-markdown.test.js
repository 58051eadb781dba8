// The source editor's Markdown parser: nested HTML looked for only in notes that hold a "<", with
// the same trees as the language package's own parser, also while typing adds or removes the "<".
import { describe, expect, it } from 'vitest'
import { EditorState, Text } from '@codemirror/state'
import { markdown } from '@codemirror/lang-markdown'
import { ensureSyntaxTree } from '@codemirror/language'
import { markdownSupport, textHoldsAngle } from '../editor/markdownSupport.js'
import { frontMatter } from '../editor/frontMatter.js'
import { longParagraphs, PIECE_CHARS } from '../editor/longParagraphs.js'

// The package's own parser, which looks for HTML everywhere, reading front matter and long
// paragraphs as the editor does.
const reference = markdown({ extensions: [frontMatter, longParagraphs] }).language.parser
// The package's parser as it stands, with paragraphs whole.
const whole = markdown().language.parser

// The tree with the nested HTML trees spelled out (a node's text shows no mounted tree).
function describeTree(tree, text) {
  const out = []
  tree.iterate({
    enter(node) {
      out.push(`${node.name}@${node.from}-${node.to}`)
    },
  })
  // Positions inside HTML resolve into the HTML tree when it is mounted.
  for (let i = text.indexOf('<'); i >= 0; i = text.indexOf('<', i + 1))
    out.push(`at ${i + 1}: ${tree.resolveInner(i + 1, 1).name}`)
  return out.join(' ')
}

function treeOf(state) {
  return ensureSyntaxTree(state, state.doc.length, 1e9)
}

const NOTES = [
  '# Title\n\nA [[Link]] and #tag ==mark== `code`\n\n- one\n- [ ] two\n',
  '```js\nconst a = 1 < 2\n```\n\ntext\n',
  'A <b>bold</b> word\n\n<div class="x">\nblock\n</div>\n\n<!-- note -->\n',
  '---\ntitle: x\n---\n\n> quote <span>here</span>\n',
  '',
]

describe('the source editor parser', () => {
  it.each(NOTES)('parses %j as the language package does', (text) => {
    const state = EditorState.create({ doc: text, extensions: markdownSupport() })
    expect(describeTree(treeOf(state), text)).toBe(describeTree(reference.parse(text), text))
  })

  it('mounts HTML inside a note that holds a tag', () => {
    const text = 'A <b class="x">word</b>\n'
    const state = EditorState.create({ doc: text, extensions: markdownSupport() })
    expect(treeOf(state).resolveInner(text.indexOf('class') + 1, 1).name).toBe('AttributeName')
  })

  it('keeps the trees right while typing brings in and takes out the first "<"', () => {
    const start = Array.from({ length: 200 }, (_, i) => `line ${i} [[N${i}]]\n`).join('\n')
    let state = EditorState.create({ doc: start, extensions: markdownSupport() })
    treeOf(state)
    const at = start.indexOf('line 100')
    const steps = [
      { from: at, insert: '<i x="1">' },
      { from: at + 9, insert: 'more</i> ' },
      { from: at, to: at + 1, insert: '' },
      { from: at, to: at + 17, insert: '' },
    ]
    for (const change of steps) {
      state = state.update({ changes: change }).state
      const text = state.doc.toString()
      expect(describeTree(treeOf(state), text)).toBe(describeTree(reference.parse(text), text))
    }
  })
})

describe('long paragraphs', () => {
  const names = (tree, from = 0, to = Infinity) => {
    const out = []
    tree.iterate({
      enter(node) {
        if (node.from >= from && node.to <= to) out.push(node.name === 'Paragraph' ? node.name : `${node.name}@${node.from}-${node.to}`)
        return node.name === 'Document' || node.name === 'Blockquote' || node.name === 'BulletList' || node.name === 'ListItem'
      },
    })
    return out
  }
  const lines = (n, prefix = '') =>
    Array.from({ length: n }, (_, i) => `${prefix}item ${i} about [[Note ${i % 3}]] and #tag${i % 7}`).join('\n')

  it('cuts a paragraph of many lines into pieces that together hold every line', () => {
    const text = lines(3000) + '\n\nafter\n'
    const state = EditorState.create({ doc: text, extensions: markdownSupport() })
    const pieces = []
    treeOf(state).topNode.getChildren('Paragraph').forEach((node) => pieces.push([node.from, node.to]))
    const last = pieces.pop()
    expect(state.sliceDoc(...last)).toBe('after')
    expect(pieces.length).toBeGreaterThan(10)
    expect(pieces[0][0]).toBe(0)
    for (let i = 0; i < pieces.length; i++) {
      const [from, to] = pieces[i]
      expect(to - from).toBeLessThan(PIECE_CHARS + 60)
      // Each piece starts on the line after the one before it ends: no line is left out.
      if (i > 0) expect(from).toBe(pieces[i - 1][1] + 1)
      expect(text[to]).toBe('\n')
    }
    expect(pieces.at(-1)[1]).toBe(text.indexOf('\n\nafter'))
    // The links inside are read as in a short paragraph.
    expect(treeOf(state).resolveInner(text.indexOf('[[Note', 100000) + 3, 1).name).not.toBe('Document')
  })

  it.each([
    ['lazy lines of a quote', '> ' + lines(400) + '\n\nafter\n'],
    ['a list item\'s lines', '- first\n' + lines(400, '  ') + '\n- second\n'],
    ['a short paragraph', lines(20) + '\n'],
  ])('keeps the blocks around %s', (_, text) => {
    // The same containers and blocks as without the cut, apart from the paragraphs inside them.
    const outer = (tree) => names(tree).filter((name) => name !== 'Paragraph')
    expect(outer(reference.parse(text))).toEqual(outer(whole.parse(text)))
    const state = EditorState.create({ doc: text, extensions: markdownSupport() })
    expect(outer(treeOf(state))).toEqual(outer(whole.parse(text)))
  })
})

describe('finding a "<" in a document', () => {
  it.each([
    ['plain text\nno tags', false],
    ['a < b', true],
    ['', false],
  ])('%j', (text, expected) => {
    expect(textHoldsAngle(Text.of(text.split('\n')))).toBe(expected)
  })

  it('looks again only at the pieces an edit made', () => {
    const doc = Text.of(Array.from({ length: 5000 }, (_, i) => `line ${i}`))
    expect(doc.children).not.toBeNull()
    expect(textHoldsAngle(doc)).toBe(false)
    const edited = doc.replace(20000, 20000, Text.of(['<']))
    expect(textHoldsAngle(edited)).toBe(true)
    expect(textHoldsAngle(edited.replace(20000, 20001, Text.empty))).toBe(false)
  })
})
