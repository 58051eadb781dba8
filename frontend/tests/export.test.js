import { describe, expect, it } from 'vitest'
import MarkdownIt from 'markdown-it'
import {
  exportDocument,
  exportName,
  exportStyleSheet,
  imageAddress,
  inlineImages,
  printRootHtml,
  renderExportHtml,
  toExportMarkdown,
} from '../render/export.js'

const note = (path, extra = {}) => ({
  path,
  title: path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/i, ''),
  aliases: [],
  ...extra,
})
const NOTES = [note('My Note.md'), note('Tom & Jerry.md'), note('a (b).md'), note('work/Plan.md'), note('emb.md')]
const EN = (key, params) => ({ 'ex.embedMissing': 'Embed not found: {name}' })[key].replace('{name}', params.name)

function ctx(files = {}) {
  const reads = []
  return {
    reads,
    notes: NOTES,
    attachmentsDir: 'assets',
    translateWith: EN,
    readNote: async (path) => {
      reads.push(path)
      if (!(path in files)) throw new Error('读取失败：no such file')
      return files[path]
    },
  }
}

// A second, independent parser reads the export back as a browser would.
const hrefs = (html) => [...html.matchAll(/<a href="([^"]*)">([^<]*)<\/a>/g)].map((m) => [m[1], m[2]])

describe('export name', () => {
  it.each([
    ['work/Plan.md', 'Plan'],
    ['Plan.MD', 'Plan'],
    ['a/b.md.md', 'b.md'],
    ['notes/x.canvas', 'x.canvas'],
    ['.md', '未命名'],
    ['', '未命名'],
    [null, '未命名'],
  ])('%j gives %j', (path, expected) => expect(exportName(path)).toBe(expected))
})

describe('toExportMarkdown', () => {
  it.each([
    ['wiki link with heading and alias', '[[Plan#Next Steps|plan]]', '[plan](<work/Plan.html#kvl-h-next-steps>)'],
    ['unresolved link keeps the target', '[[Unknown]]', '[Unknown](<Unknown.html>)'],
    ['alias of blanks falls back to the link', '[[Unknown| ]]', '[Unknown](<Unknown.html>)'],
    ['tag becomes inline code', 'Use #todo here', 'Use `#todo` here'],
    ['digits-only tags too', '#2024 x', '`#2024` x'],
    ['no tag after a letter', 'a#b', 'a#b'],
    ['heading is no tag', '# Title', '# Title'],
    ['mark becomes bold', '==key==', '**key**'],
    ['no mark with "=" inside', '==a=b==', '==a=b=='],
    ['embed becomes a placeholder', '![[Missing]]', '%%EMBED::Missing%%'],
    ['section embed embeds the note', '![[Plan#Part|x]]', '%%EMBED::Plan%%'],
    ['front matter dropped', '---\ntags: [a]\n---\nbody', 'body'],
    ['link text brackets not nested', '[[a[b]]', '[[a[b]]'],
  ])('%s', (_name, text, expected) => {
    expect(toExportMarkdown(text, NOTES)).toBe(expected)
  })

  it.each([
    ['fenced code', '```c\n#include <x>\na == b == c\n[[x]] ![[y]]\n```'],
    ['tilde fence', '~~~\n#tag ==m==\n~~~'],
    ['indented code', '    #include\n    a ==b== [[x]]'],
    ['inline code', 'use `#x ==y== [[z]]` and ``a ` #b``'],
    ['fenced code inside a list', '- item\n\n  ```\n  #include\n  ```'],
  ])('leaves %s untouched', (_name, text) => {
    expect(toExportMarkdown(text, NOTES)).toBe(text)
  })

  it('rewrites around code and keeps the code', () => {
    const text = '#a `#b` #c\n\n```\n#d\n```\n#e ==f=='
    expect(toExportMarkdown(text, NOTES)).toBe('`#a` `#b` `#c`\n\n```\n#d\n```\n`#e` **f**')
  })

  it('a lone backtick does not start code', () => {
    expect(toExportMarkdown('it`s #tag', NOTES)).toBe('it`s `#tag`')
  })

  it('a code span ends with its paragraph', () => {
    expect(toExportMarkdown('a ` b\n\n#t `', NOTES)).toBe('a ` b\n\n`#t` `')
  })
})

