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

// A long note: each key takes the page a while, and the web view hands the keys over one at a time,
// so keys typed just before Alt+F4 are still on their way when the close request comes.
test('keys typed into a 2 MB note and Alt+F4 pressed at once are all written', { timeout: 120_000 }, async () => {
  const line = (i) => (i % 20 === 0 ? `## Part ${i}` : `- item ${i} with [[Note ${i % 300}]] and some words to make it longer #tag${i % 40}`)
  const note = Array.from({ length: 40_000 }, (_, i) => line(i)).join('\n') + '\n'
  assert.ok(note.length > 2_000_000)
  const home = makeHome()
  const root = makeVault({ 'long.md': note })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.tb-close')`)
  const opened = await win.call('editor', 'openNote', 'long.md')
  assert.equal(opened.ok, true, opened.error)
  await win.waitFor(`return !!document.querySelector('.cm-content')`)
  await (await win.driver.findElement({ css: '.cm-content' })).click()
  // Every key goes through the X server, as the shell counts keys there (WebDriver's do not).
  const [id] = programWindows(win)
  execFileSync('xdotool', ['windowactivate', '--sync', id])
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+End'])
  await win.waitFor(`const view = document.querySelector('.cm-content').cmTile.root.view;
    return view.state.selection.main.head === view.state.doc.length`, { timeout: 30_000 })
  const typed = 'qwertyuiopasdfghjklz'
  execFileSync('xdotool', ['type', '--delay', '20', typed])
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'])
  // A busy machine may take a second per key in so long a note: the window waits for them all.
  assert.equal(await ended(60_000), true)
  assert.equal(readFileSync(join(root, 'long.md'), 'utf8'), note + typed)
})
