// The note editor in the real window: typing is saved once after a pause, the modes switch the body,
// completions offer notes and tags, outside changes reach a clean editor, and no text typed is lost by
// leaving the note.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({
    'a.md': '# Alpha\n\nfirst line\n',
    'Other.md': '---\naliases: [Second]\n---\n# Other\n\n#project text\n',
    'c.md': 'see\n',
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const onDisk = (rel) => readFileSync(join(root, rel), 'utf8')

async function open(path) {
  const result = await win.call('editor', 'openNote', path)
  assert.equal(result.ok, true, result.error)
  await win.waitFor(`return document.querySelector('.cm-content')?.textContent.length >= 0 && !!document.querySelector('.cm-editor')`)
}

// Puts the cursor at the end of the document and types text with the keyboard.
async function typeAtEnd(text) {
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  await content.sendKeys(text)
}

test('typing writes the file once, at least 400 ms after the last key', async () => {
  await open('a.md')
  await win.run(`window.__lastKey = 0; window.addEventListener('keydown', () => { window.__lastKey = Date.now() }, true)`)
  const before = onDisk('a.md')
  await typeAtEnd('typed here')
  const seen = []
  const until = Date.now() + 3000
  while (Date.now() < until) {
    const text = onDisk('a.md')
    if (text !== (seen.at(-1)?.text ?? before)) seen.push({ text, at: Date.now() })
    await sleep(5)
  }
  const lastKey = await win.run('return window.__lastKey')
  assert.equal(seen.length, 1, `file contents seen: ${JSON.stringify(seen.map((s) => s.text))}`)
  assert.equal(seen[0].text, '# Alpha\n\nfirst line\ntyped here')
  assert.ok(seen[0].at - lastKey >= 400, `written ${seen[0].at - lastKey} ms after the last key`)
  assert.equal((await win.store('editor')).savedContent, seen[0].text)
})

test('Ctrl+E and the mode buttons switch the body class', async () => {
  await open('a.md')
  const bodyClass = () => win.run(`return document.querySelector('.ep-body').className`)
  assert.match(await bodyClass(), /\bep-split\b/)
  await win.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'e', ctrlKey: true }))`)
  await win.waitFor(`return document.querySelector('.ep-body').classList.contains('ep-preview')`)
  await win.click('.ep-mode[data-mode="source"]')
  await win.waitFor(`return document.querySelector('.ep-body').classList.contains('ep-source')`)
  assert.equal(await win.run(`return !!document.querySelector('.ep-divider')`), false)
  await win.click('.ep-mode[data-mode="split"]')
  await win.waitFor(`return document.querySelector('.ep-body').classList.contains('ep-split')`)
})