describe('renderExportHtml', () => {
  it.each([
    ['link to a resolved note with a heading', '[[Plan#Next Steps|plan]]', [['work/Plan.html#kvl-h-next-steps', 'plan']]],
    ['link to an unknown note', '[[Unknown]]', [['Unknown.html', 'Unknown']]],
    ['a name with spaces', '[[My Note]]', [['My%20Note.html', 'My Note']]],
    ['a name with "&"', '[[Tom & Jerry]]', [['Tom%20&amp;%20Jerry.html', 'Tom &amp; Jerry']]],
    ['a name with parentheses', '[[a (b)]]', [['a%20(b).html', 'a (b)']]],
  ])('%s', async (_name, text, expected) => {
    expect(hrefs(await renderExportHtml(text, ctx()))).toEqual(expected)
  })

  it('tags as code, marks as bold', async () => {
    expect(await renderExportHtml('Use #todo and ==key==', ctx())).toBe(
      '<p>Use <code>#todo</code> and <strong>key</strong></p>\n',
    )
  })

  it('code blocks come out as written', async () => {
    const html = await renderExportHtml('```\n#include\na == b == c\n[[x]]\n```', ctx())
    expect(html).toBe('<pre><code>#include\na == b == c\n[[x]]\n</code></pre>\n')
  })

  it('a missing embed alone in its paragraph becomes a quote', async () => {
    expect(await renderExportHtml('![[Missing]]', ctx())).toBe('<blockquote>Embed not found: Missing</blockquote>\n')
  })

  it('an unreadable note counts as missing', async () => {
    const c = ctx()
    expect(await renderExportHtml('![[emb]]', c)).toBe('<blockquote>Embed not found: emb</blockquote>\n')
    expect(c.reads).toEqual(['emb.md'])
  })

  it('fills an embed with the note body, written as it stands, one level deep', async () => {
    const c = ctx({ 'emb.md': '---\na: 1\n---\nSee [[Plan]] #t ==m==\n\n![[Other]]' })
    const html = await renderExportHtml('before\n\n![[emb]]\n\nand ![[emb]] inline', c)
    expect(html).toBe(
      '<p>before</p>\n<p>See [[Plan]] #t ==m==</p>\n<p>![[Other]]</p>\n' +
        '<p>and <p>See [[Plan]] #t ==m==</p>\n<p>![[Other]]</p> inline</p>\n',
    )
    expect(c.reads).toEqual(['emb.md'])
  })

  it('resolves an embed target with "&" and names it once escaped', async () => {
    const c = ctx({ 'Tom & Jerry.md': 'cat and mouse' })
    expect(await renderExportHtml('![[Tom & Jerry]]', c)).toBe('<p>cat and mouse</p>\n')
    expect(await renderExportHtml('![[Tom & <Spike>]]', c)).toBe(
      '<blockquote>Embed not found: Tom &amp; &lt;Spike&gt;</blockquote>\n',
    )
  })

  it('keeps Markdown punctuation of an embed target literal', async () => {
    expect(await renderExportHtml('![[notes/_x_ *y*]]', ctx())).toBe(
      '<blockquote>Embed not found: notes/_x_ *y*</blockquote>\n',
    )
  })

  it('an image embed becomes an image from the attachments folder', async () => {
    expect(await renderExportHtml('![[pic.png]]\n\n![[img/a b.JPG]]', ctx())).toBe(
      '<p><img src="kvlasset://vault/assets%2Fpic.png" alt="pic.png"></p>\n' +
        '<p><img src="kvlasset://vault/img%2Fa%20b.JPG" alt="img/a b.JPG"></p>\n',
    )
  })

  it('raw HTML in the note stays text', async () => {
    expect(await renderExportHtml('<script>x</script>', ctx())).toBe('<p>&lt;script&gt;x&lt;/script&gt;</p>\n')
  })
})

// A fake fetch over a table of vault files, counting the requests.
function fakeFetch(table) {
  const asked = []
  const fn = async (url) => {
    asked.push(url)
    const entry = table[url]
    if (entry === 'throw') throw new TypeError('Load failed')
    if (!entry) return new Response('', { status: 404 })
    return new Response(entry.body, { status: entry.status ?? 200, headers: { 'Content-Type': entry.type } })
  }
  fn.asked = asked
  return fn
}

