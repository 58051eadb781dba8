// The right panels in the real window: outline rows and their line jumps,
// backlinks and outgoing links with their landings and the create confirm,
// and property edits that reach the file on disk with its comments kept.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, shoot, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
const target = ['# Target', '', 'intro', '', '## Part', 'text', '', 'a block ^b1', '', '## ##', ''].join('\n')
const props = '---\n# kept comment\nid: 007\nstatus: draft # later\ntags: [a]\n---\n# Props\n'
let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({
    'target.md': target,
    'src/one.md': 'line 0\nline 1\nsee [[target]] here\n',
    'two.md': '# Two\n\n\n[[target|the alias]]\n',
    'links.md': '# Links\n[[target#^b1]] [[target#Part]] [[target|x]] [[Missing]] [[]]\n',
    'props.md': props,
    'listfm.md': '---\n- a\n- b\n---\nbody\n',
    'plain.md': 'no front matter\n',
    'hub.md': '# Hub\n[[Missing hub link]]\n',
    'headings.md': Array.from({ length: 3000 }, (_, i) => `## Heading ${i}\ntext ${i}\n`).join(''),
    ...Object.fromEntries(
      Array.from({ length: 300 }, (_, i) => [`many/m${String(i).padStart(3, '0')}.md`, `# M${i}\n[[hub|to hub ${i}]]\n`]),
    ),
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws-right')`)
  await win.run(`window.__confirms = []; window.confirm = (text) => { window.__confirms.push(text); return true }`)
  await win.run(`window.__lines = []; window.addEventListener('kvl-goto-line', (e) => window.__lines.push(e.detail))`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

async function open(path) {
  const result = await win.call('editor', 'openNote', path)
  assert.ok(result.ok, result.error)
}
async function waitCursor(line) {
  for (let i = 0; i < 50 && (await win.cursorLine()) !== line; i++) await sleep(100)
  assert.equal(await win.cursorLine(), line)
}
async function tab(id) {
  await win.click(`.ws-tab[data-tab="${id}"]`)
  await win.waitFor(`return !!document.querySelector('[data-kvl-place="right-${id}"]')`)
}
async function disk(path, predicate, what) {
  for (let i = 0; i < 60; i++) {
    const text = existsSync(join(root, path)) ? readFileSync(join(root, path), 'utf8') : null
    if (text !== null && predicate(text)) return text
    await sleep(100)
  }
  assert.fail(`${path} never ${what}: ${existsSync(join(root, path)) ? readFileSync(join(root, path), 'utf8') : 'missing'}`)
}

test('the outline lists the headings indented by level, with the empty one named', async () => {
  await open('target.md')
  await tab('outline')
  await win.waitFor(`return document.querySelectorAll('.ol-row').length === 3`)
  const rows = await win.run(`return [...document.querySelectorAll('.ol-row')].map((r) => [r.textContent.trim(), r.style.paddingLeft, r.dataset.line])`)
  assert.deepEqual(rows, [
    ['Target', '6px', '0'],
    ['Part', '18px', '4'],
    ['(空标题)', '18px', '9'],
  ])
  await shoot(win, 'outline')
})

test('an outline click sends its line at once; from the preview mode it goes to split first', async () => {
  await win.patch('editor', { mode: 'source' })
  await win.run(`window.__lines = []`)
  await win.click('.ol-row[data-line="4"]')
  assert.deepEqual(await win.run(`return window.__lines`), [4])
  await waitCursor(4)
  await win.patch('editor', { mode: 'preview' })
  await win.run(`window.__lines = []; window.__lineAt = 0; window.addEventListener('kvl-goto-line', () => { window.__lineAt = performance.now() }, { once: true })`)
  const clickedAt = await win.run(`const t = performance.now(); document.querySelector('.ol-row[data-line="9"]').click(); return t`)
  assert.equal((await win.store('editor')).mode, 'split')
  await win.waitFor(`return window.__lines.length === 1`)
  assert.deepEqual(await win.run(`return window.__lines`), [9])
  const delay = (await win.run(`return window.__lineAt`)) - clickedAt
  assert.ok(delay >= 75, `the line came ${delay} ms after the click`)
  await waitCursor(9)
})

test('a long outline: the panel draws the rows it shows, scrolls to the last heading, which takes the cursor to its line', async () => {
  await win.patch('editor', { mode: 'source' })
  await open('headings.md')
  await tab('outline')
  await win.waitFor(`return document.querySelector('.ol-row')?.textContent.trim() === 'Heading 0'`)
  // The rows inside the panel's scrolled body, top to bottom.
  const onScreen = () =>
    win.run(`
      const box = document.querySelector('.ws-right .ws-panel-body').getBoundingClientRect()
      return [...document.querySelectorAll('.ol-row')]
        .filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > box.top + 1 && r.top < box.bottom - 1 })
        .map((row) => [row.textContent.trim(), Number(row.dataset.line)])`)
  const consecutive = (rows) => rows.every(([text, line], i) => text === `Heading ${rows[0][1] / 2 + i}` && line === rows[0][1] + 2 * i)
  const top = await onScreen()
  assert.deepEqual(top[0], ['Heading 0', 0])
  assert.ok(top.length > 5 && consecutive(top), JSON.stringify(top))
  // Far fewer rows in the page than headings in the note.
  assert.ok(await win.run(`return document.querySelectorAll('.ol-row').length < 200`))
  await win.run(`const body = document.querySelector('.ws-right .ws-panel-body'); body.scrollTop = body.scrollHeight`)
  await win.waitFor(`return !!document.querySelector('.ol-row[data-line="5998"]')`)
  const end = await onScreen()
  assert.deepEqual(end.at(-1), ['Heading 2999', 5998])
  assert.ok(consecutive(end), JSON.stringify(end))
  await win.click('.ol-row[data-line="5998"]')
  await waitCursor(5998)
})

test('no note open: the outline says there are no headings', async () => {
  await win.call('editor', 'reset')
  await win.waitFor(`return !!document.querySelector('.ol-empty')`)
  assert.equal(await win.run(`return document.querySelector('.ol-empty').textContent`), '无标题结构')
})

test('backlinks list the linking notes with the alias or raw text; a click opens the source at its line', async () => {
  await open('target.md')
  await tab('backlinks')
  await win.waitFor(`return document.querySelectorAll('.bl-in').length === 5`)
  const rows = await win.run(`return [...document.querySelectorAll('.bl-in')].map((r) => [r.dataset.source, r.querySelector('.bl-detail').textContent])`)
  assert.deepEqual(rows, [
    ['links.md', '[[target#^b1]]'],
    ['links.md', '[[target#Part]]'],
    ['links.md', 'x'],
    ['src/one.md', '[[target]]'],
    ['two.md', 'the alias'],
  ])
  assert.match(await win.run(`return document.querySelector('.bl .kvl-panel-header').textContent`), /5/)
  await shoot(win, 'backlinks')
  await win.click('.bl-in[data-source="src/one.md"]')
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'src/one.md'`)
  await waitCursor(2)
  await win.waitFor(`return document.querySelectorAll('.bl-in').length === 0 && !!document.querySelector('.bl-empty')`)
})

test('a long backlink list: the count of all, the panel scrolls to the last row, which opens at its line', async () => {
  await open('hub.md')
  await tab('backlinks')
  await win.waitFor(`return document.querySelector('.bl-in')?.dataset.source === 'many/m000.md'`)
  assert.match(await win.run(`return document.querySelector('.bl .kvl-panel-header').textContent`), /300/)
  // The rows inside the panel's scrolled body, top to bottom.
  const onScreen = () =>
    win.run(`
      const box = document.querySelector('.ws-right .ws-panel-body').getBoundingClientRect()
      return [...document.querySelectorAll('.bl-in')]
        .filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > box.top + 1 && r.top < box.bottom - 1 })
        .map((row) => [row.dataset.source, row.querySelector('.bl-detail').textContent])`)
  const top = await onScreen()
  assert.deepEqual(top[0], ['many/m000.md', 'to hub 0'])
  const consecutive = (rows) => rows.every(([source], i) => source === `many/m${String(Number(rows[0][0].slice(6, 9)) + i).padStart(3, '0')}.md`)
  assert.ok(consecutive(top), JSON.stringify(top))
  await win.run(`const body = document.querySelector('.ws-right .ws-panel-body'); body.scrollTop = body.scrollHeight`)
  await win.waitFor(`return !!document.querySelector('.bl-in[data-source="many/m299.md"]')`)
  const end = await onScreen()
  assert.deepEqual(end.at(-1), ['many/m299.md', 'to hub 299'])
  assert.ok(consecutive(end), JSON.stringify(end))
  await shoot(win, 'backlinks-long')
  // The outgoing group still follows the whole list.
  assert.equal(await win.run(`return document.querySelector('.bl-out')?.dataset.target`), 'Missing hub link')
  await win.click('.bl-in[data-source="many/m299.md"]')
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'many/m299.md'`)
  await waitCursor(1)
})

