// Ctrl+D opens today's daily note, creating it the first time; pressing it
// again opens the same file, also when the name pattern holds characters that
// file names cannot.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

let home
let win
let vault
before(async () => {
  home = makeHome()
  vault = makeVault({ 'a.md': 'a', 'templates/Day.md': '# {{title}}\n' })
  writeVaults(home, [vault])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws-left')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const two = (n) => String(n).padStart(2, '0')
const today = () => {
  const d = new Date()
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`
}

async function pressCtrlD() {
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys('d').keyUp(Key.CONTROL).perform()
}

async function setDaily(fields) {
  await win.run(
    `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     Object.assign(pinia._s.get('settings').data, arguments[0]); return true`,
    fields,
  )
}

test('Ctrl+D twice leaves one daily note, filled from the template and tagged', async () => {
  await setDaily({ daily_template: 'Day', daily_tag: '#diary' })
  await win.patch('ui', { view: 'graph' })
  await pressCtrlD()
  const path = `daily/${today()}.md`
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
    .state.value.editor.activePath === ${JSON.stringify(path)}`)
  assert.equal((await win.store('ui')).view, 'editor')
  const file = join(vault, path)
  assert.equal(readFileSync(file, 'utf8'), `---\ntags:\n  - diary\n---\n# ${today()}\n`)
  writeFileSync(file, 'my own words\n')
  await pressCtrlD()
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
    ._s.get('editor').content === 'my own words\\n'`)
  await pressCtrlD()
  await sleep(500)
  assert.deepEqual(readdirSync(join(vault, 'daily')), [`${today()}.md`])
  assert.equal(readFileSync(file, 'utf8'), 'my own words\n')
})

test('a pattern with ":" and a root folder still finds the note it made', async () => {
  await setDaily({ daily_format: 'DD:MM:YYYY', daily_dir: '/', daily_template: null, daily_tag: '' })
  const d = new Date()
  const name = `${two(d.getDate())}-${two(d.getMonth() + 1)}-${d.getFullYear()}`
  const before = new Set(readdirSync(vault))
  await win.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', ctrlKey: true }));
                 window.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', ctrlKey: true })); return true`)
  await sleep(800)
  await pressCtrlD()
  await sleep(800)
  const made = readdirSync(vault).filter((name) => !before.has(name))
  assert.deepEqual(made, [`${name}.md`])
  assert.equal((await win.store('editor')).activePath, `${name}.md`)
  assert.equal(existsSync(join(vault, `${name} 2.md`)), false)
})

test('Ctrl+D in the source editor over a selected word opens the daily note and leaves the note as it was', async () => {
  await setDaily({ daily_format: 'YYYY-MM-DD', daily_dir: 'daily', daily_template: null, daily_tag: '' })
  writeFileSync(join(vault, 'twice.md'), 'word word\n')
  await win.patch('ui', { view: 'editor' })
  await win.call('editor', 'setMode', 'source')
  const opened = await win.call('editor', 'openNote', 'twice.md')
  assert.ok(opened.ok, opened.error)
  await win.waitFor(`return document.querySelector('.cm-content')?.textContent === 'word word'`)
  await win.click('.cm-content')
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL)
    .keyDown(Key.SHIFT).keyDown(Key.CONTROL).sendKeys(Key.ARROW_RIGHT).keyUp(Key.CONTROL).keyUp(Key.SHIFT).perform()
  const before = new Set(readdirSync(join(vault, 'daily')))
  await pressCtrlD()
  const path = `daily/${today()}.md`
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
    .state.value.editor.activePath === ${JSON.stringify(path)}`)
  await sleep(500)
  assert.equal(readFileSync(join(vault, 'twice.md'), 'utf8'), 'word word\n')
  assert.deepEqual(new Set(readdirSync(join(vault, 'daily'))), new Set([...before, `${today()}.md`]))
  assert.equal(await win.run(`return document.querySelectorAll('.cm-selectionBackground').length`), 0)
})
