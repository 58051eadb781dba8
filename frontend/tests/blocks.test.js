import MarkdownIt from 'markdown-it'
import { describe, expect, it } from 'vitest'
import {
  clearBlockCache,
  createBlockCache,
  diffBlocks,
  planBlocks,
  planHtml,
  pruneCache,
  renderPlan,
  resolutionKey,
  SPARE_BLOCKS,
} from '../render/blocks.js'
import { parseBlocks, PIECE_LINES, renderMarkdown, renderParsedBlocks, reparseBlocks } from '../render/markdown.js'
import { ChangeSet, Text } from '@codemirror/state'
import { editSpan } from '../editor/setup.js'

const context = { resolveNote: (target) => (target === 'Known' ? 'Known.md' : null) }

// Renders `text` block by block through `cache`, as the preview does.
function blockwise(text, cache = createBlockCache(), ctx = context) {
  const plan = planBlocks(text, cache)
  expect(renderPlan(plan, ctx, cache)).toBe(true)
  pruneCache(plan, cache)
  return { html: planHtml(plan), plan }
}

const DOCUMENTS = {
  empty: '',
  'front matter only': '---\ntitle: x\n---\n',
  'front matter with BOM and CRLF': '\uFEFF---\r\ntags: [a]\r\n---\r\n# Head\r\n\r\ntext\r\n',
  'unclosed front matter': '---\ntitle: x\n\nbody',
  paragraphs: 'one\ntwo\n\nthree\n\n\n\nfour',
  'fenced code with blank lines': 'a\n\n```js\nlet x = 1\n\n\n# not a heading\n```\n\nafter',
  'unclosed fence': 'a\n\n```\ncode\n\nmore code',
  'tilde fence inside backticks': '````\n```\n~~~\n````\nz',
  'indented code': 'p\n\n    code\n\n    more\n\nq',
  'tight list': '- a\n- b\n- c',
  'loose list': '- a\n\n- b\n- c',
  'nested lists': '- a\n  - b\n\n    c\n- d\n\n1. x\n2. y',
  'task lists': '- [ ] open\n- [x] done\n-  [X] spaced\n\n- [ ] loose\n\n- [ ] item',
  'reference used before its definition': 'see [it][ref] and [ref]\n\n[ref]: https://x.test "T"\n\nagain [ref]',
  'reference inside a list': '- [a]\n\n[a]: /u\n',
  table: '| a | b |\n|:--|--:|\n| 1 | 2 |\n| 3 |\n\nafter',
  'setext headings': 'Title\n=====\n\nSub\n---\n\ntext\n***\n',
  'blockquote with lazy lines': '> quoted\nlazy\n> > inner\n\nout',
  'raw html': '<div>\nx\n</div>\n\n<b>inline</b> text',
  'wiki links, embeds, tags and marks': '[[Known]] [[Missing|m]] #tag ==mark==\n\n![[Known#Part]]\n\n![[pic.png]]\n\n# H #t',
  'links found in text': 'mail a@b.test or http://x.test/p?q=1, //host.test and www.x.test.\n\nno link: 3.14 a:b',
  'images and links': '![alt](assets/图片.png) [l](http://x.test) <http://auto.test>',
  'NUL character': 'a\u0000b\n\nc',
  headings: '# One\n## Two ##\n###### Six\n####### seven',
}

describe('block-wise rendering equals the whole render', () => {
  it.each(Object.entries(DOCUMENTS))('%s', (_, text) => {
    expect(blockwise(text).html).toBe(renderMarkdown(text, context))
  })

  it('keeps one block per top-level element', () => {
    const { blocks } = parseBlocks('# h\n\npara\n\n- a\n- b\n\n```\nx\n```\n')
    expect(blocks.map((block) => block.key)).toEqual(['# h\n', 'para\n', '- a\n- b\n\n', '```\nx\n```\n'])
  })
})