test('outgoing links: once per target, unresolved marked; a block link lands on its line', async () => {
  await open('links.md')
  await win.waitFor(`return document.querySelectorAll('.bl-out').length === 2`)
  const rows = await win.run(`return [...document.querySelectorAll('.bl-out')].map((r) => [r.dataset.target, r.classList.contains('is-unresolved'), r.textContent.trim()])`)
  assert.deepEqual(rows, [
    ['target', false, 'target'],
    ['Missing', true, 'Missing未创建'],
  ])
  await win.run(`window.__lines = []`)
  await win.click('.bl-out[data-target="target"]')
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'target.md'`)
  await waitCursor(7)
})

test("an unresolved link's confirm creates the note at the root and opens it", async () => {
  await open('links.md')
  await win.waitFor(`return !!document.querySelector('.bl-out.is-unresolved')`)
  await win.click('.bl-out.is-unresolved')
  await disk('Missing.md', () => true, 'appeared')
  assert.deepEqual(await win.run(`return window.__confirms`), ['笔记「Missing」不存在，是否创建？'])
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'Missing.md'`)
})

test('properties show aliases, tags and fields; edits reach the file with comments kept', async () => {
  await open('props.md')
  await tab('props')
  await win.waitFor(`return !!document.querySelector('.pp-alias-input')`)
  assert.deepEqual(await win.run(`return [...document.querySelectorAll('.pp-tag')].map((c) => c.textContent.trim())`), ['#a'])
  assert.deepEqual(await win.run(`return [...document.querySelectorAll('.pp-field')].map((r) => [r.dataset.key, r.querySelector('.pp-value').value])`), [
    ['id', '7'],
    ['status', 'draft'],
  ])
  await win.type('.pp-alias-input', 'Nick' + Key.ENTER)
  await win.type('.pp-tag-input', '#work' + Key.ENTER)
  assert.equal(await win.run(`return document.querySelector('.pp-tag-input').value`), '')
  await disk('props.md', (t) => t.includes('work'), 'took the tag')
  const status = await win.driver.findElement({ css: '.pp-field[data-key="status"] .pp-value' })
  await status.clear()
  await status.sendKeys('12' + Key.TAB)
  const text = await disk('props.md', (t) => t.includes('status: 12'), 'took the field')
  assert.equal(
    text,
    '---\n# kept comment\nid: 007\nstatus: 12 # later\ntags:\n  - a\n  - work\naliases:\n  - Nick\n---\n# Props\n',
  )
  await shoot(win, 'properties')
})

