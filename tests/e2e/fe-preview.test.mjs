// The preview beside the source editor: it follows typing, fills embeds of
// sections, blocks, images and missing notes, stops nested embeds after four
// levels, and creates a missing note from its link after asking.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { crc32, deflateSync } from 'node:zlib'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, writeVaults } from './lib/frontend.mjs'

// A 160×60 PNG: a gradient from red to blue, big enough to see.
function gradientPng(width = 160, height = 60) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data])
    const out = Buffer.alloc(12 + data.length)
    out.writeUInt32BE(data.length, 0)
    body.copy(out, 4)
    out.writeUInt32BE(crc32(body), 8 + data.length)
    return out
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const rows = Buffer.alloc((width * 3 + 1) * height)
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * (width * 3 + 1) + 1 + x * 3
      rows[at] = 255 - Math.round((x * 255) / width)
      rows[at + 1] = 80
      rows[at + 2] = Math.round((x * 255) / width)
    }
  }
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))])
}

let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({
    'Main.md':
      '# Main\n\nIntro with a #tag and ==marked== text.\n\n- [ ] open task\n- [x] done task\n\n' +
      '![[Other#part]]\n\n![[Other#^b1]]\n\n![[pic.png]]\n\n![[<b>Nowhere</b>]]\n\n[[Missing]] and [[Other]]\n',
    'Other.md': '# Other\n## Part\nunder the part\n## Next\nnot shown\n\nfirst of block\nend of block ^b1\n',
    'A.md': 'in A\n\n![[B]]\n',
    'Long.md': '# Long\n\n' + 'filler line\n\n'.repeat(150) + '## Far Down\n\n' + 'after\n\n'.repeat(30),
    'B.md': 'in B\n\n![[A]]\n',
    'Typed.md': Array.from({ length: 1200 }, (_, i) =>
      i % 7 === 0 ? `## Section ${i}` : i % 7 === 3 ? `- item ${i}\n- item ${i} b` : `Paragraph ${i}, **bold** and \`code\`.`,
    ).join('\n\n') + '\n',
    'Huge.md':
      Array.from({ length: 3000 }, (_, i) => (i === 2500 ? '## Near The End\n\n' : '') + `Paragraph ${i} of a long note, with [[Other]] in it.`).join('\n\n') +
      '\n\n![[Other#part]]\n\nThe very last line.\n',
  })
  mkdirSync(join(root, 'assets'), { recursive: true })
  writeFileSync(join(root, 'assets', 'pic.png'), gradientPng())
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

async function open(path, mode = 'split') {
  const result = await win.call('editor', 'openNote', path)
  assert.equal(result.ok, true, result.error)
  await win.call('editor', 'setMode', mode)
  await win.waitFor(`return !!document.querySelector('.md-preview h1, .md-preview p')`)
}

const preview = (script) => win.run(`const el = document.querySelector('.md-preview'); ${script}`)

test('embeds show the section, the block, the image and a missing note as text', async () => {
  await open('Main.md')
  await win.waitFor(`return document.querySelectorAll('.md-preview .kvl-embed-body').length === 2
    && document.querySelector('.md-preview .kvl-embed img')?.naturalWidth > 0`)
  const seen = await preview(`
    const embeds = [...el.querySelectorAll('.kvl-embed')]
    return embeds.map((e) => ({
      head: e.querySelector('.kvl-embed-head')?.textContent ?? null,
      body: e.querySelector('.kvl-embed-body')?.textContent.trim() ?? null,
      img: e.querySelector('img')?.getAttribute('src') ?? null,
      missing: e.querySelector('.kvl-embed-missing')?.textContent ?? null,
      bold: !!e.querySelector('b'),
    }))`)
  assert.deepEqual(seen, [
    { head: 'Other', body: 'under the part', img: null, missing: null, bold: false },
    { head: 'Other', body: 'first of block\nend of block', img: null, missing: null, bold: false },
    { head: null, body: null, img: 'kvlasset://vault/assets%2Fpic.png', missing: null, bold: false },
    { head: null, body: null, img: null, missing: '未找到笔记：<b>Nowhere</b>', bold: false },
  ])
  assert.equal(await preview(`return el.className`), 'md-preview markdown-rendered')
  assert.equal(await preview(`return el.querySelectorAll('input.md-task[disabled]').length`), 2)
})

