// The new-note dialog in the real window: opened from the explorer's folder
// menu and by Ctrl+N, its templates, creating from one, blank names, Escape.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({
    'templates/Meeting.md': '# {{title}}\n\nOn {{DATE}} at {{time}}\n',
    'templates/Plain.MD': 'plain {{Title}}',
    'templates/sub/Hidden.md': 'no',
    'templates/notes.txt': 'no',
    'work/w.md': 'w',
    'a.md': 'a',
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return document.querySelectorAll('.fe .ft-row').length > 0`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

async function waitFile(path) {
  for (let i = 0; i < 60 && !existsSync(join(root, path)); i++) await sleep(100)
  assert.ok(existsSync(join(root, path)), `${path} was not created`)
  return readFileSync(join(root, path), 'utf8')
}

test('the folder menu opens the dialog with the templates of the folder only', async () => {
  await win.contextMenu('.ft-row[data-path="work"]')
  await win.waitFor(`return [...document.querySelectorAll('.dm-item')].length > 0`)
  await win.run(`document.querySelector('.dm-item').click()`)
  await win.waitFor(`return document.activeElement?.classList.contains('nn-name')`)
  assert.equal((await win.store('ui')).newNoteFolder, 'work')
  await win.waitFor(`return !!document.querySelector('.nn-tpl')`)
  const options = await win.run(`return [...document.querySelectorAll('.nn-tpl option')].map((o) => o.textContent)`)
  assert.deepEqual(options, ['不使用模板', 'Meeting', 'Plain'])
  assert.equal(await win.run(`return document.querySelector('.nn-modal .kvl-modal-title').textContent`), '新建笔记')
  assert.equal(await win.run(`return document.querySelector('.nn-name').placeholder`), '未命名')
})

test('creating from a template fills it and shows the note in the tree under its folder', async () => {
  await win.run(`const s = document.querySelector('.nn-tpl'); s.value = 'templates/Meeting.md'; s.dispatchEvent(new Event('change'))`)
  await win.patch('ui', { view: 'graph' })
  await win.type('.nn-name', 'Standup' + Key.ENTER)
  const text = await waitFile('work/Standup.md')
  assert.match(text, /^# Standup\n\nOn \d{4}-\d\d-\d\d at \d\d:\d\d\n$/)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'work/Standup.md'`)
  const ui = await win.store('ui')
  assert.equal(ui.newNoteOpen, false)
  assert.equal(ui.view, 'editor')
  await win.waitFor(`return !!document.querySelector('.ft-row[data-path="work/Standup.md"]')`)
})

test('Ctrl+N with a blank name creates 未命名.md at the root, then the unique name', async () => {
  for (const expected of ['未命名.md', '未命名 2.md']) {
    await win.run(`document.activeElement?.blur()`)
    await win.driver.actions().keyDown(Key.CONTROL).sendKeys('n').keyUp(Key.CONTROL).perform()
    await win.waitFor(`return document.activeElement?.classList.contains('nn-name')`)
    assert.equal((await win.store('ui')).newNoteFolder, null)
    await win.click('.nn-create')
    assert.equal(await waitFile(expected), '')
    await win.waitFor(`${PINIA} return p.state.value.editor.activePath === ${JSON.stringify(expected)}`)
  }
})

test('Escape, cancel and the backdrop close without creating', async () => {
  const closers = [
    () => win.type('.nn-name', 'Nope' + Key.ESCAPE),
    () => win.click('.nn-cancel'),
    () => win.driver.actions().move({ origin: 'viewport', x: 20, y: 20 }).click().perform(),
  ]
  for (const close of closers) {
    await win.call('ui', 'openNewNote', null)
    await win.waitFor(`return document.activeElement?.classList.contains('nn-name')`)
    await close()
    await win.waitFor(`return !document.querySelector('.nn-modal')`)
  }
  await sleep(300)
  assert.equal(existsSync(join(root, 'Nope.md')), false)
})

test('each opening starts afresh', async () => {
  await win.call('ui', 'openNewNote', null)
  await win.waitFor(`return !!document.querySelector('.nn-tpl')`)
  assert.equal(await win.run(`return document.querySelector('.nn-name').value`), '')
  assert.equal(await win.run(`return document.querySelector('.nn-tpl').value`), '')
  await win.click('.nn-cancel')
})
