// The last vault reopens at the next start; a vanished one is cleared from the
// settings and the start screen lists the known vaults.
import { after, test } from 'node:test'
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { launch, makeHome, makeVault, readSettings, writeVaults } from './lib/frontend.mjs'

const home = makeHome()
let win
after(async () => {
  await win?.quit()
  home.remove()
})

test('the last vault reopens, and a vanished one falls back to the start screen', async () => {
  const gone = makeVault({ 'g.md': 'G' }, undefined, 'Gone')
  const kept = makeVault({ 'k.md': 'K' }, undefined, 'Kept')
  writeVaults(home, [gone, kept])
  win = await launch(home)
  await win.click(`.vp-row[data-path="${gone}"]`)
  await win.waitFor(`return !!document.querySelector('.ws')`)
  // A later save of the page's settings keeps the vault the backend recorded.
  await win.call('settings', 'setFontScale', 'md')
  await new Promise((r) => setTimeout(r, 300))
  assert.equal(readSettings(home).last_vault, gone)
  assert.equal(readSettings(home).font_scale, 'md')
  await win.quit()

  win = await launch(home)
  await win.waitFor(`return !!document.querySelector('.ws')`)
  assert.equal((await win.store('vault')).root, gone)
  await win.quit()

  rmSync(gone, { recursive: true, force: true })
  win = await launch(home)
  await win.waitFor(`return document.querySelectorAll('.vp-row').length === 2`)
  assert.equal((await win.store('vault')).opened, false)
  let last
  for (let i = 0; i < 30 && last !== null; i++) {
    last = readSettings(home).last_vault
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.equal(last, null)
  const rows = await win.run(`return [...document.querySelectorAll('.vp-row')].map((r) => r.dataset.path)`)
  assert.deepEqual(rows.sort(), [gone, kept].sort())
})