test('the split preview follows typing', async () => {
  await open('Main.md')
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  await content.sendKeys('\n\nNew **words** typed')
  const sent = Date.now()
  await win.waitFor(`return document.querySelector('.md-preview')?.innerHTML.includes('New <strong>words</strong> typed')`, {
    timeout: 3000,
  })
  console.log(`# preview showed the typed text ${Date.now() - sent} ms after the last key was sent (goal 150 ms)`)
  await win.waitFor(`return !!document.querySelector('.md-preview .kvl-embed img')`)
})

test('two notes that embed each other stop after four levels', async () => {
  await open('A.md')
  await win.waitFor(`return document.querySelectorAll('.md-preview .kvl-embed-body').length === 4`)
  const innermost = await preview(`
    const bodies = el.querySelectorAll('.kvl-embed-body')
    const last = bodies[bodies.length - 1].querySelector('.kvl-embed')
    return { children: last.childNodes.length, heads: [...el.querySelectorAll('.kvl-embed-head')].map((h) => h.textContent) }`)
  assert.deepEqual(innermost, { children: 0, heads: ['B', 'A', 'B', 'A'] })
})

test('opening a note with a heading jump scrolls the preview to that heading', async () => {
  await win.call('editor', 'setMode', 'preview')
  const result = await win.call('editor', 'openNote', 'Long.md', { anchor: 'Far Down' })
  assert.equal(result.ok, true, result.error)
  await win.waitFor(`const el = document.querySelector('.md-preview'); const h = el?.querySelector('#kvl-h-far-down');
    return h && Math.abs(h.getBoundingClientRect().top - el.getBoundingClientRect().top) < 40`)
  assert.equal((await win.store('editor')).pendingJump, null)
})

test('a long note: a far heading jump lands on the heading, and the end shows its last line and embed', async () => {
  await win.call('editor', 'setMode', 'preview')
  const result = await win.call('editor', 'openNote', 'Huge.md', { anchor: 'Near The End' })
  assert.equal(result.ok, true, result.error)
  await win.waitFor(
    `const el = document.querySelector('.md-preview'); const h = el?.querySelector('#kvl-h-near-the-end');
     return h && Math.abs(h.getBoundingClientRect().top - el.getBoundingClientRect().top - 16) < 4`,
    { timeout: 10_000 },
  )
  // Far blocks are not in the page; the ones around the heading are, in order.
  const around = await preview(`return {
    all: el.querySelectorAll('p').length,
    first: el.querySelector(':scope > p')?.textContent,
    next: el.querySelector('#kvl-h-near-the-end').nextElementSibling.textContent }`)
  assert.ok(around.all < 1000, `${around.all} paragraphs in the page`)
  assert.equal(around.next, 'Paragraph 2500 of a long note, with Other in it.')
  await preview(`el.scrollTop = el.scrollHeight; return true`)
  await win.waitFor(`return document.querySelector('.md-preview').textContent.includes('The very last line.')
    && document.querySelector('.md-preview .kvl-embed-body')?.textContent.trim() === 'under the part'`)
  const seen = await preview(`const last = [...el.querySelectorAll(':scope > p')].at(-1);
    const r = last.getBoundingClientRect(), v = el.getBoundingClientRect();
    return { text: last.textContent, inView: r.top >= v.top && r.bottom <= v.bottom }`)
  assert.deepEqual(seen, { text: 'The very last line.', inView: true })
  // Back at the top, the first paragraph shows again.
  await preview(`el.scrollTop = 0; return true`)
  await win.waitFor(`return document.querySelector('.md-preview > p')?.textContent === 'Paragraph 0 of a long note, with Other in it.'`)
})

