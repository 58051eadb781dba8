import { afterEach, describe, expect, it } from 'vitest'
import {
  embedImagePath,
  escapeAttribute,
  escapeHtml,
  extractBlock,
  extractHeadingSection,
  extractOutline,
  headingSlug,
  isImagePath,
  renderMarkdown,
  resolveNoteLink,
  splitFrontMatter,
} from '../render/markdown.js'
import { applyLanguage } from '../i18n/index.js'

afterEach(() => applyLanguage('zh'))

// A context that resolves the targets it is given.
const resolving = (...known) => ({
  resolveNote: (target) => (known.includes(target) ? target + '.md' : null),
})

// Parses the rendered HTML of one inline snippet into a list of simple nodes.
const inner = (html) => html.replace(/^<p>/, '').replace(/<\/p>\n$/, '')

describe('renderMarkdown: wiki links', () => {
  it.each([
    ['[[Note]]', 'Note', 'internal-link', 'Note', ''],
    ['[[Note|Shown]]', 'Shown', 'internal-link', 'Note', ''],
    ['[[Note#Part]]', 'Note#Part', 'internal-link', 'Note', 'Part'],
    ['[[#Part]]', 'Part', 'internal-link is-unresolved', '', 'Part'],
    ['[[]]', 'Same-page link', 'internal-link is-unresolved', '', ''],
    ['[[ Note # Part | x ]]', 'x', 'internal-link', 'Note', ' Part'],
    ['[[Note#^abc|shown]]', 'shown', 'internal-link', 'Note', '^abc'],
    ['[[Note|]]', 'Note', 'internal-link', 'Note', ''],
    ['[[Other]]', 'Other', 'internal-link is-unresolved', 'Other', ''],
  ])('%s', (source, text, cls, target, subpath) => {
    applyLanguage('en')
    const html = inner(renderMarkdown(source, resolving('Note')))
    expect(html).toBe(
      `<a class="${cls}" data-target="${target}" data-subpath="${subpath}" href="javascript:void(0)">${text}</a>`,
    )
  })

  it('names the same-page link in the interface language', () => {
    expect(renderMarkdown('[[]]')).toContain('>同页链接</a>')
  })

  it('counts every link as unresolved without a context, and after a render', () => {
    expect(renderMarkdown('[[Note]]')).toContain('is-unresolved')
    renderMarkdown('[[Note]]', resolving('Note'))
    expect(renderMarkdown('[[Note]]')).toContain('is-unresolved')
  })

  it('empties the context slot when a resolver throws', () => {
    const throwing = {
      resolveNote() {
        throw new Error('boom')
      },
    }
    expect(() => renderMarkdown('[[Note]]', throwing)).toThrow('boom')
    expect(renderMarkdown('[[Note]]')).toContain('is-unresolved')
  })

  it.each([
    ['[[a[b]]', '[[a[b]]'],
    ['[[open but not closed', '[[open but not closed'],
    ['[[line\nbreak]]', '[[line\nbreak]]'],
  ])('%j stays text', (source, text) => {
    expect(inner(renderMarkdown(source))).toBe(text)
  })

  it('escapes targets, subpaths and texts', () => {
    const html = renderMarkdown('[[<b>"x"#\'y\'|<i>]]')
    expect(html).toContain('data-target="&lt;b&gt;&quot;x&quot;"')
    expect(html).toContain('data-subpath="&#39;y&#39;"')
    expect(html).toContain('>&lt;i&gt;</a>')
    expect(html).not.toContain('<b>')
  })

  it('is recognised inside emphasis and headings', () => {
    expect(renderMarkdown('**[[Note]]**', resolving('Note'))).toContain('<strong><a class="internal-link"')
    expect(renderMarkdown('# See [[Note]]', resolving('Note'))).toContain('<a class="internal-link"')
  })
})

