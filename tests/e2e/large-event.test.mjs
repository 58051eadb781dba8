// A "vault-changed" event too large to travel inside a script (a note of many links) reaches the
// page by token: whole, equal to the index's record, in the order the changes were made, and
// merged into the page's note list like any other.
import assert from 'node:assert/strict'
import { appendFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launch, makeHome, makeVault, writeVaults } from './lib/frontend.mjs'

let home
let win
let root

const manyLinks = (n) => Array.from({ length: n }, (_, i) => `- item ${i} [[Target ${i % 97}|alias "${i}"]] 中文 😀`).join('\n') + '\n'

before(async () => {
  home = makeHome()
  root = makeVault({ 'big.md': `# Big\n${manyLinks(4000)}`, 'small.md': '# Small\n' })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.run(`window.__seen = [];
    window.__KORVEL__.listen('vault-changed', (e) => window.__seen.push(e.payload))`)
})

after(async () => {
  await win?.quit()
  home?.remove()
})

const PINIA = `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
// The index's record of `path` (or every record), as JSON text made in the page, so that key
// order survives WebDriver.
const indexText = (path = null) =>
  win.driver.executeAsyncScript(
    `const [path, done] = arguments;
     window.__KORVEL__.invoke('get_all_notes', {}).then(
       (notes) => done(JSON.stringify(path === null ? notes : notes.find((n) => n.path === path))),
       (e) => done(String(e)))`,
    path,
  )
// Equal texts, without printing megabytes when they differ.
const sameText = (actual, expected, what) =>
  assert.ok(actual === expected, `${what}: ${String(actual).slice(0, 200)} ... differs from ${String(expected).slice(0, 200)}`)
// The record of `path` in the events seen so far, as JSON text (key order kept).
const seenRecords = (path) =>
  win.run(`return window.__seen.flatMap((c) => c.updated).filter((n) => n.path === arguments[0]).map((n) => JSON.stringify(n))`, path)

test('a large change arrives whole, by token, and the note list takes it', async () => {
  const tokensBefore = await win.run('return window.__KORVEL__._largeReplies.eventTokens.length')
  appendFileSync(join(root, 'big.md'), '- one more [[New Target]]\n')
  await win.waitFor(`return window.__seen.some((c) => c.updated.some((n) => n.path === 'big.md' &&
    n.links.some((l) => l.target === 'New Target')))`)
  const expected = await indexText('big.md')
  const [seen] = await seenRecords('big.md')
  sameText(seen, expected, 'the event carries the index record')
  assert.ok(seen.length > 256 * 1024, `the event is large (${seen.length} bytes)`)
  assert.equal(JSON.parse(expected).links.length, 4001)
  assert.ok((await win.run('return window.__KORVEL__._largeReplies.eventTokens.length')) > tokensBefore)
  const listed = await win.run(`${PINIA} return JSON.stringify(pinia._s.get('notesIndex').notes.find((n) => n.path === 'big.md'))`)
  sameText(listed, expected, 'the note list holds the record')
})

test('changes arrive in the order they were made, large and small', async () => {
  await win.run('window.__seen = []')
  for (let round = 1; round <= 4; round++) {
    appendFileSync(join(root, 'big.md'), `- round ${round} [[Round ${round}]]\n`)
    writeFileSync(join(root, 'small.md'), `# Small ${round}\n`)
    await win.waitFor(`return window.__seen.some((c) => c.updated.some((n) => n.path === 'big.md' &&
      n.links.some((l) => l.target === 'Round ${round}'))) &&
      window.__seen.some((c) => c.updated.some((n) => n.path === 'small.md' && n.headings[0]?.text === 'Small ${round}'))`)
  }
  const big = (await seenRecords('big.md')).map((text) => JSON.parse(text))
  const rounds = big.map((n) => n.links.filter((l) => l.target.startsWith('Round ')).length)
  assert.deepEqual(rounds, [...rounds].sort((a, b) => a - b), 'no older record after a newer one')
  assert.equal(rounds.at(-1), 4)
  const small = (await seenRecords('small.md')).map((text) => JSON.parse(text).headings[0].text)
  assert.equal(small.at(-1), 'Small 4')
  // The page's note list ends where the index ends.
  const listed = await win.run(`${PINIA} return JSON.stringify(pinia._s.get('notesIndex').notes)`)
  sameText(listed, await indexText(), 'the note list')
})
