// The window manager's close (Alt+F4 under openbox) takes the title bar's path: the open note's
// pending text reaches the disk before the program ends; with no vault open it closes at once.
import { afterEach, before, after, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, programWindows, sleep, startWindowManager, writeVaults } from './lib/frontend.mjs'

let wm
let win
before(async () => {
  wm = await startWindowManager()
})
afterEach(async () => {
  await win?.quit().catch(() => {})
  win = null
})
after(() => wm?.kill())

// Alt+F4 on the program's window, as a person presses it.
function pressAltF4() {
  const [id] = programWindows(win)
  assert.ok(id, 'the program has a window')
  execFileSync('xdotool', ['windowactivate', '--sync', id])
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'])
}

async function ended(ms = 10_000) {
  const until = Date.now() + ms
  while (Date.now() < until) {
    if (!win.pid) return true
    await sleep(100)
  }
  return false
}

test('at the start screen the window closes at once', async () => {
  win = await launch(makeHome())
  await win.waitFor(`return !!document.querySelector('#app')`)
  await sleep(300)
  pressAltF4()
  assert.equal(await ended(), true)
})

test('with a note open, the text typed just before Alt+F4 is written first', async () => {
  const home = makeHome()
  const root = makeVault({ 'a.md': 'alpha' })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.tb-close')`)
  const opened = await win.call('editor', 'openNote', 'a.md')
  assert.equal(opened.ok, true, opened.error)
  await win.waitFor(`return !!document.querySelector('.cm-content')`)
  await win.run(`const view = document.querySelector('.cm-content').cmTile.root.view;
    view.dispatch({ changes: { from: view.state.doc.length, insert: ' and closing' } })`)
  // Well inside the 400 ms the editor waits before it writes by itself.
  pressAltF4()
  assert.equal(await ended(), true)
  assert.equal(readFileSync(join(root, 'a.md'), 'utf8'), 'alpha and closing')
})

test('with a canvas shown, the card added just before Alt+F4 is written first', async () => {
  const home = makeHome()
  const root = makeVault({ 'b.canvas': '{"nodes":[],"edges":[]}' })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.tb-close')`)
  await win.patch('ui', { canvasPath: 'b.canvas', view: 'canvas' })
  await win.waitFor(`return document.querySelector('.cv-editor')?.dataset.loadedPath === 'b.canvas'`)
  await win.click('[data-add="node"]')
  // Well inside the 400 ms the canvas waits before it writes by itself.
  pressAltF4()
  assert.equal(await ended(), true)
  assert.equal(JSON.parse(readFileSync(join(root, 'b.canvas'), 'utf8')).nodes.length, 1)
})