describe('renderMarkdown: embeds and images', () => {
  it('turns an embed into an empty placeholder, an image into an img', () => {
    expect(inner(renderMarkdown('![[image.png]]'))).toBe(
      '<div class="kvl-embed" data-embed-target="image.png" data-embed-sub=""></div>',
    )
    expect(inner(renderMarkdown('![[Note#^b1|x]]'))).toBe(
      '<div class="kvl-embed" data-embed-target="Note" data-embed-sub="^b1"></div>',
    )
    expect(inner(renderMarkdown('![alt](x.png)'))).toBe(
      '<img src="kvlasset://vault/x.png" alt="alt" loading="lazy">',
    )
  })

  it.each([
    ['![](assets/图片.png)', 'kvlasset://vault/assets%2F%E5%9B%BE%E7%89%87.png'],
    ['![](/pic.png)', 'kvlasset://vault/pic.png'],
    ['![](https://x/y.png)', 'https://x/y.png'],
    ['![](HTTP://x/y.png)', 'HTTP://x/y.png'],
    ['![](<Pasted image 1.png>)', 'kvlasset://vault/Pasted%20image%201.png'],
    ['![](a%2.png)', 'kvlasset://vault/a%252.png'],
    ['![](data:image/png;base64,AAA=)', 'data:image/png;base64,AAA='],
    ['![](kvlasset://vault/a.png)', 'kvlasset://vault/a.png'],
  ])('image %s loads from %s', (source, src) => {
    expect(renderMarkdown(source)).toContain(`<img src="${src}"`)
  })

  it.each(['![](javascript:alert(1))', '![](vbscript:x)', '![](file:///etc/passwd)'])(
    'refuses the script or file source of %s',
    (source) => {
      const html = renderMarkdown(source)
      expect(html).not.toMatch(/src="(?:javascript|vbscript|file):/i)
      expect(html).not.toContain('kvlasset://vault/javascript')
    },
  )

  it('takes the raw label as alt and drops the title', () => {
    const html = renderMarkdown('![a *b* "c"](x.png "Title")')
    expect(html).toContain('alt="a *b* &quot;c&quot;"')
    expect(html).not.toContain('Title')
  })
})

describe('renderMarkdown: tags', () => {
  it.each([
    ['#tag', 'tag'],
    ['(#tag)', 'tag'],
    ['#tag/', 'tag'],
    ['　#标签', '标签'],
    ['#a/b-c', 'a/b-c'],
    ['x #_x1', '_x1'],
    ['#2024a', '2024a'],
  ])('%s is the tag %s', (source, tag) => {
    const html = renderMarkdown(source)
    expect(html).toContain(
      `<a class="md-tag" data-tag="${tag}" href="javascript:void(0)">#${tag}</a>`,
    )
  })

  it.each(['a#b', '#123', '#', '# heading?', '\\#tag', '&#123;', '[#x](y)', '`#code`'])(
    '%s holds no tag',
    (source) => {
      expect(renderMarkdown(source)).not.toContain('md-tag')
    },
  )

  it('keeps the trailing slashes out of the tag but past the text', () => {
    expect(inner(renderMarkdown('#proj// next'))).toBe(
      '<a class="md-tag" data-tag="proj" href="javascript:void(0)">#proj</a> next',
    )
  })
})

describe('renderMarkdown: marks', () => {
  it.each([
    ['==x==', '<mark class="md-mark">x</mark>'],
    ['a ==two words== b', 'a <mark class="md-mark">two words</mark> b'],
    ['==**x**==', '<mark class="md-mark">**x**</mark>'],
    ['==<b>==', '<mark class="md-mark">&lt;b&gt;</mark>'],
    ['==a=b==', '==a=b=='],
    ['====', '===='],
    ['==open', '==open'],
  ])('%s', (source, html) => {
    expect(inner(renderMarkdown(source))).toBe(html)
  })
})

describe('renderMarkdown: headings, front matter, tasks, HTML', () => {
  it.each([
    ['# Hello, World!', '<h1 id="kvl-h-hello-world" data-heading="Hello, World!">Hello, World!</h1>'],
    ['## !!!', '<h2 id="kvl-h-h" data-heading="!!!">!!!</h2>'],
    ['### A **b**', '<h3 id="kvl-h-a-b" data-heading="A **b**">A <strong>b</strong></h3>'],
    ['# "q" ##', '<h1 id="kvl-h-q" data-heading="&quot;q&quot;">&quot;q&quot;</h1>'],
  ])('%s', (source, html) => {
    expect(renderMarkdown(source)).toBe(html + '\n')
  })

  it('leaves out a BOM and a CRLF front matter', () => {
    expect(renderMarkdown('\uFEFF---\r\ntitle: x\r\n---\r\nBody')).toBe('<p>Body</p>\n')
  })

  it('renders a front matter that never closes as text', () => {
    const html = renderMarkdown('---\ntitle: x\nBody')
    expect(html).toContain('<hr>')
    expect(html).toContain('title: x')
  })

  it('turns tight task items into disabled checkboxes', () => {
    expect(renderMarkdown('- [ ] open\n- [x] done\n- [X] also\n- plain\n- [y] no')).toBe(
      '<ul>\n' +
        '<li><input type="checkbox" class="md-task" disabled> open</li>\n' +
        '<li><input type="checkbox" class="md-task" disabled checked> done</li>\n' +
        '<li><input type="checkbox" class="md-task" disabled checked> also</li>\n' +
        '<li>plain</li>\n' +
        '<li>[y] no</li>\n' +
        '</ul>\n',
    )
  })

  it('leaves loose task items as text', () => {
    const html = renderMarkdown('- [ ] one\n\n- [x] two')
    expect(html).not.toContain('md-task')
    expect(html).toContain('<li>\n<p>[ ] one</p>')
  })

  it('shows raw HTML as text', () => {
    const html = renderMarkdown('<script>alert(1)</script>\n\na <img src=x onerror=y> b')
    expect(html).not.toContain('<script')
    expect(html).not.toContain('<img')
    expect(html).toContain('&lt;script&gt;')
  })

  it('links bare web addresses and keeps single line breaks as spaces', () => {
    expect(renderMarkdown('see https://example.com\nnext')).toBe(
      '<p>see <a href="https://example.com">https://example.com</a>\nnext</p>\n',
    )
  })

  // A large input: the time limit is for a loaded machine, not a speed check.
  it('renders a long mixed note whole', { timeout: 60_000 }, () => {
    const lines = []
    for (let i = 0; i < 5000; i++) {
      if (i % 50 === 0) lines.push(`## Section ${i}`)
      else if (i % 7 === 0) lines.push(`- [ ] item [[Note ${i}]] #tag${i} ==hi==`)
      else lines.push(`Line ${i} with **bold** and [[Link|alias]] and \`code\``)
    }
    const html = renderMarkdown(lines.join('\n'), resolving('Link'))
    expect(html).toContain('id="kvl-h-section-4950"')
    expect(html.match(/class="md-task"/g)).toHaveLength(700)
    expect(html).toContain('data-tag="tag4998"')
  })
})

describe('splitFrontMatter', () => {
  it.each([
    ['---\na: 1\n---\nbody', 'a: 1\n', 'body', 3],
    ['---\n---\nbody', '', 'body', 2],
    ['---\r\na: 1\r\n---\r\nbody', 'a: 1\r\n', 'body', 3],
    ['---\na: 1\n...\nbody', 'a: 1\n', 'body', 3],
    ['---\na: 1\n---   \nbody', 'a: 1\n', 'body', 3],
    ['---\ntitle: x\n---', 'title: x\n', '', 3],
    ['\uFEFF---\na\n---\nb', 'a\n', 'b', 3],
  ])('%j', (text, fm, body, bodyStartLine) => {
    expect(splitFrontMatter(text)).toEqual({ fm, body, bodyStartLine })
  })

  it.each([
    ['no front matter', 'no front matter'],
    ['---\nnever closed\n----\n--- x\n', '---\nnever closed\n----\n--- x\n'],
    ['---', '---'],
    ['--- \na\n---\n', '--- \na\n---\n'],
    ['\uFEFFplain', 'plain'],
    ['x\n---\na\n---\n', 'x\n---\na\n---\n'],
  ])('%j has none', (text, body) => {
    expect(splitFrontMatter(text)).toEqual({ fm: null, body, bodyStartLine: 0 })
  })
})

describe('headingSlug', () => {
  it.each([
    ['Hello, World!', 'hello-world'],
    ['  Two   words ', 'two-words'],
    ['A - B', 'a---b'],
    ['!!!', 'h'],
    ['', 'h'],
    ['中文 标题', '中文-标题'],
    ['snake_case-1', 'snake_case-1'],
    ['Ünïcode Ω', 'ünïcode-ω'],
  ])('%j → %j', (text, slug) => {
    expect(headingSlug(text)).toBe(slug)
  })
})

describe('extractOutline', () => {
  it('lists headings with their lines in the whole note', () => {
    const text = '---\na: 1\n---\n# One\ntext\n   ## Two ##\n####### seven\n#nospace\n```\n# in code\n```\n### \n#### Three\r\n'
    expect(extractOutline(text)).toEqual([
      { level: 1, text: 'One', line: 3 },
      { level: 2, text: 'Two', line: 5 },
      { level: 1, text: 'in code', line: 9 },
      { level: 4, text: 'Three', line: 12 },
    ])
  })

  it('skips lines indented four spaces and gives nothing for no headings', () => {
    expect(extractOutline('    # code\nplain')).toEqual([])
    expect(extractOutline('')).toEqual([])
  })
})

describe('extractHeadingSection', () => {
  const note = '# Top\nintro\n## Part\nline 1\n### Sub\nline 2\n## Next\nafter\n# Other'

  it.each([
    ['Part', 'line 1\n### Sub\nline 2'],
    ['  part ', 'line 1\n### Sub\nline 2'],
    ['Sub', 'line 2'],
    ['Top', 'intro\n## Part\nline 1\n### Sub\nline 2\n## Next\nafter'],
    ['Other', ''],
    ['Missing', ''],
  ])('%j', (heading, section) => {
    expect(extractHeadingSection(note, heading)).toBe(section)
  })

  it('takes the first of equal headings and reads CRLF notes', () => {
    expect(extractHeadingSection('## A\nfirst\n## A\nsecond', 'a')).toBe('first')
    expect(extractHeadingSection('## A\r\nfirst\r\n## B\r\n', 'A')).toBe('first')
  })
})

describe('extractBlock', () => {
  const note = 'before\n\nfirst line\nsecond ^b1\nthird\n\nx^2\n\nend ^b1'

  it.each([
    ['b1', 'first line\nsecond ^b1\nthird'],
    ['2', 'x'],
    ['none', ''],
  ])('%j', (id, block) => {
    expect(extractBlock(note, id)).toBe(block)
  })

  it('removes the id at the end of the block with its white space', () => {
    expect(extractBlock('a paragraph ^p-1  \n\nnext', 'p-1')).toBe('a paragraph')
    expect(extractBlock('  \nonly line ^a ^b\n', 'b')).toBe('only line ^a')
    expect(extractBlock('text ^a ^b', 'a')).toBe('')
  })
})

describe('image names and embed paths', () => {
  it.each([
    ['a.png', true],
    ['Photo.JPG', true],
    ['x/y.avif', true],
    ['pic.jpeg', true],
    ['icon.ICO', true],
    ['png', false],
    ['a.pdf', false],
    ['a.png.md', false],
  ])('isImagePath(%j) is %s', (name, expected) => {
    expect(isImagePath(name)).toBe(expected)
  })

  it.each([
    ['pic.png', 'files/', 'files/pic.png'],
    ['pic.png', '/', 'assets/pic.png'],
    ['pic.png', '', 'assets/pic.png'],
    ['pic.png', null, 'assets/pic.png'],
    [' pic.png ', ' //media// ', 'media/pic.png'],
    ['img/pic.png', 'files', 'img/pic.png'],
    ['img\\pic.png', 'files', 'img/pic.png'],
    ['  ', 'files', ''],
  ])('embedImagePath(%j, %j) is %j', (target, dir, path) => {
    expect(embedImagePath(target, dir)).toBe(path)
  })
})

describe('resolveNoteLink', () => {
  const notes = [
    { path: 'a/Plan.md', title: 'Plan', aliases: [] },
    { path: 'b/plan.md', title: 'plan', aliases: ['Roadmap'] },
    { path: 'Root.md', title: 'Root', aliases: ['R', 'r'] },
    { path: 'c/Other.md', title: 'Other', aliases: ['roadmap'] },
    { path: 'd/notes.txt.md', title: 'notes.txt', aliases: ['x.md'] },
  ]

  it.each([
    ['plan', 'a/Plan.md', true],
    ['Plan.md', 'a/Plan.md', true],
    ['b/plan', 'b/plan.md', false],
    ['B\\PLAN.MD', 'b/plan.md', false],
    ['a/Plan', 'a/Plan.md', false],
    ['root', 'Root.md', false],
    ['r', 'Root.md', false],
    ['roadmap', 'b/plan.md', true],
    ['x.md', 'd/notes.txt.md', false],
    ['notes.txt', 'd/notes.txt.md', false],
    ['zz/plan', null, false],
    ['  ', null, false],
    ['missing', null, false],
  ])('%j → %j (ambiguous %s)', (target, path, ambiguous) => {
    expect(resolveNoteLink(target, notes)).toEqual({ path, ambiguous })
  })

  it('follows a replaced note list', () => {
    expect(resolveNoteLink('new', notes).path).toBe(null)
    const more = [...notes, { path: 'New.md', title: 'New', aliases: [] }]
    expect(resolveNoteLink('new', more).path).toBe('New.md')
    expect(resolveNoteLink('new', []).path).toBe(null)
  })

  it('takes the first in list order when a path and its ".md" form both exist', () => {
    const list = [
      { path: 'x/a.md', title: 'a', aliases: [] },
      { path: 'x/a', title: 'a', aliases: [] },
    ]
    expect(resolveNoteLink('x/a', list).path).toBe('x/a.md')
  })
})

describe('escapes', () => {
  it.each([
    ['a & b', 'a &amp; b', 'a &amp; b'],
    ['<x y="z">', '&lt;x y=&quot;z&quot;&gt;', '&lt;x y=&quot;z&quot;&gt;'],
    ["it's", "it's", 'it&#39;s'],
    ['&amp;', '&amp;amp;', '&amp;amp;'],
  ])('%j', (text, html, attribute) => {
    expect(escapeHtml(text)).toBe(html)
    expect(escapeAttribute(text)).toBe(attribute)
  })
})
