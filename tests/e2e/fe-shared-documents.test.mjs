// Every writer of a file in the real window goes through that file's one document, files read on
// disk: a canvas note card typed into while another program appends to its note, the same note
// in the note editor and in a card, and a template saved in the settings dialog while another
// program changes it. Nothing is written over: the other program's text is merged in, or kept
// whole in a conflict copy.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { appendFileSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

const noteCard = (id, file) => ({ id, type: 'file', x: 0, y: 0, width: 420, height: 320, file })

let home
let root
let win

before(async () => {
  home = makeHome()
  root = makeVault({
    'raced.md': '# Raced\nline one',
    'raced.canvas': JSON.stringify({ nodes: [noteCard('r', 'raced.md')], edges: [] }),
    'shared.md': '# Shared\nfirst line',
    'shared.canvas': JSON.stringify({ nodes: [noteCard('s', 'shared.md')], edges: [] }),
    'templates/Plan.md': '# Plan\nsteps\nend',
    'log-templates/Daily.md': '# Rules\n{{items}}\nend',
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.stubDialogs()
  await win.run(`window.__errors = []; window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason?.stack ?? e.reason)))`)
})

after(async () => {
  await win?.quit()
  home?.remove()
})

const onDisk = (rel) => readFileSync(join(root, rel), 'utf8')
const filesIn = (folder) => readdirSync(join(root, folder)).sort()

// Polls the file until check(text) holds; returns the text.
async function diskWhen(rel, check, what, timeout = 10_000) {
  const until = Date.now() + timeout
  let last
  while (Date.now() < until) {
    last = onDisk(rel)
    if (check(last)) return last
    await sleep(30)
  }
  assert.fail(`${rel} never held ${what}; last: ${JSON.stringify(last)}`)
}

async function openCanvas(path) {
  await win.patch('ui', { canvasPath: path, view: 'canvas' })
  await win.waitFor(`return document.querySelector('.cv-editor')?.dataset.loadedPath === ${JSON.stringify(path)} && !!document.querySelector('.cv-note')`)
}

// Starts editing the card's note and puts the caret at the end of the note's first line (or at
// its end), as a click there would.
async function editCard(id, { atEndOf = 'first line' } = {}) {
  const sel = `.cv-card[data-card-id="${id}"]`
  await win.run(`document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`, `${sel} .cv-note`)
  await win.waitFor(`return document.activeElement === document.querySelector(${JSON.stringify(sel + ' .cv-note-area')})`)
  await placeCaret(sel, atEndOf)
  return win.driver.findElement({ css: `${sel} .cv-note-area` })
}

async function placeCaret(sel, atEndOf) {
  await win.run(
    `const area = document.querySelector(arguments[0]);
     const end = arguments[1] === 'text' ? area.value.length : (area.value.indexOf('\\n') + 1 || area.value.length + 1) - 1;
     area.setSelectionRange(end, end)`,
    `${sel} .cv-note-area`,
    atEndOf === 'text' ? 'text' : 'first line',
  )
}

test('a note card typed into while another program appends to its note 200 ms after the last key keeps both', async () => {
  await openCanvas('raced.canvas')
  const area = await editCard('r')
  for (let round = 0; round < 3; round++) {
    await placeCaret('.cv-card[data-card-id="r"]', 'first line')
    await area.sendKeys(` typed${round}`)
    await sleep(200)
    appendFileSync(join(root, 'raced.md'), `\nappended ${round}`)
    await diskWhen(
      'raced.md',
      (text) => text.split('\n')[0].endsWith(` typed${round}`) && text.endsWith(`appended ${round}`),
      `round ${round} of both sides`,
    )
  }
  const expected = '# Raced typed0 typed1 typed2\nline one\nappended 0\nappended 1\nappended 2'
  assert.equal(await diskWhen('raced.md', (text) => text === expected, 'all rounds'), expected)
  // The card shows the other program's lines too, and no copy was needed.
  await win.waitFor(`return document.querySelector('.cv-card[data-card-id="r"] .cv-note-area')?.value === ${JSON.stringify(expected)}`)
  assert.deepEqual(filesIn('').filter((name) => name.startsWith('raced')), ['raced.canvas', 'raced.md'])
  assert.deepEqual(await win.run(`return window.__errors`), [])
})

test('the same note in the note editor and in a canvas card: one document, each shows the other’s edits', async () => {
  assert.equal((await win.call('editor', 'openNote', 'shared.md')).ok, true)
  await win.patch('ui', { view: 'editor' })
  await win.waitFor(`const el = document.querySelector('.cm-content'); if (!el) return false;
    const r = el.getBoundingClientRect(); return el.textContent.includes('first line') && el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))`)
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  await content.sendKeys(Key.ENTER, 'from the editor')
  // Straight to the canvas, the editor's text perhaps not on disk yet: the card shows it.
  await openCanvas('shared.canvas')
  await win.waitFor(`return document.querySelector('.cv-card[data-card-id="s"] .cv-note')?.textContent.includes('from the editor')`)
  assert.deepEqual(await win.call('fileDocuments', 'holders', 'shared.md'), { ok: true, value: 2 })
  const area = await editCard('s', { atEndOf: 'text' })
  await area.sendKeys(Key.ENTER, 'from the card')
  const both = '# Shared\nfirst line\nfrom the editor\nfrom the card'
  const until = Date.now() + 5000
  while ((await win.call('editor', 'getText')).value !== both && Date.now() < until) await sleep(50)
  assert.equal((await win.call('editor', 'getText')).value, both)
  await diskWhen('shared.md', (text) => text === both, 'both views’ lines')
  // Back in the note editor, the card's line is there.
  await win.patch('ui', { view: 'editor' })
  await win.waitFor(`return document.querySelector('.cm-content')?.textContent.includes('from the card')`)
  assert.deepEqual(filesIn('').filter((name) => name.startsWith('shared')), ['shared.canvas', 'shared.md'])
  assert.deepEqual(await win.run(`return window.__errors`), [])
})

async function editTemplate(text) {
  await win.patch('ui', { settingsOpen: true })
  await win.click('.st-tab[data-tab="templates"]')
  await win.click('.tp-row[data-path="templates/Plan.md"] .tp-edit')
  await win.waitFor(`return !!document.querySelector('.tp-text')`)
  await win.fill('.tp-text', text)
}

async function saveTemplate() {
  await win.click('.tp-save')
  await win.waitFor(`return !document.querySelector('.tp-text')`)
}

test('a template saved in the settings dialog takes another program’s change made while it was open', async () => {
  await editTemplate('# Plan (mine)\nsteps\nend')
  writeFileSync(join(root, 'templates/Plan.md'), '# Plan\nsteps\nend\nadded outside')
  await sleep(300)
  await saveTemplate()
  assert.equal(await diskWhen('templates/Plan.md', (t) => t.includes('(mine)'), 'the saved text'), '# Plan (mine)\nsteps\nend\nadded outside')
  assert.deepEqual(filesIn('templates'), ['Plan.md'])

  // Both sides changed the same line: the other program's version goes whole to a copy.
  await editTemplate('# Plan A\nsteps\nend\nadded outside')
  writeFileSync(join(root, 'templates/Plan.md'), '# Plan B\nsteps\nend\nadded outside')
  await saveTemplate()
  assert.equal(await diskWhen('templates/Plan.md', (t) => t.startsWith('# Plan A'), 'the saved text'), '# Plan A\nsteps\nend\nadded outside')
  const copies = filesIn('templates').filter((name) => name !== 'Plan.md')
  assert.equal(copies.length, 1)
  assert.equal(onDisk(`templates/${copies[0]}`), '# Plan B\nsteps\nend\nadded outside')
  assert.deepEqual((await win.dialogs()).filter((d) => d.kind === 'alert'), [])
  await win.patch('ui', { settingsOpen: false })
})

test('a journal template saved in the calendar’s manager takes another program’s change made while it was shown', async () => {
  await win.patch('ui', { view: 'calendar' })
  await win.click('.cal-tpl-button')
  await win.click('.dm-item:last-of-type')
  await win.click('.cal-tpl-entry[data-path="log-templates/Daily.md"]')
  await win.waitFor(`return document.querySelector('.cal-tpl-entry[data-path="log-templates/Daily.md"]')?.classList.contains('is-shown') &&
    document.querySelector('.cal-manager-text')?.value === '# Rules\\n{{items}}\\nend'`)
  await win.fill('.cal-manager-text', '# Rules (mine)\n{{items}}\nend')
  writeFileSync(join(root, 'log-templates/Daily.md'), '# Rules\n{{items}}\nend\nadded outside')
  await win.click('.cal-tpl-save')
  const both = '# Rules (mine)\n{{items}}\nend\nadded outside'
  assert.equal(await diskWhen('log-templates/Daily.md', (t) => t.includes('(mine)'), 'the saved text'), both)
  await win.waitFor(`return document.querySelector('.cal-manager-text')?.value === ${JSON.stringify(both)}`)
  assert.deepEqual(filesIn('log-templates'), ['Daily.md'])
  assert.deepEqual((await win.dialogs()).filter((d) => d.kind === 'alert'), [])
  await win.click('.cal-manager-close')
})