test('a long note: select all and copy in the preview copy the whole rendered note, text and HTML', async () => {
  await win.call('editor', 'setMode', 'preview')
  await win.run(`performance.clearMeasures('kvl-preview-render')`)
  const result = await win.call('editor', 'openNote', 'Huge.md')
  assert.equal(result.ok, true, result.error)
  // The whole note rendered (its far runs as stand-ins).
  await win.waitFor(`return performance.getEntriesByName('kvl-preview-render').length > 0
    && document.querySelector('.md-preview > p')?.textContent.startsWith('Paragraph 0 ')
    && !!document.querySelector('.md-preview .kvl-unshown')`)
  await win.run(`window.__copied = []; window.addEventListener('copy', (e) => window.__copied.push({
    text: e.clipboardData.getData('text/plain'), html: e.clipboardData.getData('text/html') }))`)
  // A click on the first paragraph's first words (its middle holds a link).
  const first = await win.driver.findElement({ css: '.md-preview > p' })
  const { width } = await first.getRect()
  await win.driver.actions().move({ origin: first, x: -Math.floor(width / 2) + 6, y: 0 }).click().perform()
  assert.equal(await win.run(`return document.activeElement?.classList.contains('md-preview')`), true)
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys('a').sendKeys('c').keyUp(Key.CONTROL).perform()
  const copied = await win.waitFor(`return window.__copied[0]`)
  const paragraphs = copied.text.match(/^Paragraph \d+ of a long note, with Other in it\.$/gm) ?? []
  assert.equal(paragraphs.length, 3000)
  assert.ok(copied.text.startsWith('Paragraph 0 of a long note'), copied.text.slice(0, 80))
  assert.ok(copied.text.includes('\n\nNear The End\n\nParagraph 2500 of a long note'))
  assert.ok(copied.text.endsWith('The very last line.'), copied.text.slice(-80))
  assert.ok(copied.html.includes('<h2 id="kvl-h-near-the-end"'), 'the far heading in the HTML')
  assert.equal((copied.html.match(/<p>Paragraph \d+ /g) ?? []).length, 3000)
  assert.ok(!copied.html.includes('kvl-unshown'))
  // The selection is the preview's, and the preview still shows the note in part.
  assert.equal(await win.run(`return document.querySelector('.md-preview').contains(getSelection().anchorNode)`), true)
  assert.equal(await win.run(`return !!document.querySelector('.md-preview .kvl-unshown')`), true)
})

// The whole rendered note as a select-all and copy in the preview gives it, as the page parses it.
async function copyWholePreview() {
  await win.run(`window.__copiedHtml = []; window.__onCopy ??= (e) => window.__copiedHtml.push(e.clipboardData.getData('text/html'));
    window.addEventListener('copy', window.__onCopy)`)
  await preview(`el.focus(); return true`)
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys('a').sendKeys('c').keyUp(Key.CONTROL).perform()
  const html = await win.waitFor(`return window.__copiedHtml[0]`)
  return win.run(`const t = document.createElement('template'); t.innerHTML = arguments[0]; return t.innerHTML`, html)
}

