// The source editor reads a note's front matter as one block, by the index's rule, so its YAML is
// never drawn as a heading; headings are drawn heavier but not underlined.
import { describe, expect, it } from 'vitest'
import { EditorState } from '@codemirror/state'
import { ensureSyntaxTree } from '@codemirror/language'
import { highlightTree, tags } from '@lezer/highlight'
import { markdownSupport } from '../editor/markdownSupport.js'
import { closingLineStart } from '../editor/frontMatter.js'
import { editorHighlightStyle } from '../editor/highlight.js'

function treeOf(text) {
  const state = EditorState.create({ doc: text, extensions: markdownSupport() })
  return ensureSyntaxTree(state, state.doc.length, 1e9)
}

const topLevel = (text) => {
  const out = []
  for (let node = treeOf(text).topNode.firstChild; node; node = node.nextSibling) out.push(`${node.name}@${node.from}-${node.to}`)
  return out
}

const LONG_YAML = Array.from({ length: 400 }, (_, i) => `key${i}: value ${i}`).join('\n')

describe('front matter in the source editor', () => {
  it.each([
    ['a YAML block closed by "---"', '---\ntitle: x\n---\n# H\n', ['FrontMatter@0-16', 'ATXHeading1@17-20']],
    ['closed by "..."', '---\ntitle: x\n...\nbody', ['FrontMatter@0-16', 'Paragraph@17-21']],
    ['an empty one', '---\n---\n', ['FrontMatter@0-7']],
    ['a closing line with a space after it does not close', '---\na: 1\n--- \n---\n', ['FrontMatter@0-17']],
    ['no closing line: a rule and a paragraph', '---\ntitle: x\n', ['HorizontalRule@0-3', 'Paragraph@4-12']],
    ['a lone "---" line', '---\n', ['HorizontalRule@0-3']],
    ['an opening line with a space after it', '--- \ntitle: x\n---\n', ['HorizontalRule@0-4', 'SetextHeading2@5-17']],
    ['"---" lines after the first line', 'intro\n\n---\ntitle: x\n---\n', ['Paragraph@0-5', 'HorizontalRule@7-10', 'SetextHeading2@11-23']],
    ['after a byte-order mark', '\uFEFF---\na: 1\n---\n', ['FrontMatter@0-13']],
  ])('%s', (_, text, blocks) => {
    expect(topLevel(text)).toEqual(blocks)
  })

  it('finds the closing line of a front matter longer than one read', () => {
    const text = `---\n${LONG_YAML}\n---\n# After\n`
    expect(LONG_YAML.length).toBeGreaterThan(4096)
    expect(topLevel(text)).toEqual([`FrontMatter@0-${LONG_YAML.length + 8}`, `ATXHeading1@${LONG_YAML.length + 9}-${text.length - 1}`])
  })

  it('follows typing: the closing line typed makes the block front matter, deleted makes it text again', () => {
    const yaml = Array.from({ length: 20 }, (_, i) => `key${i}: value ${i}`).join('\n')
    let state = EditorState.create({ doc: `---\n${yaml}\n\nbody text\n`, extensions: markdownSupport() })
    const first = () => ensureSyntaxTree(state, state.doc.length, 1e9).topNode.firstChild.name
    expect(first()).toBe('HorizontalRule')
    const at = 4 + yaml.length + 1
    state = state.update({ changes: { from: at, insert: '---\n' } }).state
    expect(first()).toBe('FrontMatter')
    state = state.update({ changes: { from: at, to: at + 4, insert: '' } }).state
    expect(first()).toBe('HorizontalRule')
  })

  it.each([
    ['---\na\n---\n', 4, 6],
    ['---\na\n', 4, -1],
    ['---\n...', 4, 4],
  ])('closingLineStart(%j, %i) is %i', (text, from, at) => {
    const input = { length: text.length, read: (a, b) => text.slice(a, b) }
    expect(closingLineStart(input, from)).toBe(at)
  })
})

// The classes the highlighter gives to each span of text.
function styledSpans(text) {
  const spans = []
  highlightTree(treeOf(text), editorHighlightStyle, (from, to, classes) => spans.push({ text: text.slice(from, to), classes }))
  return spans
}

describe('heading style', () => {
  const heading = editorHighlightStyle.style([tags.heading])
  const rules = editorHighlightStyle.module.getRules()

  it('is heavier text without an underline', () => {
    const rule = rules.split('}').find((r) => r.includes('.' + heading))
    expect(rule).toMatch(/font-weight/)
    expect(rule).not.toMatch(/underline/)
  })

  it('is given to headings and never to front matter', () => {
    const spans = styledSpans('---\ntitle: x\n---\n# Heading\n')
    expect(spans.filter((s) => s.classes.split(' ').includes(heading)).map((s) => s.text).join('')).toBe('# Heading')
    expect(spans.find((s) => s.text.includes('title'))?.classes).toBe(editorHighlightStyle.style([tags.meta]))
  })
})
