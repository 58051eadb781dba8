// The open note against another program writing the same file: typing while a child process appends
// a line every 300 ms or rewrites the line being typed loses neither side (each typed word and each
// outside change is in the note or in a conflict copy beside it), no dialog opens and at most one
// notice is shown. A vault folder moved away while the note is dirty shows the write's error and
// keeps the text.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, renameSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, shoot, sleep, startOutsideWriter, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({
    'top.md': '# Race\n\nfirst paragraph\n\nsecond paragraph\n',
    'end.md': '# End\n\ntext\n',
    'moved.md': '# Moved\n\nkeep me\n',
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.stubDialogs()
  // Counts every time the notice appears.
  await win.run(`window.__notices = 0;
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes)
        if (n.nodeType === 1 && (n.matches('.cn') || n.querySelector('.cn'))) window.__notices++
    }).observe(document.body, { childList: true, subtree: true })`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const open = (path) => win.openNote(path)

// A child process that appends "<tag> N" lines to file every 300 ms until it is stopped; with
// rewriteLast, it writes "<tag> N " at the start of the file's last line instead.
function startAppender(file, tag, { rewriteLast = false } = {}) {
  const change = rewriteLast
    ? `const t = fs.readFileSync(file, 'utf8'); const i = t.lastIndexOf('\\n') + 1; fs.writeFileSync(file, t.slice(0, i) + '${tag} ' + n + ' ' + t.slice(i))`
    : `fs.appendFileSync(file, '${tag} ' + n + '\\n')`
  return startOutsideWriter(file, change)
}

// The note and every conflict copy made of it, as one text.
function noteAndCopies(name) {
  const stem = name.replace(/\.md$/, '')
  const copies = readdirSync(root).filter((f) => f !== name && f.startsWith(stem + '（冲突副本 ') )
  return { copies, all: [name, ...copies].map((f) => readFileSync(join(root, f), 'utf8')).join('\n') }
}

// Types words for about ms milliseconds; returns them.
async function typeWords(content, prefix, ms) {
  const words = []
  const until = Date.now() + ms
  for (let i = 1; Date.now() < until; i++) {
    const word = `${prefix}${i}x`
    words.push(word)
    await content.sendKeys(' ' + word)
  }
  return words
}

// Waits until the editor has written everything and the file holds the editor's text.
async function settled(name) {
  await win.waitFor(
    `${PINIA} const e = p._s.get('editor'); return !e.isDirty && !e.saving && !e.hasPendingWork()`,
    { timeout: 20_000 },
  )
  const text = await win.run(`${PINIA} return p._s.get('editor').content`)
  assert.equal(readFileSync(join(root, name), 'utf8'), text)
  return text
}

test('typing at the top while lines are appended at the end: both sides end up in the note', async () => {
  const content = await open('top.md')
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys(Key.END).perform()
  const appender = startAppender(join(root, 'top.md'), 'outside')
  const words = await typeWords(content, 'top', 10_000)
  const appended = await appender.stop()
  assert.ok(appended >= 10, `${appended} lines appended`)
  assert.ok(words.length >= 5, `${words.length} words typed`)
  // The last appended line reaches the editor, then everything is written.
  await win.waitFor(`${PINIA} return p._s.get('editor').content.includes('outside ${appended}\\n')`, { timeout: 20_000 })
  const text = await settled('top.md')
  const { copies } = noteAndCopies('top.md')
  assert.deepEqual(copies, [])
  for (const word of words) assert.ok(text.includes(` ${word}`), `typed ${word} kept`)
  for (let n = 1; n <= appended; n++) assert.ok(text.includes(`outside ${n}\n`), `line ${n} kept`)
  assert.ok(text.startsWith('# Race top1x'), text.slice(0, 40))
  assert.deepEqual(await win.dialogs(), [])
  assert.equal(await win.run('return window.__notices'), 0)
})

// Another program adding lines at the end merges (fe-merge.test.mjs); one rewriting the very line
// being typed clashes with every write.
test('typing on the last line while another program rewrites that line: the overlaps go to conflict copies, one notice', async () => {
  const content = await open('end.md')
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  const appender = startAppender(join(root, 'end.md'), 'outside', { rewriteLast: true })
  const words = await typeWords(content, 'end', 8_000)
  const appended = await appender.stop()
  await settled('end.md')
  // Every appended line was seen by the editor: merged into the note or kept in a copy.
  const wait = Date.now() + 20_000
  let kept
  while (Date.now() < wait) {
    kept = noteAndCopies('end.md')
    if (kept.all.includes(`outside ${appended} `)) break
    await sleep(100)
  }
  await settled('end.md')
  kept = noteAndCopies('end.md')
  const note = readFileSync(join(root, 'end.md'), 'utf8')
  for (const word of words) assert.ok(note.includes(` ${word}`), `typed ${word} in the note`)
  for (let n = 1; n <= appended; n++) assert.ok(kept.all.includes(`outside ${n} `), `change ${n} kept`)
  assert.ok(kept.copies.length >= 1, 'a conflict copy was made')
  for (const copy of kept.copies) assert.match(copy, /^end（冲突副本 \d{4}-\d\d-\d\d \d{4}）( \d+)?\.md$/)
  assert.deepEqual(await win.dialogs(), [])
  assert.equal(await win.run('return window.__notices'), 1)
  await win.waitFor(`return !!document.querySelector('.cn')`)
  // The notice took no keys: the editor keeps the focus and typing goes on in it.
  assert.equal(await win.run(`return !!document.activeElement?.closest('.cm-editor')`), true)
  await content.sendKeys(' after')
  await win.waitFor(`${PINIA} return p._s.get('editor').content.endsWith(' after')`)
  await shoot(win, 'outside-writes-notice')
  await win.click('.cn-close')
  await win.waitFor(`return !document.querySelector('.cn')`)
  await win.call('editor', 'flush')
})

test('the vault folder moved away while the note is dirty: the write fails visibly and the text stays', async () => {
  const content = await open('moved.md')
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  renameSync(root, root + '-moved')
  try {
    await content.sendKeys('typed after the move')
    await win.waitFor(`return !!document.querySelector('.ep-error')`, { timeout: 10_000 })
    const editor = await win.run(`${PINIA} const e = p._s.get('editor'); return { dirty: e.isDirty, content: e.content, error: e.saveError }`)
    assert.equal(editor.dirty, true)
    assert.match(editor.content, /keep me\ntyped after the move$/)
    assert.notEqual(editor.error, '')
    assert.equal(await win.run(`return !!document.querySelector('.ep-dirty')`), true)
    assert.equal(existsSync(root), false, 'the vault folder was not made again')
    await shoot(win, 'outside-writes-vault-moved')
  } finally {
    if (!existsSync(root)) renameSync(root + '-moved', root)
  }
})
