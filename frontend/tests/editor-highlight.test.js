import { describe, expect, it } from 'vitest'
import { highlightTree } from '@lezer/highlight'
import { editorHighlightStyle, highlightSpans } from '../editor/highlight.js'
import { markdownSupport } from '../editor/markdownSupport.js'

const parse = (text) => markdownSupport().language.parser.parse(text)

function wholeTreeSpans(tree, from, to) {
  const spans = []
  highlightTree(tree, editorHighlightStyle, (a, b, cls) => spans.push([a, b, cls]), from, to)
  return spans
}
function blockSpans(tree, from, to) {
  const spans = []
  highlightSpans(tree, editorHighlightStyle, from, to, (a, b, cls) => spans.push([a, b, cls]))
  return spans
}

const NOTES = {
  mixed: [
    '---',
    'title: x',
    '---',
    '# Heading *one*',
    '',
    'Text with **bold**, *em*, `code`, [link](https://a.b "t") and <https://c.d>.',
    '',
    '> quote with **strong**',
    '> - item [[Note]] #tag',
    '',
    '1. first',
    '2. second',
    '   - [ ] task',
    '',
    '```js',
    'const x = 1',
    '```',
    '',
    '    indented code',
    '',
    'Setext',
    '======',
    '',
    '***',
    '\\* escaped &amp; entity',
  ].join('\n'),
  html: 'Before <b>bold</b> text\n\n<div class="a">\n*not md*\n</div>\n\nafter <!-- note --> **x**\n',
  unclosed: '# Title\n\n```\nfence never closed\n# not a heading\n',
  empty: '',
  long: Array.from({ length: 300 }, (_, i) => (i % 7 === 0 ? `## Part ${i}` : `- line ${i} **b** \`c\` [l](u)`)).join('\n\n'),
}

describe('syntax colouring by top-level block', () => {
  it.each(Object.entries(NOTES))('draws the same spans as the whole-tree walk: %s', { timeout: 60_000 }, (_name, text) => {
    const tree = parse(text)
    const n = text.length
    // Whole text, ranges that cut blocks at both ends, a range inside one block, and an empty one.
    const ranges = [[0, n], [Math.floor(n / 3), Math.floor((2 * n) / 3)], [Math.floor(n / 2), n], [1, 5], [n, n]]
    for (const [from, to] of ranges) expect(blockSpans(tree, from, to)).toEqual(wholeTreeSpans(tree, from, to))
  })

  it('colours something in a styled note, so the comparison is not of two empty lists', () => {
    const spans = blockSpans(parse(NOTES.mixed), 0, NOTES.mixed.length)
    expect(spans.length).toBeGreaterThan(10)
  })
})
