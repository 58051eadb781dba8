// A launch with a note path shows the open-choice dialog; the choice opens the
// note's own folder as the vault, a temporary vault, or (cancel) the last vault.
import { afterEach, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, readSettings, writeVaults } from './lib/frontend.mjs'

let home
let win
afterEach(async () => {
  await win?.quit()
  win = null
  home?.remove()
})

async function launchWithNote() {
  home = makeHome()
  const root = makeVault({ 'sub/n.md': '# Hello\n', 'other.md': 'x' })
  const note = join(root, 'sub', 'n.md')
  win = await launch(home, [note])
  await win.waitFor(`return !!document.querySelector('.oc-modal')`)
  return { root, note }
}

test('the dialog names the file and "vault" opens the note in its folder', async () => {
  const { root } = await launchWithNote()
  assert.equal(await win.run(`return document.querySelector('.oc-file-name').textContent`), 'n.md')
  assert.equal((await win.store('vault')).opened, false)
  if (process.env.KORVEL_SHOTS_DIR) {
    mkdirSync(process.env.KORVEL_SHOTS_DIR, { recursive: true })
    await new Promise((r) => setTimeout(r, 500))
    win.screenshot(join(process.env.KORVEL_SHOTS_DIR, 'open-choice.png'))
  }
  await win.click('.oc-vault')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  const editor = await win.waitFor(
    `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     const e = p._s.get('editor'); return e.activePath ? { activePath: e.activePath, content: e.content } : null`,
  )
  assert.equal(editor.activePath, 'n.md')
  assert.equal(editor.content, '# Hello\n')
  const vault = await win.store('vault')
  assert.equal(vault.root, join(root, 'sub'))
  assert.equal((await win.store('ui')).view, 'editor')
  await win.waitFor(`return !document.querySelector('.oc-modal')`)
  assert.equal(readSettings(home).last_vault, join(root, 'sub'))
})

test('"temp" opens a copy in the temporary vault', async () => {
  await launchWithNote()
  await win.click('.oc-temp')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  const vault = await win.store('vault')
  assert.equal(vault.root, join(home.configDir, 'temp'))
  const editor = await win.waitFor(
    `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     const e = p._s.get('editor'); return e.activePath ? { activePath: e.activePath, content: e.content } : null`,
  )
  assert.deepEqual([editor.activePath, editor.content], ['n.md', '# Hello\n'])
})

test('cancel opens the last vault instead', async () => {
  home = makeHome()
  const last = makeVault({ 'l.md': 'L' }, undefined, 'Last')
  writeVaults(home, [last])
  mkdirSync(home.configDir, { recursive: true })
  win = await launch(home)
  await win.waitFor(`return !!document.querySelector('.vp-row')`)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.quit()

  const note = join(makeVault({ 'x.md': 'X' }), 'x.md')
  win = await launch(home, [note])
  await win.waitFor(`return !!document.querySelector('.oc-modal')`)
  assert.equal((await win.store('vault')).opened, false)
  await win.click('.oc-cancel')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  assert.equal((await win.store('vault')).root, last)
})
