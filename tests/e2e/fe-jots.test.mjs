// Jots in the real window: "+" makes the file, typing and a tag reach the
// disk, the timeline is newest first by day, and duplicate, delete and batch
// delete land in the desktop trash of the test home.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, utimesSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

let home
let vault
let win

const day = (y, m, d, h) => new Date(y, m - 1, d, h)
before(async () => {
  home = makeHome()
  vault = makeVault({
    'daily/2025-03-04.md': 'old day',
    'daily/2025-03-05.md': 'next day',
    'Projects/小计-idea.md': 'an idea',
    'notes/plain.md': 'not a jot',
  })
  utimesSync(join(vault, 'daily/2025-03-04.md'), day(2025, 3, 4, 9), day(2025, 3, 4, 9))
  utimesSync(join(vault, 'daily/2025-03-05.md'), day(2025, 3, 5, 8), day(2025, 3, 5, 8))
  utimesSync(join(vault, 'Projects/小计-idea.md'), day(2025, 3, 5, 20), day(2025, 3, 5, 20))
  writeVaults(home, [vault])
  win = await launch(home)
  await win.click('.vp-row')
  await win.click('[data-ribbon="jots"]')
  await win.waitFor(`return document.querySelectorAll('.jp-row').length === 3`)
  // the confirm dialog answers yes and remembers what it asked
  await win.run(`window.__asked = []; window.confirm = (text) => { window.__asked.push(text); return true }; window.__alerts = []; window.alert = (text) => window.__alerts.push(String(text))`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const rows = () => win.run(`return [...document.querySelectorAll('.jp-row')].map((r) => r.dataset.path)`)
const days = () => win.run(`return [...document.querySelectorAll('.jp-date')].map((d) => d.textContent)`)
const trashed = () => {
  const dir = join(home.data, 'Trash', 'files')
  return existsSync(dir) ? readdirSync(dir).sort() : []
}
const asked = () => win.run(`return window.__asked.splice(0)`)

async function contextMenu(path) {
  await win.run(
    `const row = document.querySelector('.jp-row[data-path="' + arguments[0] + '"]');
     const box = row.getBoundingClientRect();
     row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 5 }))`,
    path,
  )
  await win.waitFor(`return !!document.querySelector('.dm-menu')`)
  return win.run(`return [...document.querySelectorAll('.dm-menu .dm-label')].map((l) => l.textContent)`)
}
const choose = (label) =>
  win.run(`[...document.querySelectorAll('.dm-menu .dm-item')].find((b) => b.textContent.includes(arguments[0])).click()`, label)

test('the timeline shows jots only, newest first, grouped by day', async () => {
  assert.deepEqual(await rows(), ['Projects/小计-idea.md', 'daily/2025-03-05.md', 'daily/2025-03-04.md'])
  assert.deepEqual(await days(), ['2025-03-05', '2025-03-04'])
})

let jot
test('"+" creates a jot file, typing and a tag reach the disk', async () => {
  await win.click('.jp-new')
  await win.waitFor(`return document.querySelector('.je-area') !== null`)
  const editor = await win.store('editor')
  jot = editor.activePath
  assert.match(jot, /^daily\/小计-\d{8}-\d{4}\.md$/)
  assert.equal((await win.store('ui')).view, 'jot')
  assert.equal(readFileSync(join(vault, jot), 'utf8'), '')
  const area = await win.driver.findElement({ css: '.je-area' })
  await area.sendKeys('第一条想法 idea one')
  const until = Date.now() + 5000
  while (readFileSync(join(vault, jot), 'utf8') !== '第一条想法 idea one' && Date.now() < until) await sleep(100)
  assert.equal(readFileSync(join(vault, jot), 'utf8'), '第一条想法 idea one')

  await win.click('.je-tag')
  await win.waitFor(`return !!document.querySelector('.je-taginput')`)
  const input = await win.driver.findElement({ css: '.je-taginput' })
  await input.sendKeys('#idea', Key.ENTER)
  await win.waitFor(`return !document.querySelector('.je-taginput')`)
  const tagged = Date.now() + 5000
  while (!readFileSync(join(vault, jot), 'utf8').startsWith('---') && Date.now() < tagged) await sleep(100)
  assert.equal(readFileSync(join(vault, jot), 'utf8'), '---\ntags:\n  - idea\n---\n第一条想法 idea one')
  assert.equal(await win.run(`return document.querySelector('.je-area').value`), '---\ntags:\n  - idea\n---\n第一条想法 idea one')
})

test('Enter that confirms an input method\'s composition does not take the tag', async () => {
  const before = await win.run(`return document.querySelector('.je-area').value`)
  await win.click('.je-tag')
  await win.waitFor(`return !!document.querySelector('.je-taginput')`)
  const input = await win.driver.findElement({ css: '.je-taginput' })
  await input.sendKeys('想法')
  // while composing, and just after it with the input method's key code 229
  for (const init of [{ isComposing: true }, { keyCode: 229 }]) {
    const seen = await win.run(
      `const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...arguments[0] });
       document.querySelector('.je-taginput').dispatchEvent(event);
       return { isComposing: event.isComposing, keyCode: event.keyCode }`,
      init,
    )
    assert.deepEqual(seen, { isComposing: false, keyCode: 0, ...init })
  }
  await sleep(200)
  assert.equal(await win.run(`return document.querySelector('.je-taginput')?.value ?? null`), '想法')
  assert.equal(await win.run(`return document.querySelector('.je-area').value`), before)
  await input.sendKeys(Key.ESCAPE)
  await win.waitFor(`return !document.querySelector('.je-taginput')`)
  assert.equal(await win.run(`return document.querySelector('.je-area').value`), before)
})

test('the new jot heads the timeline under today with its tag', async () => {
  await win.waitFor(`return document.querySelector('.jp-row')?.dataset.path === ${JSON.stringify(jot)}`)
  await win.waitFor(`return document.querySelector('.jp-row .jp-tag')?.textContent === '#idea'`)
  const now = new Date()
  const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`
  assert.equal((await days())[0], today)
  assert.ok(await win.run(`return document.querySelector('.jp-row').classList.contains('is-active')`))
  if (process.env.KVL_SHOT_DIR) {
    await sleep(400)
    win.screenshot(join(process.env.KVL_SHOT_DIR, 'jots.png'))
  }
})

test('duplicate makes a copy beside the jot', async () => {
  const labels = await contextMenu('Projects/小计-idea.md')
  assert.deepEqual(labels, ['打开', '复制副本', '删除（进回收站）'])
  await choose('复制副本')
  await win.waitFor(`return !!document.querySelector('.jp-row[data-path="Projects/小计-idea 副本.md"]')`)
  assert.equal(readFileSync(join(vault, 'Projects/小计-idea 副本.md'), 'utf8'), 'an idea')
})

test('delete asks first and moves the jot to the trash', async () => {
  await contextMenu('Projects/小计-idea 副本.md')
  await choose('删除')
  await win.waitFor(`return !document.querySelector('.jp-row[data-path="Projects/小计-idea 副本.md"]')`)
  assert.deepEqual(await asked(), ['确定删除「小计-idea 副本」？文件将移入系统回收站。'])
  assert.equal(existsSync(join(vault, 'Projects/小计-idea 副本.md')), false)
  assert.ok(trashed().includes('小计-idea 副本.md'))
})

test('deleting the open jot lets the editor go and nothing writes it back', async () => {
  // a keystroke still waiting for its autosave when the jot goes
  const area = await win.driver.findElement({ css: '.je-area' })
  await area.sendKeys('!')
  await contextMenu(jot)
  await choose('删除')
  await win.waitFor(`const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
    return p.state.value.ui.view === 'editor' && p.state.value.editor.activePath === ''`)
  assert.equal((await asked()).length, 1)
  await sleep(1000)
  assert.equal(existsSync(join(vault, jot)), false)
  assert.ok(trashed().includes(jot.slice('daily/'.length)))
})

test('batch delete of two Ctrl-selected jots', async () => {
  for (const path of ['daily/2025-03-05.md', 'daily/2025-03-04.md']) {
    await win.run(
      `document.querySelector('.jp-row[data-path="' + arguments[0] + '"]').dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }))`,
      path,
    )
  }
  await win.waitFor(`return document.querySelectorAll('.jp-row.is-selected .jp-check').length === 2`)
  assert.equal((await win.store('editor')).activePath, '')
  const labels = await contextMenu('daily/2025-03-05.md')
  assert.deepEqual(labels, ['打开', '复制副本', '删除 2 个文件'])
  await choose('删除 2 个文件')
  await win.waitFor(`return document.querySelectorAll('.jp-row').length === 1`)
  assert.deepEqual(await asked(), ['删除 2 条小计？'])
  assert.equal(existsSync(join(vault, 'daily/2025-03-05.md')), false)
  assert.equal(existsSync(join(vault, 'daily/2025-03-04.md')), false)
  assert.ok(trashed().includes('2025-03-05.md') && trashed().includes('2025-03-04.md'))
  assert.equal(await win.run(`return document.querySelectorAll('.jp-row.is-selected').length`), 0)
})
