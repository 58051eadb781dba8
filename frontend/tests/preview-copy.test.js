// @vitest-environment happy-dom
// Copying a whole note out of a preview that shows it in part: the text and HTML made from the
// shown runs and the HTML of the others, and the test for a selection of everything shown.
import { describe, expect, it } from 'vitest'
import { coversWhole, plainText, wholeNote } from '../render/previewCopy.js'

function nodes(html) {
  const template = document.createElement('template')
  template.innerHTML = html
  return [...template.content.childNodes]
}

describe('plain text of rendered blocks', () => {
  it.each([
    ['paragraphs and headings', '<h1>Title</h1>\n<p>One  two\nthree</p>\n<p>Four</p>', 'Title\n\nOne two three\n\nFour'],
    ['a list', '<ul>\n<li>a</li>\n<li>b<ul><li>c</li></ul></li>\n</ul><p>after</p>', 'a\nb\nc\n\nafter'],
    ['code keeps its lines', '<pre><code>x  = 1\n  y\n</code></pre><p>z</p>', 'x  = 1\n  y\n\nz'],
    ['a line break', '<p>a<br>b</p>', 'a\nb'],
    ['a table', '<table><tr><th>h1</th><th>h2</th></tr><tr><td>1</td><td>2</td></tr></table>', 'h1\th2\n1\t2'],
    ['inline marks', '<p>a <strong>bold</strong> <a class="md-tag">#t</a></p>', 'a bold #t'],
    ['stand-ins hold nothing', '<p>a</p><div class="kvl-unshown"></div><p>b</p>', 'a\n\nb'],
  ])('%s', (_, html, text) => {
    expect(plainText(nodes(html))).toBe(text)
  })
})

describe('the whole note from its runs', () => {
  it('joins shown runs (as they stand) and runs not shown (from their HTML), in order', () => {
    const shown = nodes('<p>middle <span class="kvl-embed">filled</span></p>')
    const runs = [{ htmls: ['<h1>Top</h1>', '<p>first</p>'] }, { nodes: shown }, { htmls: ['<p>last &amp; end</p>'] }]
    const { text, html } = wholeNote(runs)
    expect(text).toBe('Top\n\nfirst\n\nmiddle filled\n\nlast & end')
    expect(html).toBe('<h1>Top</h1><p>first</p><p>middle <span class="kvl-embed">filled</span></p><p>last &amp; end</p>')
  })
})

describe('a selection of everything shown', () => {
  const root = document.createElement('div')
  root.innerHTML = '<div class="kvl-unshown"></div>\n<p>first</p>\n<p>last</p>\n<div class="kvl-unshown"></div>'
  document.body.append(root)
  const [first, last] = root.querySelectorAll('p')

  it.each([
    ['the element contents', (r) => r.selectNodeContents(root), true],
    ['from the first text to the end of the last', (r) => (r.setStart(first.firstChild, 0), r.setEnd(last.firstChild, 4)), true],
    ['short of the last text', (r) => (r.setStart(first.firstChild, 0), r.setEnd(last.firstChild, 3)), false],
    ['one paragraph', (r) => r.selectNodeContents(first), false],
  ])('%s: %s', (_, set, whole) => {
    const range = document.createRange()
    set(range)
    expect(coversWhole(range, root)).toBe(whole)
  })
})