// The HTML of a long block's pieces put back together: the whole render's HTML.
const rejoined = (html) =>
  html
    .replace(/<\/(p|ul|ol)>\n<\1(?: start="\d+")? class="kvl-piece-next(?: kvl-piece-more)?">\n?/g, (_, tag) => (tag === 'p' ? '\n' : ''))
    .replaceAll(' class="kvl-piece-more"', '')
const manyLines = (n, line) => Array.from({ length: n }, (_, i) => line(i)).join('\n') + '\n'

describe('long paragraphs and lists in pieces', () => {
  const LONG = {
    paragraph: manyLines(400, (i) => `line ${i} with [[Known]] and #tag${i % 3} ==m==`),
    'paragraph with lines that cannot start a piece': manyLines(200, (i) => (i % 60 < 20 ? `  indented ${i}` : i % 60 < 40 ? `${i}. not a list` : `word ${i}`)),
    'tight list': manyLines(300, (i) => `- item ${i} [[Known]]`),
    'loose ordered list from 3': manyLines(150, (i) => `${i + 3}. item ${i}\n`),
    'list of items with sublists': manyLines(100, (i) => `- item ${i}\n  - sub ${i}\n\n    more ${i}`),
  }
  it.each(Object.entries(LONG))('%s: pieces of the block that join up to the whole render', (_, text) => {
    const { html, plan } = blockwise(text)
    expect(plan.blocks.length).toBeGreaterThan(1)
    for (const block of plan.blocks) expect(block.lines[1] - block.lines[0]).toBeLessThan(3 * PIECE_LINES)
    expect(plan.blocks.at(-1).lines[1]).toBe(text.split('\n').length - 1)
    expect(rejoined(html)).toBe(renderMarkdown(text, context))
  })

  it('numbers the items of each piece of an ordered list on from the piece before', () => {
    const { plan } = blockwise(LONG['loose ordered list from 3'])
    expect(plan.blocks[0].html.startsWith('<ol start="3" class="kvl-piece-more">')).toBe(true)
    expect(plan.blocks[1].html).toMatch(/^<ol start="(\d+)" class="kvl-piece-next kvl-piece-more">\n<li>\n<p>item \d+/)
    const start = Number(plan.blocks[1].html.match(/start="(\d+)"/)[1])
    expect(plan.blocks[1].html).toContain(`<p>item ${start - 3}</p>`)
  })

  it('renders again only the piece an edit touched', () => {
    const text = LONG.paragraph
    const cache = createBlockCache()
    blockwise(text, cache)
    const edited = text.replace('line 210 ', 'line 210 typed ')
    const { html, plan } = blockwise(edited, cache)
    expect(plan.pending).toHaveLength(1)
    expect(rejoined(html)).toBe(renderMarkdown(edited, context))
  })
})

// Edits that change how the text around them reads, each applied to a cache
// that already holds the text before.
const EDITS = [
  ['opening a fence turns the rest into code', 'a\n\nb\n\nc', 'a\n\n```\nb\n\nc'],
  ['closing a fence', 'a\n\n```\nb\n\nc', 'a\n\n```\nb\n```\n\nc'],
  ['an underline makes a heading', 'text\n\nmore', 'text\n---\n\nmore'],
  ['a blank line makes a list loose', '- a\n- b\n- c', '- a\n\n- b\n- c'],
  ['a delimiter row makes a table', '| a |\n\nx', '| a |\n|---|\n\nx'],
  ['a definition added at the end', 'see [r]\n\nx', 'see [r]\n\nx\n\n[r]: /there'],
  ['a definition changed', 'see [r]\n\n[r]: /a', 'see [r]\n\n[r]: /b'],
  ['front matter added', '---\nx\n\nbody', '---\nx\n---\n\nbody'],
  ['a lazy line joins a quote', '> q\n\nlazy', '> q\nlazy'],
  ['an item indented into the one above', '- a\n- b', '- a\n  - b'],
]

