// The start screen lists the known vaults and opens one; the workspace's title
// bar switches to another vault and back to the start screen.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, tempDir, writeVaults } from './lib/frontend.mjs'

const shots = process.env.KORVEL_SHOTS_DIR

let home
let win
let first
let second
before(async () => {
  home = makeHome()
  const parent = tempDir('kvl-vaults-')
  first = makeVault({ 'a.md': '# A\n' }, parent, 'Notes')
  second = makeVault({ 'b.md': '# B\n' }, parent, 'Work')
  writeVaults(home, [first, second])
  win = await launch(home)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

// Switches the theme without the animated cross-fade, so the picture shows the settled page.
const theme = (name) =>
  win.run(
    `const s = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('settings');
     s.data.theme = arguments[0]; s.applyTheme(false);`,
    name,
  )

async function shoot(name) {
  if (!shots) return
  mkdirSync(shots, { recursive: true })
  await sleep(600)
  win.screenshot(join(shots, `${name}.png`))
}

test('the start screen lists the known vaults in registry order', async () => {
  await win.waitFor(`return document.querySelectorAll('.vp-row').length === 2`)
  const rows = await win.run(
    `return [...document.querySelectorAll('.vp-row')].map((r) => [r.dataset.path, r.querySelector('.vp-row-name').textContent])`,
  )
  assert.deepEqual(rows, [
    [first, 'Notes'],
    [second, 'Work'],
  ])
  await shoot('start-dark')
  await theme('light')
  await shoot('start-light')
  await theme('dark')
})

test('a click on a row opens that vault in the workspace', async () => {
  await win.click(`.vp-row[data-path="${first}"]`)
  await win.waitFor(`return !!document.querySelector('.ws')`)
  // The workspace shows as soon as the vault is open; its root listing arrives with the next reply.
  await win.waitFor(
    `return !!document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.vault.dirCache['']`,
  )
  const vault = await win.store('vault')
  assert.equal(vault.opened, true)
  assert.equal(vault.root, first)
  assert.deepEqual(
    vault.dirCache[''].map((e) => e.name),
    ['a.md'],
  )
  assert.equal(await win.run(`return document.querySelector('.tb-vault-name').textContent`), 'Notes')
  const notes = (await win.store('notesIndex')).notes.map((n) => n.path)
  assert.deepEqual(notes, ['a.md'])
  await shoot('workspace-dark')
  await theme('light')
  await shoot('workspace-light')
  await theme('dark')
})

test('the vault switcher opens the other vault, then goes back to the start screen', async () => {
  await win.click('.tb-vault')
  await win.waitFor(`return document.querySelectorAll('.tb-switch-item[data-path]').length === 2`)
  const items = await win.run(
    `return [...document.querySelectorAll('.tb-switch-item[data-path]')].map((i) => [i.dataset.path, i.classList.contains('is-current')])`,
  )
  assert.deepEqual(items, [
    [first, true],
    [second, false],
  ])
  await shoot('vault-switcher')
  await win.click(`.tb-switch-item[data-path="${second}"]`)
  await win.waitFor(`return document.querySelector('.tb-vault-name')?.textContent === 'Work'`)
  assert.equal((await win.store('vault')).root, second)
  await win.click('.tb-vault')
  await win.click('.tb-back')
  await win.waitFor(`return !!document.querySelector('.vp')`)
  const vault = await win.store('vault')
  assert.equal(vault.opened, false)
  // The switch opened the second vault last, so it now leads the list.
  assert.deepEqual(
    vault.vaultList.map((v) => v.path),
    [second, first],
  )
})