describe('inlineImages', () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47])
  const table = {
    'kvlasset://vault/assets%2Fa.png': { body: png, type: 'image/png' },
    'kvlasset://vault/%E5%9B%BE%20x.jpg': { body: new Uint8Array([1, 2, 3]), type: 'image/jpeg' },
    'kvlasset://vault/a%26b.gif': { body: new Uint8Array([7]), type: 'image/gif' },
    'kvlasset://vault/gone.png': { body: new Uint8Array([]), status: 500, type: 'text/plain' },
    'kvlasset://vault/boom.png': 'throw',
  }

  it('replaces each local image by a data URL, fetching each source once', async () => {
    const f = fakeFetch(table)
    const html = '<img src="assets/a.png" alt=""><p><img src="assets/a.png"></p>'
    expect(await inlineImages(html, f)).toBe(
      '<img src="data:image/png;base64,iVBORw==" alt=""><p><img src="data:image/png;base64,iVBORw=="></p>',
    )
    expect(f.asked).toEqual(['kvlasset://vault/assets%2Fa.png'])
  })

  it.each([
    ['percent-encoded path', '<img src="%E5%9B%BE%20x.jpg">', '<img src="data:image/jpeg;base64,AQID">'],
    ['one leading slash dropped', '<img src="/assets/a.png">', '<img src="data:image/png;base64,iVBORw==">'],
    ['escaped "&" in the attribute', '<img src="a&amp;b.gif">', '<img src="data:image/gif;base64,Bw==">'],
    ['kvlasset address as it is', '<img src="kvlasset://vault/assets%2Fa.png">', '<img src="data:image/png;base64,iVBORw==">'],
    ['404 keeps the address', '<img src="missing.png">', '<img src="missing.png">'],
    ['500 keeps the address', '<img src="gone.png">', '<img src="gone.png">'],
    ['a failing fetch keeps the address', '<img src="boom.png">', '<img src="boom.png">'],
    ['bad percent-encoding is used as it stands', '<img src="%E5%ZZ.png">', '<img src="%E5%ZZ.png">'],
    ['web and data sources are left alone', '<img src="https://x/y.png"><img src="data:image/png;base64,AA==">', '<img src="https://x/y.png"><img src="data:image/png;base64,AA==">'],
  ])('%s', async (_name, html, expected) => {
    expect(await inlineImages(html, fakeFetch(table))).toBe(expected)
  })

  it('fetches nothing for web addresses', async () => {
    const f = fakeFetch(table)
    await inlineImages('<img src="http://x/a.png"><img src="blob:abc">', f)
    expect(f.asked).toEqual([])
  })

  it('inlines the image of a Markdown reference with spaces end to end', async () => {
    const html = await renderExportHtml('![](<assets/a.png>) ![[a.png]]', ctx())
    expect(await inlineImages(html, fakeFetch(table))).toBe(
      '<p><img src="data:image/png;base64,iVBORw==" alt=""> <img src="data:image/png;base64,iVBORw==" alt="a.png"></p>\n',
    )
  })

  it('maps a source to the asset address', () => {
    expect(imageAddress('assets/%E5%9B%BE.png')).toBe('kvlasset://vault/assets%2F%E5%9B%BE.png')
  })
})

describe('style sheet and document', () => {
  it.each([
    ['dark', ['color: #dcddde', 'background: #1e1e1e', 'a { color: #a882ff; }', 'pre { background: #161616; border: 1px solid #333;']],
    ['light', ['color: #222', 'background: #fff', 'a { color: #705dcf; }', 'border-top: 1px solid #d8d8d8']],
    ['system', ['color: #222', 'background: #fff']],
  ])('theme %s', (theme, parts) => {
    const css = exportStyleSheet(theme)
    for (const part of parts) expect(css).toContain(part)
    expect(css).toContain('@media print { body { padding: 0; } }')
  })

  it('writes the document one element a line', () => {
    const lines = exportDocument('Plan', '<p>x</p>', 'light').split('\n')
    const css = exportStyleSheet('light').split('\n')
    expect(lines.slice(0, 6)).toEqual([
      '<!DOCTYPE html>',
      '<html lang="zh-CN">',
      '<head>',
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      '<title>Plan</title>',
    ])
    expect(lines.slice(6, 6 + css.length).join('\n')).toBe('<style>' + css.join('\n') + '</style>')
    expect(lines.slice(6 + css.length)).toEqual([
      '</head>',
      '<body>',
      '<h1 class="export-title">Plan</h1>',
      '<p>x</p>',
      '</body>',
      '</html>',
    ])
  })

  it('escapes the name in the title, the heading and the print root', () => {
    const doc = exportDocument('a <i>b', '', 'dark')
    expect(doc).toContain('<title>a &lt;i&gt;b</title>')
    expect(doc).toContain('<h1 class="export-title">a &lt;i&gt;b</h1>')
    expect(printRootHtml('a <i>b', '<p>x</p>', 'dark')).toBe(
      '<style>@media print {\n' + exportStyleSheet('dark') + '\n}</style><h1>a &lt;i&gt;b</h1><p>x</p>',
    )
  })

  it('the HTML reads back with one parser', () => {
    // sanity: the export's own Markdown parses to the same HTML with a fresh parser
    const md = new MarkdownIt('default', { html: false, linkify: true })
    expect(md.render(toExportMarkdown('[[My Note]]', NOTES))).toBe('<p><a href="My%20Note.html">My Note</a></p>\n')
  })
})
