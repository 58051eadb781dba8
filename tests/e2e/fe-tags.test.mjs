// The tag panel in the real window: the counts of the index, a chosen tag's
// notes by prefix, opening one, and the way back.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { launch, shoot, makeHome, makeVault, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
let home
let win
before(async () => {
  home = makeHome()
  writeVaults(home, [
    makeVault({
      'one.md': '---\ntags: [a]\n---\n# One\n',
      'two.md': '# Two\n\n#ab #proj/x\n',
      'three.md': '# Three\n\n#proj/y #a\n',
      'none.md': '# None\n',
    }),
  ])
  win = await launch(home)
  await win.click('.vp-row')
  await win.click('[data-ribbon="tags"]')
  await win.waitFor(`return document.querySelectorAll('.tp-tag').length > 0`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const rows = (selector, part) =>
  win.run(`return [...document.querySelectorAll(arguments[0])].map((el) => el.querySelector(arguments[1]).textContent.trim())`, selector, part)

test('lists every tag of the index with its count, in its order', async () => {
  assert.equal(await win.run(`return document.querySelector('.tp .kvl-panel-header').textContent.trim()`), '标签')
  assert.deepEqual(await rows('.tp-tag', '.tp-name'), ['#a', '#ab', '#proj', '#proj/x', '#proj/y'])
  assert.deepEqual(await rows('.tp-tag', '.tp-count'), ['2', '1', '2', '1', '1'])
})

test('choosing "a" lists the notes tagged a and ab; back returns to the tags', async () => {
  await win.click('.tp-tag[data-tag="a"]')
  await win.waitFor(`return document.querySelectorAll('.tp-note').length === 3`)
  assert.deepEqual(await rows('.tp-note', '.tp-path'), ['one.md', 'three.md', 'two.md'])
  assert.equal(await win.run(`return document.querySelector('.tp-head .tp-name').textContent`), '#a')
  assert.equal(await win.run(`return document.querySelector('.tp-head .tp-count').textContent`), '3')
  await shoot(win, 'tags')
  await win.click('.tp-back')
  await win.waitFor(`return document.querySelectorAll('.tp-tag').length === 5`)
})

test('a result click opens the note in the editor view', async () => {
  await win.click('.tp-tag[data-tag="proj/x"]')
  await win.waitFor(`return document.querySelectorAll('.tp-note').length === 1`)
  await win.patch('ui', { view: 'canvas' })
  await win.click('.tp-note[data-path="two.md"]')
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'two.md'`)
  assert.equal((await win.store('ui')).view, 'editor')
})

test('an answer for a tag no longer chosen is dropped: the list never shows another tag\'s notes', async () => {
  if (await win.run(`return !!document.querySelector('.tp-back')`)) await win.click('.tp-back')
  await win.waitFor(`return document.querySelectorAll('.tp-tag').length > 0`)
  // Every state the panel passes through, from the first click until both answers are in.
  const states = await win.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1]
    const states = []
    const panel = document.querySelector('.tp')
    const record = () => states.push({
      head: panel.querySelector('.tp-head .tp-name')?.textContent ?? null,
      notes: [...panel.querySelectorAll('.tp-note')].map((row) => row.dataset.path),
    })
    const seen = new MutationObserver(record)
    seen.observe(panel, { childList: true, subtree: true, characterData: true })
    // "a" asked first, then left and "proj/x" asked, before either answer is back. The backend
    // answers in order; a slower command between the two keeps the answers apart, so the one
    // for "a" arrives while "proj/x" is chosen.
    panel.querySelector('.tp-tag[data-tag="a"]').click()
    window.__KORVEL__.invoke('search_content', { query: 'no such text anywhere' })
    panel.querySelector('.tp-back').click()
    panel.querySelector('.tp-tag[data-tag="proj/x"]').click()
    setTimeout(() => { seen.disconnect(); record(); done(states) }, 1500)`)
  assert.deepEqual(states.at(-1), { head: '#proj/x', notes: ['two.md'] })
  for (const state of states) {
    if (state.head === '#proj/x') assert.ok(state.notes.every((path) => path === 'two.md'), JSON.stringify(states))
  }
})

test('a tag clicked in the preview is chosen in the tag panel, which lists its notes', async () => {
  await win.call('editor', 'openNote', 'two.md')
  await win.patch('editor', { mode: 'preview' })
  await win.click('[data-ribbon="notes"]')
  await win.waitFor(`return !document.querySelector('.tp')`)
  await win.click('.md-preview a.md-tag[data-tag="proj/x"]')
  await win.waitFor(`return document.querySelector('.tp-head .tp-name')?.textContent === '#proj/x'`)
  await win.waitFor(`return document.querySelectorAll('.tp-note').length === 1`)
  assert.deepEqual(await rows('.tp-note', '.tp-path'), ['two.md'])
  // Another tag clicked while the panel shows one takes its place.
  await win.click('.md-preview a.md-tag[data-tag="ab"]')
  await win.waitFor(`return document.querySelector('.tp-head .tp-name')?.textContent === '#ab'`)
  // The choice goes with the panel: shown again from the ribbon, it lists the tags.
  await win.click('[data-ribbon="notes"]')
  await win.waitFor(`return !document.querySelector('.tp')`)
  await win.click('[data-ribbon="tags"]')
  await win.waitFor(`return document.querySelectorAll('.tp-tag').length === 5`)
  // The next test starts from a chosen tag.
  await win.click('.tp-tag[data-tag="a"]')
  await win.waitFor(`return !!document.querySelector('.tp-back')`)
})

test('a vault without tags shows the hint', async () => {
  await win.patch('notesIndex', { tags: [] })
  await win.click('.tp-back')
  await win.waitFor(`return !!document.querySelector('.tp-empty')`)
  assert.match(await win.run(`return document.querySelector('.tp-empty').textContent`), /^暂无标签/)
})
