// The open note merged with another program's change in the real window, files read on disk: a dirty
// 5,000-line note (headings, lists, blank lines, links) whose file is changed near its top and near
// its end keeps both sides with no conflict copy while the page goes on taking keys; and typing at
// the end of a note while another program appends a line every 300 ms keeps every word and every
// line, with at most one conflict copy for the whole burst, as does another program adding a line
// by rename every 2 s.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, startOutsideWriter, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`

// A note as people write them: front matter, headings, paragraphs with links, lists, blank lines.
function longNote(count) {
  const out = ['---', 'synced: 0', '---', '']
  for (let i = 0; out.length < count; i++) {
    const kind = i % 5
    if (kind === 0) out.push(`## Section ${i}`)
    else if (kind === 1) out.push(`Some text about [[Topic ${i % 40}]] and more.`)
    else if (kind === 2) out.push('- one item', '- [ ] a task')
    else if (kind === 3) out.push(`See [the site](https://example.org/${i}).`)
    out.push('')
  }
  return out.slice(0, count).join('\n') + '\n'
}

let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({ 'long.md': longNote(5000), 'end.md': '# End\n\ntext\n', 'renamed.md': '# Renamed\n\ntext\n' })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.stubDialogs()
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const openAtEnd = (path) => win.openNote(path, { atEnd: true })

const conflictCopies = (name) => {
  const stem = name.replace(/\.md$/, '')
  return readdirSync(root).filter((f) => f !== name && f.startsWith(stem + '（冲突副本 '))
}

// Waits until the editor has written everything and the file holds the editor's text.
async function settled(name) {
  await win.waitFor(`${PINIA} const e = p._s.get('editor'); return !e.isDirty && !e.saving && !e.hasPendingWork()`, {
    timeout: 30_000,
  })
  const text = await win.run(`${PINIA} return p._s.get('editor').content`)
  assert.equal(readFileSync(join(root, name), 'utf8'), text)
  return text
}

test('a dirty 5,000-line note changed near its top and its end by another program keeps both sides', async () => {
  const file = join(root, 'long.md')
  const content = await openAtEnd('long.md')
  const words = []
  // Each word is waited for in the editor: the page goes on taking keys while it merges.
  const typeWord = async (word) => {
    words.push(word)
    await content.sendKeys(' ' + word)
    await win.waitFor(`${PINIA} return p._s.get('editor').content.endsWith(' ${word}')`)
  }
  for (let i = 1; i <= 15; i++) await typeWord(`before${i}x`)
  // A sync tool stamps the front matter and another line near the end changes, in one write.
  const lines = readFileSync(file, 'utf8').split('\n')
  assert.equal(lines[1], 'synced: 0')
  lines[1] = 'synced: 1'
  const near = lines.length - 30
  lines[near] = `${lines[near]} changed outside`
  writeFileSync(file, lines.join('\n'))
  for (let i = 1; i <= 15; i++) await typeWord(`after${i}x`)
  await win.waitFor(`${PINIA} return p._s.get('editor').content.includes('synced: 1')`, { timeout: 30_000 })
  const text = await settled('long.md')
  assert.ok(text.startsWith('---\nsynced: 1\n---\n'), text.slice(0, 40))
  assert.equal(text.split('\n')[near], lines[near])
  for (const word of words) assert.ok(text.includes(` ${word}`), `typed ${word} kept`)
  assert.ok(text.endsWith(words.map((w) => ` ${w}`).join('')), text.slice(-80))
  assert.deepEqual(conflictCopies('long.md'), [])
  assert.deepEqual(await win.dialogs(), [])
})

// A child process that adds a line "<tag> N" at the end of file every `every` ms until it is
// stopped: appended in place, or (byRename) the file read, the line added and a new file renamed
// over it, as an editor that saves by rename does.
function startWriter(file, tag, { every = 300, byRename = false } = {}) {
  const line = `const line = '${tag} ' + n + '\\n'`
  const add = byRename
    ? `const tmp = file + '.tmp'; fs.writeFileSync(tmp, fs.readFileSync(file, 'utf8') + line); fs.renameSync(tmp, file)`
    : `fs.appendFileSync(file, line)`
  return startOutsideWriter(file, `${line}; ${add}`, { every })
}

for (const [how, options, least] of [
  ['appends a line every 300 ms', { every: 300 }, 10],
  ['adds a line by rename every 2 s', { every: 2000, byRename: true }, 3],
]) test(`typing at the end while another program ${how}: everything kept, at most one conflict copy`, async () => {
  const name = options.byRename ? 'renamed.md' : 'end.md'
  const content = await openAtEnd(name)
  const appender = startWriter(join(root, name), 'outside', options)
  const words = []
  for (let i = 1, until = Date.now() + 8000; Date.now() < until; i++) {
    words.push(`end${i}x`)
    await content.sendKeys(` end${i}x`)
  }
  const appended = await appender.stop()
  assert.ok(appended >= least, `${appended} lines added`)
  // The last appended line reaches the editor or a copy, then everything is written.
  const all = () => [name, ...conflictCopies(name)].map((f) => readFileSync(join(root, f), 'utf8')).join('\n')
  for (const until = Date.now() + 30_000; !all().includes(`outside ${appended}\n`) && Date.now() < until; ) await sleep(100)
  await settled(name)
  const kept = all()
  const note = readFileSync(join(root, name), 'utf8')
  for (const word of words) assert.ok(note.includes(` ${word}`), `typed ${word} in the note`)
  for (let n = 1; n <= appended; n++) assert.ok(kept.includes(`outside ${n}\n`), `line ${n} kept`)
  const copies = conflictCopies(name)
  assert.ok(copies.length <= 1, `${copies.length} conflict copies: ${copies.join(', ')}`)
  assert.deepEqual(await win.dialogs(), [])
})
