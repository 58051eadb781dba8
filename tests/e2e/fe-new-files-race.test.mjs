// A new canvas and a new graph file made in the real window while another program takes the name
// they want: the other program's file is written just before the page's command runs, after the
// page last listed the folder. It keeps its text, and the new file goes under the next free name.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
const THEIRS = 'written by another program\n'
let home
let win
let root

before(async () => {
  home = makeHome()
  root = makeVault({ 'work/w.md': '# W\n' })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return document.querySelectorAll('.fe .ft-row').length > 0`)
  await win.run(`window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m));
    window.__errors = []; window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)))`)
})

after(async () => {
  await win?.quit()
  home?.remove()
})

const onDisk = (rel) => (existsSync(join(root, rel)) ? readFileSync(join(root, rel), 'utf8') : null)

async function waitForFile(rel, timeout = 10_000) {
  const until = Date.now() + timeout
  while (Date.now() < until) {
    const text = onDisk(rel)
    if (text !== null) return text
    await sleep(50)
  }
  assert.fail(`${rel} never appeared`)
}

// The other program: one whole write, the way an editor or a sync tool makes a file.
function takeName(rel) {
  mkdirSync(join(root, rel, '..'), { recursive: true })
  writeFileSync(join(root, rel), THEIRS)
}

test('a new canvas beside a name another program takes at that moment goes under the next free name', async () => {
  await win.contextMenu('.ft-row[data-path="work"]')
  await win.waitFor(`return [...document.querySelectorAll('.dm-item')].some((b) => b.textContent.trim() === '新建画布')`)
  // The menu is open and the tree lists no canvas in the folder; the other program makes one
  // under the name the new canvas wants, and the user picks the item.
  takeName('work/新画布.canvas')
  await win.run(`[...document.querySelectorAll('.dm-item')].find((b) => b.textContent.trim() === '新建画布').click()`)

  assert.equal(await waitForFile('work/新画布 2.canvas'), '{"nodes":[],"edges":[]}')
  assert.equal(onDisk('work/新画布.canvas'), THEIRS)
  await win.waitFor(`${PINIA} const ui = p.state.value.ui; return ui.view === 'canvas' && ui.canvasPath === 'work/新画布 2.canvas'`)
  await win.waitFor(`return !!document.querySelector('.ft-row[data-path="work/新画布 2.canvas"]')`)
  assert.equal(onDisk('work/新画布.canvas'), THEIRS)
  assert.deepEqual(await win.run(`return [window.__alerts, window.__errors]`), [[], []])
  await win.patch('ui', { view: 'editor' })
})

test('a new graph file beside a name another program takes at that moment goes under the next free name', async () => {
  await win.patch('ui', { view: 'graph' })
  await win.click('.gv-plus')
  await win.waitFor(`return !!document.querySelector('.id-field')`)
  await win.run(`const f = document.querySelector('.id-field'); f.value = 'Plan'; f.dispatchEvent(new Event('input'))`)
  // The view lists no graph file yet; the other program makes the one the typed name wants
  // and the user confirms.
  takeName('graphs/Plan.graph')
  await win.click('.id-confirm')

  const made = JSON.parse(await waitForFile('graphs/Plan 2.graph'))
  assert.deepEqual(made, { version: 1, mode: 'manual', nodes: [], edges: [] })
  assert.equal(onDisk('graphs/Plan.graph'), THEIRS)
  await win.waitFor(`${PINIA} return p.state.value.ui.graphPath === 'graphs/Plan 2.graph'`)
  await win.waitFor(`return !!document.querySelector('.gv-entry-file[data-path="graphs/Plan 2.graph"]')`)
  assert.equal(onDisk('graphs/Plan.graph'), THEIRS)
  assert.deepEqual(await win.run(`return window.__errors`), [])
})