describe('block-wise rendering after an edit', () => {
  it.each(EDITS)('%s', (_, before, after) => {
    const cache = createBlockCache()
    blockwise(before, cache)
    expect(blockwise(after, cache).html).toBe(renderMarkdown(after, context))
  })

  it('renders only the block an edit touched', () => {
    const text = Array.from({ length: 50 }, (_, i) => `Paragraph ${i} with [[Known]].`).join('\n\n')
    const cache = createBlockCache()
    blockwise(text, cache)
    const edited = text.replace('Paragraph 20 ', 'Paragraph 20 typed ')
    const { html, plan } = blockwise(edited, cache)
    expect(plan.pending).toHaveLength(1)
    expect(html).toBe(renderMarkdown(edited, context))
  })

  it('matches the whole render over a run of random edits', { timeout: 60_000 }, () => {
    // Small steps of Markdown syntax typed and deleted at seeded places.
    let seed = 12345
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648
      return seed % n
    }
    const pieces = ['\n', '\n\n', '```', '- ', '# ', '> ', '|', '---', '[r]', '\n[r]: /u\n', '    ', '==', '[[', ']]', 'x', ' ', '*']
    let text = Object.values(DOCUMENTS).join('\n\n')
    const cache = createBlockCache()
    for (let step = 0; step < 300; step++) {
      const at = random(text.length + 1)
      if (random(3) === 0 && text.length > 0) text = text.slice(0, at) + text.slice(at + 1 + random(4))
      else text = text.slice(0, at) + pieces[random(pieces.length)] + text.slice(at)
      const { html } = blockwise(text, cache)
      if (html !== renderMarkdown(text, context)) throw new Error(`differs after step ${step}:\n${text}`)
    }
  })
})

describe('the block cache', () => {
  it('renders again after clearing, for a context that resolves otherwise', () => {
    const cache = createBlockCache()
    const text = '[[Known]]\n\n[[Other]]'
    blockwise(text, cache)
    const other = { resolveNote: (target) => (target === 'Other' ? 'Other.md' : null) }
    clearBlockCache(cache)
    expect(blockwise(text, cache, other).html).toBe(renderMarkdown(text, other))
  })

  it('holds the blocks of the last render and lets the others go before they grow past a bound', () => {
    const cache = createBlockCache()
    blockwise('a\n\nb', cache)
    blockwise('a\n\nc', cache)
    expect(cache.html.get('c')).toBe('<p>c</p>\n')
    // Every edit leaves a block behind; the cache never holds many more than the note's blocks.
    let largest = 0
    for (let i = 0; i < 3 * SPARE_BLOCKS; i++) {
      blockwise(`a\n\nedit ${i}`, cache)
      largest = Math.max(largest, cache.html.size)
      expect(cache.html.get(`edit ${i}`)).toBe(`<p>edit ${i}</p>\n`)
      expect(cache.html.has('a\n')).toBe(true)
    }
    expect(largest).toBeLessThanOrEqual(2 * 1.5 + SPARE_BLOCKS + 1)
    expect(cache.html.size).toBeLessThan(largest)
  })
})

describe('renderPlan', () => {
  it('stops at the deadline after one slice and goes on where it stopped', () => {
    const text = Array.from({ length: 40 }, (_, i) => `p${i}`).join('\n\n')
    const cache = createBlockCache()
    const plan = planBlocks(text, cache)
    const past = () => 1
    expect(renderPlan(plan, context, cache, 0, past)).toBe(false)
    const first = plan.blocks.filter((block) => block.html !== null).length
    expect(first).toBeGreaterThan(0)
    expect(first).toBeLessThan(40)
    // The rendered ones lead: the first screen can be shown before the rest.
    expect(plan.blocks.slice(0, first).every((block) => block.html !== null)).toBe(true)
    expect(renderPlan(plan, context, cache)).toBe(true)
    expect(planHtml(plan)).toBe(renderMarkdown(text, context))
  })
})

