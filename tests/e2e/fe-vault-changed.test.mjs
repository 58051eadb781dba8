// Files created on disk while the workspace is open reach the page's stores
// through "vault-changed", and canvas changes become "kvl-canvas-changed".
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({ 'a.md': '# A\n' })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.run(`window.__canvasEvents = []; window.addEventListener('kvl-canvas-changed', (e) => window.__canvasEvents.push(e.detail))`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

test('a note written on disk joins the note list, its tags and the root listing', async () => {
  writeFileSync(join(root, 'b.md'), '# Bee\n\n#fresh\n')
  await win.waitFor(`${PINIA} return p.state.value.notesIndex.notes.some((n) => n.path === 'b.md')`, { timeout: 15_000 })
  const index = await win.store('notesIndex')
  assert.deepEqual(
    index.notes.map((n) => n.path),
    ['a.md', 'b.md'],
  )
  await win.waitFor(`${PINIA} return p.state.value.notesIndex.tags.some((t) => t.tag === 'fresh')`)
  await win.waitFor(`${PINIA} return (p.state.value.vault.dirCache[''] ?? []).some((e) => e.name === 'b.md')`)
})

test('a canvas written on disk is announced to the page', async () => {
  writeFileSync(join(root, 'board.canvas'), '{"nodes":[],"edges":[]}')
  const events = await win.waitFor(`return window.__canvasEvents.length ? window.__canvasEvents : null`, { timeout: 15_000 })
  assert.deepEqual(events, ['board.canvas'])
})