test('a long note typed in split mode: the preview shows what a fresh render of the text shows', async () => {
  await win.call('editor', 'setMode', 'split')
  const result = await win.call('editor', 'openNote', 'Typed.md', { anchor: 'Section 595' })
  assert.equal(result.ok, true, result.error)
  const placeOf601 = `const el = document.querySelector('.md-preview');
    const p = [...el.querySelectorAll(':scope > p')].find((p) => p.textContent.startsWith('Paragraph 601,'));
    return p ? Math.round(p.getBoundingClientRect().top - el.getBoundingClientRect().top) : null`
  // Shown in part, the heading jumped to at the top.
  await win.waitFor(
    `const el = document.querySelector('.md-preview'); const h = el?.querySelector('#kvl-h-section-595');
     return el.querySelector('.kvl-unshown') && h && Math.abs(h.getBoundingClientRect().top - el.getBoundingClientRect().top - 16) < 4`,
    { timeout: 10_000 },
  )
  const before = await win.run(placeOf601)
  assert.ok(before > 0, `paragraph 601 at ${before}`)
  // Keys in the middle of the note: words at the end of a paragraph, new blocks after it, and
  // farther down a block joined to the one above.
  const view = `document.querySelector('.ep-src .cm-content').cmTile.root.view`
  const putCursor = (needle, atEnd) =>
    win.run(`const view = ${view}; const line = view.state.doc.lineAt(view.state.doc.toString().indexOf(arguments[0]));
      view.dispatch({ selection: { anchor: arguments[1] ? line.to : line.from } }); view.focus()`, needle, atEnd)
  await putCursor('Paragraph 601,', true)
  await win.driver.actions().sendKeys(' typed words', Key.ENTER, Key.ENTER, 'A new block', Key.ENTER, Key.ENTER).perform()
  await win.driver.actions().sendKeys('- a new item', Key.BACK_SPACE, Key.BACK_SPACE).perform()
  await putCursor('Paragraph 800,', false)
  await win.driver.actions().sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, 'joined ').perform()
  await win.call('editor', 'flush')
  const text = readFileSync(join(root, 'Typed.md'), 'utf8')
  assert.ok(text.includes('`code`. typed words\n\nA new block\n\n- a new it\n'), 'the keys reached the file')
  assert.ok(text.includes('Paragraph 799, **bold** and `code`.joined Paragraph 800'), 'the blocks were joined')
  // Once the preview has followed the last key, a copy of it holds what a fresh render holds.
  let typed = ''
  for (const until = Date.now() + 10_000; Date.now() < until && !typed.includes('.joined Paragraph 800'); )
    typed = await copyWholePreview()
  assert.ok(typed.includes('<p>Paragraph 601, <strong>bold</strong> and <code>code</code>. typed words</p>'), typed.slice(typed.indexOf('Paragraph 601,') - 20, typed.indexOf('Paragraph 601,') + 300))
  assert.ok(typed.includes('<p>A new block</p>\n<ul>\n<li>a new it</li>\n</ul>'), 'the new blocks')
  assert.ok(typed.includes('<code>code</code>.joined Paragraph 800'), 'the joined block')
  // The paragraph typed into kept its place in the preview.
  assert.equal(await win.run(placeOf601), before)
  await open('Main.md')
  await win.run(`performance.clearMeasures('kvl-preview-render')`)
  await open('Typed.md')
  await win.waitFor(`return performance.getEntriesByName('kvl-preview-render').length > 0`)
  assert.equal(await copyWholePreview(), typed)
})

test('screenshots of the preview in both themes', async () => {
  await open('Main.md', 'split')
  await win.waitFor(`return document.querySelector('.md-preview .kvl-embed img')?.naturalWidth > 0`)
  for (const theme of ['dark', 'light']) {
    await win.run(
      `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
       const settings = pinia._s.get('settings'); settings.data.theme = arguments[0]; settings.applyTheme(false); return true`,
      theme,
    )
    await new Promise((r) => setTimeout(r, 400))
    win.screenshot(join(process.env.KORVEL_SHOTS ?? home.root, `preview-${theme}.png`))
  }
})

test('clicking a missing note asks, then creates and opens it', async () => {
  await open('Main.md', 'preview')
  await win.run(`window.__asked = []; window.confirm = (text) => { window.__asked.push(text); return window.__asked.length > 1 }; return true`)
  await win.click('.md-preview a.internal-link[data-target="Missing"]')
  assert.deepEqual(await win.run('return window.__asked'), ['笔记「Missing」不存在，是否创建？'])
  assert.equal(existsSync(join(root, 'Missing.md')), false)
  await win.click('.md-preview a.internal-link[data-target="Missing"]')
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
    .state.value.editor.activePath === 'Missing.md'`)
  assert.equal(readFileSync(join(root, 'Missing.md'), 'utf8'), '')
})

test('a resolved link opens its note; the preview shows it', async () => {
  await open('Main.md', 'preview')
  await win.click('.md-preview a.internal-link[data-target="Other"]:not(.kvl-embed-head a)')
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
    .state.value.editor.activePath === 'Other.md'`)
  await win.waitFor(`return document.querySelector('.md-preview h1')?.id === 'kvl-h-other'`)
})