describe('diffBlocks', () => {
  it.each([
    ['nothing changed', ['a', 'b'], ['a', 'b'], []],
    ['one block changed', ['a', 'b', 'c'], ['a', 'x', 'c'], [{ from: 1, to: 2, at: 1, until: 2 }]],
    ['two apart', ['a', 'b', 'c', 'd'], ['x', 'b', 'c', 'y'], [{ from: 0, to: 1, at: 0, until: 1 }, { from: 3, to: 4, at: 3, until: 4 }]],
    ['a block added', ['a', 'c'], ['a', 'b', 'c'], [{ from: 1, to: 1, at: 1, until: 2 }]],
    ['a block removed', ['a', 'b', 'c'], ['a', 'c'], [{ from: 1, to: 2, at: 1, until: 1 }]],
    ['split in two', ['a', 'bc', 'd'], ['a', 'b', 'c', 'd'], [{ from: 1, to: 2, at: 1, until: 3 }]],
    ['from nothing', [], ['a'], [{ from: 0, to: 0, at: 0, until: 1 }]],
    ['to nothing', ['a'], [], [{ from: 0, to: 1, at: 0, until: 0 }]],
    ['repeated blocks', ['a', 'a'], ['a', 'a', 'a'], [{ from: 2, to: 2, at: 2, until: 3 }]],
  ])('%s', (_, before, after, runs) => {
    expect(diffBlocks(before, after)).toEqual(runs)
    // Applying the runs from the end gives the new list.
    const result = [...before]
    for (const run of [...runs].reverse()) result.splice(run.from, run.to - run.from, ...after.slice(run.at, run.until))
    expect(result).toEqual(after)
  })
})

describe('resolutionKey', () => {
  const note = (path, title, aliases = []) => ({ path, title, aliases, tags: ['t'] })
  it('changes with a path, title or alias and with nothing else', () => {
    const base = resolutionKey([note('a.md', 'a'), note('b.md', 'b', ['x'])])
    expect(resolutionKey([note('a.md', 'a'), { ...note('b.md', 'b', ['x']), tags: ['other'] }])).toBe(base)
    expect(resolutionKey([note('a.md', 'A'), note('b.md', 'b', ['x'])])).not.toBe(base)
    expect(resolutionKey([note('a.md', 'a'), note('b.md', 'b', ['y'])])).not.toBe(base)
    expect(resolutionKey([note('c.md', 'a'), note('b.md', 'b', ['x'])])).not.toBe(base)
  })
})

describe('linkify', () => {
  // The renderer skips linkify-it's scan for text that cannot hold a link; the
  // links found must be those of a plain parser with the same options.
  const plain = new MarkdownIt('default', { html: false, linkify: true, breaks: false })
  it.each([
    'http://x.test and https://y.test/a?b=c#d',
    'ftp://files.test/f mailto:me@x.test',
    'write to a@b.test, or me@host.test.',
    '//relative.test/path and a//b',
    'www.example.com example.com no-dots-here',
    'time 10:30 and a:b c@d',
    'plain words only\nand another line',
    'HTTP://UPPER.TEST',
  ])('%s', (text) => {
    expect(renderMarkdown(text)).toBe(plain.render(text))
  })
})

