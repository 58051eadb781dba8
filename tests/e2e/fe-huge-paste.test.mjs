// A huge paste in the real window, split mode with both side panels shown: 40,000 lines, each with
// a link to a note that exists and a tag, reach the file whole, with the keys typed right after
// them; reopening the pasted note while the user types keeps every key (in the note left, or in
// the note opened).
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { execFileSync, spawn } from 'node:child_process'
import { join } from 'node:path'
import { launch, makeHome, makeVault, programWindows, writeVaults } from './lib/frontend.mjs'

const targets = ['Project Plan', 'Reading List', 'Weekly Review']
const pasted = Array.from({ length: 40000 }, (_, i) => `item ${i} about [[${targets[i % 3]}]] with a few more words written here #topic${i % 7}`).join('\n') + '\n'
const head = '# Pasted\n\n'
const small = 'a short note\n'
let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({
    'Project Plan.md': '# Project Plan\n',
    'Reading List.md': '# Reading List\n',
    'Weekly Review.md': '# Weekly Review\n',
    'huge.md': head,
    'small.md': small,
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.patch('ui', { leftVisible: true, leftTab: 'notes', rightVisible: true, rightTab: 'backlinks' })
  await win.call('editor', 'setMode', 'split')
})
after(async () => {
  await win?.quit().catch(() => {})
  home?.remove()
})

const onDisk = (rel) => readFileSync(join(root, rel), 'utf8')
const VIEW = `document.querySelector('.ep-src .cm-content')?.cmTile?.root?.view`

async function open(path) {
  const result = await win.call('editor', 'openNote', path)
  assert.equal(result.ok, true, result.error)
  await win.waitFor(`const view = ${VIEW}; return !!view && view.state.doc.length > 0`)
}

async function waitForFile(path, expected, timeout = 30_000) {
  const until = Date.now() + timeout
  let text = ''
  while (Date.now() < until) {
    text = onDisk(path)
    if (text === expected) return
    await new Promise((r) => setTimeout(r, 50))
  }
  assert.fail(`${path} holds ${text.length} characters, not the ${expected.length} expected (ends ${JSON.stringify(text.slice(-40))})`)
}

test('a paste of 40,000 lines reaches the file whole, with the keys typed right after it', async () => {
  await open('huge.md')
  await win.run(`const view = ${VIEW}; view.focus(); view.dispatch({ selection: { anchor: view.state.doc.length } })`)
  await win.paste('.ep-src .cm-content', pasted)
  const content = await win.driver.findElement({ css: '.ep-src .cm-content' })
  await content.sendKeys('and on')
  await waitForFile('huge.md', head + pasted + 'and on')
  // The panels followed: the outgoing links name the three notes.
  await win.waitFor(`return document.querySelectorAll('.bl-out').length === 3`, { timeout: 20_000 })
})

test('keys typed while the huge note opens again are all kept', async () => {
  const before = onDisk('huge.md')
  await open('small.md')
  await win.run(`const view = ${VIEW}; view.focus(); view.dispatch({ selection: { anchor: view.state.doc.length } })`)
  // Every key through the X server, as a person types them, while the huge note is opened.
  const [id] = programWindows(win)
  execFileSync('xdotool', ['windowfocus', '--sync', id])
  const typed = 'keysgoon'.repeat(3)
  const typing = spawn('xdotool', ['type', '--delay', '60', typed])
  const typingDone = new Promise((done) => typing.once('exit', done))
  await new Promise((r) => setTimeout(r, 300))
  const result = await win.call('editor', 'openNote', 'huge.md')
  assert.equal(result.ok, true, result.error)
  await typingDone
  // The keys before the switch are in the short note, the rest where the reopened note's cursor
  // stands (its start), in order. Keys the page has not handled yet are still on their way.
  const typedIn = () => [onDisk('small.md').slice(small.length), onDisk('huge.md')]
  const until = Date.now() + 30_000
  let [shortTail, hugeNow] = typedIn()
  while (Date.now() < until && shortTail.length + hugeNow.length - before.length < typed.length) {
    await win.call('editor', 'flush')
    ;[shortTail, hugeNow] = typedIn()
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.ok(typed.startsWith(shortTail), `small.md got ${JSON.stringify(shortTail)}`)
  assert.equal(hugeNow, typed.slice(shortTail.length) + before)
})
