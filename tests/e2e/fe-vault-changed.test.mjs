// Files created on disk while the workspace is open reach the page's stores
// through "vault-changed", and canvas changes become "kvl-canvas-changed". A
// branch switch (hundreds of notes rewritten, removed and added at once) lists
// each folder of the tree once and leaves the note list and tree as on disk.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, rmSync, writeFileSync } from 'node:fs'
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

test('a branch switch lists each folder once for its report; the note list and the tree follow the disk', async () => {
  mkdirSync(join(root, 'sub'))
  for (let i = 0; i < 300; i++) writeFileSync(join(root, `n${i}.md`), `# N${i}\n`)
  writeFileSync(join(root, 'sub', 's.md'), '# S\n')
  await win.waitFor(`${PINIA} return p.state.value.notesIndex.notes.length === 303`, { timeout: 15_000 })
  await win.waitFor(`${PINIA} return (p.state.value.vault.dirCache[''] ?? []).some((e) => e.name === 'n299.md')`)
  await win.call('vault', 'loadDir', 'sub')
  // From here on: the reports the page merged, and each time a listing replaced the tree's cache.
  await win.run(`${PINIA} const w = (window.__switch = { reports: 0, stored: 0 });
    p._s.get('notesIndex').$onAction(({ name }) => { if (name === 'applyVaultChanged') w.reports++ });
    let cache = p._s.get('vault').dirCache;
    p._s.get('vault').$subscribe(() => { const now = p._s.get('vault').dirCache; if (now !== cache) { cache = now; w.stored++ } }, { flush: 'sync' })`)
  // As git does: 200 rewritten, 100 removed, 100 added, and one note in the folder, at once.
  for (let i = 0; i < 200; i++) writeFileSync(join(root, `n${i}.md`), `# N${i} on the branch\n`)
  for (let i = 200; i < 300; i++) rmSync(join(root, `n${i}.md`))
  for (let i = 0; i < 100; i++) writeFileSync(join(root, `m${i}.md`), `# M${i}\n`)
  writeFileSync(join(root, 'sub', 's.md'), '# S on the branch\n')
  await win.waitFor(
    `${PINIA} const names = (p.state.value.vault.dirCache[''] ?? []).map((e) => e.name);
     return names.includes('m99.md') && !names.includes('n299.md')`,
    { timeout: 15_000 },
  )
  const notes = (await win.store('notesIndex')).notes.map((n) => n.path)
  assert.equal(notes.length, 303)
  assert.ok(notes.includes('m0.md') && !notes.includes('n200.md'))
  // The root and "sub" are listed together, once per report (400 listings of the root before).
  const seen = await win.run(`return window.__switch`)
  assert.ok(seen.reports >= 1 && seen.stored <= seen.reports, JSON.stringify(seen))
  const sub = (await win.store('vault')).dirCache.sub
  assert.deepEqual(sub.map((e) => e.name), ['s.md'])
})