describe('parsing again only around an edit', () => {
  // The blocks' keys, lines and HTML: what the preview takes from a parse.
  // Blocks kept from the parse before take their HTML from `known`, which then
  // holds the HTML of every block of this parse.
  function shape(parsed, known) {
    renderParsedBlocks(parsed, parsed.blocks.filter((block) => block.tokens), context)
    const out = parsed.blocks.map((block) => ({ key: block.key, lines: block.lines, html: block.html ?? known.get(block.key) }))
    for (const block of out) known.set(block.key, block.html)
    return out
  }
  const htmlsOf = (text) => {
    const known = new Map()
    shape(parseBlocks(text), known)
    return known
  }
  const keysOnly = (parsed) => parsed.blocks.map((block) => ({ key: block.key, lines: block.lines }))
  const always = () => true

  const note = Array.from({ length: 60 }, (_, i) =>
    i % 5 === 0 ? `## Part ${i}` : i % 5 === 1 ? `- item ${i}\n- [ ] task ${i}` : `Text ${i} with [[Known]] and #tag.`,
  ).join('\n\n')

  it.each([
    ['a word typed into a paragraph', (t) => t.replace('Text 22 ', 'Text 22 typed ')],
    ['a paragraph split in two', (t) => t.replace('Text 22 with', 'Text 22\n\nwith')],
    ['two blocks joined', (t) => t.replace('Text 22 with [[Known]] and #tag.\n\n', 'Text 22 with [[Known]] and #tag.\n')],
    ['a line turned into a list item', (t) => t.replace('Text 23 ', '- Text 23 ')],
    ['a line indented into the list above', (t) => t.replace('\n\nText 12 ', '\n\n  Text 12 ')],
    ['an underline under a paragraph', (t) => t.replace('Text 22 with [[Known]] and #tag.', 'Text 22\n---')],
    ['text added at the very end', (t) => t + '\n\nlast words'],
    ['text added at the very start', (t) => 'first words\n\n' + t],
  ])('%s parses as the whole text does', (_, edit) => {
    const before = parseBlocks(note)
    const after = edit(note)
    const parsed = reparseBlocks(before, after, always)
    expect(parsed).not.toBeNull()
    expect(keysOnly(parsed)).toEqual(keysOnly(parseBlocks(after)))
    expect(shape(parsed, htmlsOf(note)).map((b) => b.html).join('')).toBe(renderMarkdown(after, context))
  })

  it.each([
    ['a fence opened', (t) => t.replace('Text 22 ', '```\nText 22 ')],
    ['a fence closed', (t) => t.replace('```\n', '```\nx\n```\n')],
    ['a reference definition added', (t) => t.replace('Text 22 ', '[Known]: /there\n\nText 22 ')],
  ])('%s makes the whole text parsed again', (_, edit) => {
    const text = note + '\n\n```\nopen code'
    expect(reparseBlocks(parseBlocks(text), edit(text), always)).toBeNull()
  })

  it('parses the whole text when a block kept outside has no HTML known', () => {
    const after = note.replace('Text 22 ', 'Text 22 typed ')
    expect(reparseBlocks(parseBlocks(note), after, (key) => !key.startsWith('## Part 0'))).toBeNull()
  })

  it('follows a run of random edits block for block as the whole parse does', { timeout: 60_000 }, () => {
    let seed = 4242
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648
      return seed % n
    }
    const pieces = ['\n', '\n\n', '- ', '# ', '> ', '  ', '    ', '1. ', '|', '---', '===', 'x', ' ', '*', '[[', ']]', '<', '\t']
    let text = note + '\n\n' + Object.values(DOCUMENTS).join('\n\n')
    let parsed = parseBlocks(text)
    const known = new Map()
    shape(parsed, known)
    let partial = 0
    for (let step = 0; step < 400; step++) {
      const at = random(text.length + 1)
      const length = text.length
      if (random(3) === 0 && text.length > 0) text = text.slice(0, at) + text.slice(at + 1 + random(4))
      else text = text.slice(0, at) + pieces[random(pieces.length)] + text.slice(at)
      // Every other edit comes with its span, as the editor reports it, and
      const grown = text.length - length
      const span = { fromA: at, toA: at + Math.max(0, -grown), fromB: at, toB: at + Math.max(0, grown) }
      // Every fourth comes as a document read in slices.
      const given = step % 4 === 3 ? Text.of(text.split('\n')) : text
      const again = reparseBlocks(parsed, given, (key) => known.has(key), step % 2 ? span : null)
      const whole = parseBlocks(text)
      const want = shape(whole, new Map())
      if (again !== null) {
        partial++
        const got = shape(again, known)
        if (JSON.stringify(got) !== JSON.stringify(want)) throw new Error(`differs after step ${step}:\n${text}`)
      } else shape(parseBlocks(text), known)
      parsed = again ?? whole
    }
    // Most of these edits are parsed in part; the rest fell back to the whole parse.
    expect(partial).toBeGreaterThan(200)
  })

  // Edits given as the editor's change set: the planner takes the changed
  // span from it instead of comparing the texts before and after.
  const fenced = note + '\n\n```js\nlet x = 1\n\nlet y = 2\n```\n\nafter the fence\n\n[Known]: /there\n'
  const withFrontMatter = '---\ntitle: t\n---\n' + note
  const at = (text, needle) => {
    const i = text.indexOf(needle)
    if (i === -1) throw new Error(`no ${needle}`)
    return i
  }
  it.each([
    ['a word typed at the start', note, (t) => [{ from: 0, insert: 'new ' }]],
    ['a word typed in the middle', note, (t) => [{ from: at(t, 'Text 22 ') + 5, insert: 'typed ' }]],
    ['a key typed at the end', note, (t) => [{ from: t.length, insert: 'x' }]],
    ['a new block at the end', note, (t) => [{ from: t.length, insert: '\n\n# last' }]],
    ['a line typed inside a fence', fenced, (t) => [{ from: at(t, 'let y'), insert: 'y = 3\n' }]],
    ['a blank line removed inside a fence', fenced, (t) => [{ from: at(t, '\n\nlet y'), to: at(t, '\n\nlet y') + 1 }]],
    ['a reference definition changed', fenced, (t) => [{ from: at(t, '/there'), to: at(t, '/there') + 6, insert: '/elsewhere' }]],
    ['a deletion across blocks', note, (t) => [{ from: at(t, 'Text 12 ') + 4, to: at(t, 'Text 33 ') + 4 }]],
    ['two edits far apart', note, (t) => [{ from: 3, insert: 'a' }, { from: t.length - 3, to: t.length - 1, insert: 'b\n\n- c' }]],
    ['a key typed in the body below front matter', withFrontMatter, (t) => [{ from: at(t, 'Text 22 '), insert: 'q' }]],
    ['front matter edited', withFrontMatter, (t) => [{ from: at(t, 'title: t') + 7, insert: 'itle' }]],
    ['the closing line of front matter at the end typed on', '---\ntitle: t\n---', (t) => [{ from: t.length, insert: 'x\n\n# h' }]],
    ['front matter closed away', withFrontMatter, (t) => [{ from: at(t, '---\n#'), to: at(t, '---\n#') + 4 }]],
  ])('%s renders as the whole text does', (_, before, change) => {
    // The new text given as a string, and as the editor's document read in slices.
    for (const asDocument of [false, true]) {
      const changes = ChangeSet.of(change(before), before.length)
      const doc = changes.apply(Text.of(before.split('\n')))
      const after = doc.toString()
      const cache = createBlockCache()
      blockwise(before, cache)
      const plan = planBlocks(asDocument ? doc : after, cache, editSpan(changes))
      expect(renderPlan(plan, context, cache)).toBe(true)
      expect(plan.blocks.map(({ key, lines }) => ({ key, lines }))).toEqual(keysOnly(parseBlocks(after)))
      expect(planHtml(plan)).toBe(renderMarkdown(after, context))
      // The next edit follows on from this plan just as well.
      pruneCache(plan, cache)
      const again = ChangeSet.of([{ from: after.length, insert: '\n\nmore' }], after.length)
      const more = again.apply(doc)
      const next = planBlocks(asDocument ? more : more.toString(), cache, editSpan(again))
      renderPlan(next, context, cache)
      expect(planHtml(next)).toBe(renderMarkdown(more.toString(), context))
    }
  })

  // The plan tells how many blocks at each end are those of the last finished plan, so the
  // preview compares only the blocks between; the edits come one after another, some plans left
  // unfinished (a newer edit came before their blocks were rendered), as they are while typing.
  it.each([
    ['keys typed in the middle', true, [(t) => [{ from: at(t, 'Text 22 ') + 8, insert: 'a' }], (t) => [{ from: at(t, 'Text 22 a') + 9, insert: 'b' }]]],
    ['keys typed at the end', true, [(t) => [{ from: t.length, insert: 'x' }], (t) => [{ from: t.length, insert: 'y' }]]],
    ['a block split, then one added at the end', false, [(t) => [{ from: at(t, 'Text 32 ') + 4, insert: '\n\n' }], (t) => [{ from: t.length, insert: '\n\n# last' }]]],
    ['a deletion across blocks, then a key at the start', false, [(t) => [{ from: at(t, 'Text 12 ') + 4, to: at(t, 'Text 33 ') + 4 }], (t) => [{ from: 0, insert: 'q' }]]],
    ['two edits far apart', false, [(t) => [{ from: 3, insert: 'a' }, { from: t.length - 3, to: t.length - 1, insert: 'b\n\n- c' }]]],
    ['a reference definition added', false, [(t) => [{ from: t.length, insert: '\n\n[Known]: /there\n' }], (t) => [{ from: 0, insert: 'z' }]]],
  ])('%s: the plan tells the blocks kept at each end', (_, local, steps) => {
    for (const finishEach of [true, false]) {
      let doc = Text.of(note.split('\n'))
      const cache = createBlockCache()
      let shown = blockwise(note, cache).plan.blocks.map((block) => block.html)
      let plan = null
      for (const [i, step] of steps.entries()) {
        const changes = ChangeSet.of(step(doc.toString()), doc.length)
        doc = changes.apply(doc)
        plan = planBlocks(doc, cache, editSpan(changes))
        if (i === steps.length - 1) break
        if (finishEach) {
          renderPlan(plan, context, cache)
          pruneCache(plan, cache)
          shown = plan.blocks.map((block) => block.html)
        } else renderPlan(plan, context, cache, 0, () => 1) // left unfinished: one slice at most
      }
      expect(renderPlan(plan, context, cache)).toBe(true)
      const htmls = plan.blocks.map((block) => block.html)
      expect(htmls.join('')).toBe(renderMarkdown(doc.toString(), context))
      if (plan.same) {
        const head = Math.min(plan.same.head, shown.length, htmls.length)
        const tail = Math.min(plan.same.tail, shown.length - head, htmls.length - head)
        expect(htmls.slice(0, head)).toEqual(shown.slice(0, head))
        expect(htmls.slice(htmls.length - tail)).toEqual(shown.slice(shown.length - tail))
        // Edits in one place: most of the note's blocks are known unchanged.
        if (local) expect(head + tail).toBeGreaterThan(htmls.length / 2)
      } else expect(local).toBe(false)
    }
  })

  it('tells nothing kept after the cache was cleared or the text parsed whole', () => {
    const cache = createBlockCache()
    const { plan } = blockwise(note, cache)
    expect(plan.same).toBeNull()
    pruneCache(plan, cache)
    const doc = Text.of(note.split('\n'))
    const changes = ChangeSet.of([{ from: 1, insert: 'x' }], doc.length)
    clearBlockCache(cache)
    const next = planBlocks(changes.apply(doc), cache, editSpan(changes))
    expect(next.same).toBeNull()
    expect(next.pending).toHaveLength(next.blocks.length)
  })

  it('reads a document whose edit brings a NUL as a whole text', () => {
    const changes = ChangeSet.of([{ from: 5, insert: 'a\0b' }], note.length)
    const doc = changes.apply(Text.of(note.split('\n')))
    const cache = createBlockCache()
    blockwise(note, cache)
    expect(reparseBlocks(cache.parsed, doc, always, editSpan(changes))).toBeNull()
    const plan = planBlocks(doc, cache, editSpan(changes))
    renderPlan(plan, context, cache)
    expect(planHtml(plan)).toBe(renderMarkdown(doc.toString(), context))
  })
})
