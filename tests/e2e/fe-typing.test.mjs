// Keys typed at a person's speed in the real window, through the X server: the note-name list
// opens after "[[" and a few letters, the line numbers stay beside their lines after a font size
// switch, a second launch of the program with a file does not take the keys meant for the note, and
// a close long after one the page kept open still waits for the page to write them.
import { after, afterEach, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, programWindows, startWindowManager, writeVaults } from './lib/frontend.mjs'

let wm
let win
before(async () => {
  wm = await startWindowManager()
})
afterEach(async () => {
  await win?.close().catch(() => {})
  win = null
})
after(() => wm?.kill())

const PINIA = `document.querySelector('#app').__vue_app__.config.globalProperties.$pinia`
const VIEW = `const view = document.querySelector('.cm-content').cmTile.root.view;`

// The program with the vault of `files` open and `path` in the source editor; with `typing`, its
// window active and the cursor at the end of the note.
async function openNote(files, path, { typing = true } = {}) {
  const home = makeHome()
  const root = makeVault(files)
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  const opened = await win.call('editor', 'openNote', path)
  assert.equal(opened.ok, true, opened.error)
  await win.waitFor(`return !!document.querySelector('.cm-content')`)
  if (!typing) return root
  await (await win.driver.findElement({ css: '.cm-content' })).click()
  const [id] = programWindows(win)
  assert.ok(id, 'the program has a window')
  execFileSync('xdotool', ['windowactivate', '--sync', id])
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+End'])
  await win.waitFor(`${VIEW} return view.hasFocus && view.state.selection.main.head === view.state.doc.length`)
  return root
}

test('"[[Bu" typed at 60 ms a key opens the note-name list', async () => {
  await openNote({ 'Budget.md': '# Budget\n', 'Plan.md': 'see ' }, 'Plan.md')
  execFileSync('xdotool', ['type', '--delay', '60', '[[Bu'])
  const labels = await win.waitFor(
    `const items = [...document.querySelectorAll('.cm-tooltip-autocomplete li')];
     return items.length ? items.map((li) => li.textContent) : null`,
    { message: 'the completion list' },
  )
  assert.ok(labels.some((label) => label.startsWith('Budget')), labels.join(', '))
})

test('after a font size switch each line number stands beside its line', async () => {
  const lines = Array.from({ length: 60 }, (_, i) => `line ${i + 1} of the note`)
  // As from the settings dialog: the editor does not have the focus.
  await openNote({ 'long.md': lines.join('\n') + '\n' }, 'long.md', { typing: false })
  // Each shown number's box top against the top of its line's box, in pixels (kept in the page
  // for the failure's message).
  const aligned = `const view = document.querySelector('.cm-content')?.cmTile?.root?.view;
    if (!view) return false;
    const offsets = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]
      .filter((el) => el.style.visibility !== 'hidden' && /^\\d+$/.test(el.textContent))
      .map((el) => {
        const { node } = view.domAtPos(view.state.doc.line(Number(el.textContent)).from);
        const line = (node.nodeType === 1 ? node : node.parentElement).closest('.cm-line');
        return [Number(el.textContent), Math.round(el.getBoundingClientRect().top - line.getBoundingClientRect().top)];
      });
    window.__kvlOffsets = offsets.filter(([, off]) => Math.abs(off) > 1);
    return offsets.length > 20 && window.__kvlOffsets.length === 0`
  const textSize = `return parseFloat(getComputedStyle(document.querySelector('.cm-content')).fontSize)`
  // The editor has laid its lines out at the first size, and nothing else moves after.
  await win.waitForWarmUp()
  await win.waitFor(aligned)
  const before = await win.run(textSize)
  const switched = await win.call('settings', 'setFontScale', 'xl')
  assert.equal(switched.ok, true, switched.error)
  await win.waitFor(`${textSize} > ${before} + 1`)
  try {
    await win.waitFor(aligned, { timeout: 5000 })
  } catch {
    assert.fail(`line numbers off their lines: ${JSON.stringify(await win.run(`return window.__kvlOffsets`))}`)
  }
})

test('20 words typed across a second launch with a file all reach the note', { timeout: 90_000 }, async () => {
  const root = await openNote({ 'words.md': 'start', 'other.md': 'other note\n' }, 'words.md')
  const words = Array.from({ length: 20 }, (_, i) => `word${i + 1}`)
  const typed = words.map((w) => ' ' + w).join('')
  // The keys go on while the second launch hands its file over and the dialog comes up.
  const typing = spawn('xdotool', ['type', '--delay', '25', typed], { stdio: 'ignore' })
  const typingEnded = new Promise((done) => typing.on('exit', done))
  await win.waitFor(`${VIEW} return view.state.doc.toString().includes('word2')`, { timeout: 20_000 })
  const second = await win.launchAgain([join(root, 'other.md')])
  assert.equal(second.status, 0, second.stderr)
  await win.waitFor(`return !!document.querySelector('.oc-modal')`, { message: 'the open-choice dialog' })
  await typingEnded
  const text = await win.waitFor(
    `${VIEW} const text = view.state.doc.toString(); return text.endsWith('word20') ? text : null`,
    { timeout: 20_000, message: 'the last word in the editor' },
  )
  assert.equal(text, 'start' + typed)
  assert.equal(await win.run(`return !!document.querySelector('.oc-modal')`), true, 'the dialog waits for the user')
  const disk = () => readFileSync(join(root, 'words.md'), 'utf8')
  const until = Date.now() + 10_000
  while (disk() !== 'start' + typed && Date.now() < until) await new Promise((r) => setTimeout(r, 100))
  assert.equal(disk(), 'start' + typed)
})

test('17 characters typed and Alt+F4 pressed long after a close the page kept open are all written', { timeout: 60_000 }, async () => {
  const root = await openNote({ 'close.md': 'start' }, 'close.md')
  // The page takes the first close but keeps the window open, as when its write fails.
  await win.run(`const editor = ${PINIA}._s.get('editor'); const flush = editor.flush;
    editor.flush = () => { editor.flush = flush; window.__kvlCloseTaken = Date.now();
      return Promise.reject(new Error('the disk is full')) }`)
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'])
  const taken = await win.waitFor(`return window.__kvlCloseTaken`, { message: 'the page taking the close' })
  // Past the 5 s the shell gives a page that does not answer.
  await win.waitFor(`return Date.now() - ${taken} > 5500`, { timeout: 10_000 })
  const typed = 'seventeen letters'
  assert.equal(typed.length, 17)
  execFileSync('xdotool', ['type', '--delay', '20', typed])
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'])
  const until = Date.now() + 20_000
  while (win.pid && Date.now() < until) await new Promise((r) => setTimeout(r, 100))
  assert.equal(win.pid, 0, 'the program ended')
  assert.equal(readFileSync(join(root, 'close.md'), 'utf8'), 'start' + typed)
})