test('add and remove a field, remove a chip', async () => {
  await win.click('.pp-plus')
  await win.waitFor(`return !!document.querySelector('.id-field')`)
  assert.equal(await win.run(`return document.querySelector('.id-modal .kvl-modal-title').textContent`), '字段名（如：date、author、status）')
  await win.type('.id-field', 'author' + Key.ENTER)
  await win.waitFor(`return !!document.querySelector('.pp-field[data-key="author"]')`)
  await win.run(`document.querySelector('.pp-field[data-key="id"] .pp-remove').click()`)
  await win.run(`document.querySelector('.pp-chip[data-alias="Nick"] .pp-chip-x').click()`)
  const text = await disk('props.md', (t) => !t.includes('id:') && !t.includes('Nick') && t.includes('author'), 'took the edits')
  assert.equal(text, '---\n# kept comment\nstatus: 12 # later\ntags:\n  - a\n  - work\naliases: []\nauthor: ""\n---\n# Props\n')
})

test('a list front matter shows the YAML error and nothing else', async () => {
  await open('listfm.md')
  await win.waitFor(`return !!document.querySelector('.pp-error')`)
  assert.equal(await win.run(`return document.querySelector('.pp-error').textContent`), 'frontmatter 不是合法 YAML，请在源码中修正')
  assert.equal(await win.run(`return document.querySelectorAll('.pp-row, .pp-plus').length`), 0)
})

test('a note without front matter offers to add one', async () => {
  await open('plain.md')
  await win.waitFor(`return !!document.querySelector('.pp-add-fm')`)
  await win.click('.pp-add-fm')
  await disk('plain.md', (t) => t.startsWith('---\n{}\n---\n'), 'got a front matter')
  await win.waitFor(`return !!document.querySelector('.pp-alias-input')`)
})

test('no open note: the properties say so', async () => {
  await win.call('editor', 'reset')
  await win.waitFor(`return document.querySelector('.pp-hint')?.textContent === '未打开笔记'`)
})
