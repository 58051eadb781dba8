// The window at its smallest size (960 × 600): every control of the editor's header can be seen
// and clicked, the side panels keep their limits, and the source editor draws front matter and
// headings as it should, in both themes.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { Key, Origin } from 'selenium-webdriver'
import { launch, makeHome, makeVault, shoot, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
const NOTE = '---\ntitle: A note with front matter\ntags: [work, plans]\n---\n# First heading\n\nSome text under it.\n\n## Second heading\n\nMore text.\n'

let home
let win
before(async () => {
  home = makeHome()
  writeVaults(home, [makeVault({ 'Plans.md': NOTE, 'Other.md': '# Other\n' })])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws-left') && !!document.querySelector('.ws-right')`)
  assert.equal((await win.call('editor', 'openNote', 'Plans.md')).ok, true)
  await win.waitFor(`return !!document.querySelector('.cm-content') && !!document.querySelector('.md-preview h1')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

// Sizes the window and waits until the workspace is laid out for the new size (its resize handling
// runs a little after the window's size changed), then for two frames more.
async function resize(width, height) {
  await win.driver.manage().window().setRect({ width, height })
  await win.waitFor(
    `if (innerWidth !== ${width} || innerHeight !== ${height}) return false;
     const widthOf = (s) => document.querySelector(s)?.getBoundingClientRect().width ?? 0;
     return widthOf('.ws-main') >= 420 || (widthOf('.ws-left') <= 220 && widthOf('.ws-right') <= 220)`,
  )
  await win.driver.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))`)
}

const box = (selector) =>
  win.run(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width }`,
    selector,
  )

// Whether the element is inside the window and is what the pointer meets at its centre.
const reachable = (selector) =>
  win.run(
    `const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
     const inside = r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return inside && !!hit && el.contains(hit)`,
    selector,
  )

async function clickOn(selector) {
  const element = await win.driver.findElement({ css: selector })
  await win.driver.actions().move({ origin: element }).click().perform()
}

const pressEscape = () => win.driver.actions().sendKeys(Key.ESCAPE).perform()

async function drag(handle, dx) {
  const element = await win.driver.findElement({ css: handle })
  await win.driver
    .actions()
    .move({ origin: element })
    .press()
    .move({ origin: Origin.POINTER, x: Math.round(dx / 2), y: 0 })
    .move({ origin: Origin.POINTER, x: dx - Math.round(dx / 2), y: 0 })
    .release()
    .perform()
}

test('at 960 × 600 the side panels give way, within their limits, to the editor', async () => {
  await resize(960, 600)
  const [left, right, main] = [await box('.ws-left'), await box('.ws-right'), await box('.ws-main')]
  assert.ok(left.width >= 220 && right.width >= 220, JSON.stringify({ left, right }))
  assert.ok(main.width >= 420, JSON.stringify(main))
  assert.ok(right.right <= 960, JSON.stringify(right))
  // A drag starts from the width shown and stops at the limits.
  await drag('.ws-handle-left', -200)
  assert.equal(Math.round((await box('.ws-left')).width), 220)
  await drag('.ws-handle-left', 30)
  assert.equal(Math.round((await box('.ws-left')).width), 250)
  // Wider than the window allows: the right panel gives way down to its least width, no further.
  await drag('.ws-handle-left', 500)
  assert.equal(Math.round((await box('.ws-right')).width), 220)
  assert.ok((await box('.ws-right')).right <= 960)
  assert.ok((await box('.ws-main')).width >= 420)
  await drag('.ws-handle-left', -300)
  assert.equal(Math.round((await box('.ws-left')).width), 220)
  await drag('.ws-handle-right', 150)
  assert.equal(Math.round((await box('.ws-right')).width), 220)
  assert.equal(await win.run(`return document.body.classList.contains('is-col-resizing')`), false)
})

test('at 960 × 600 every control of the editor header can be clicked', async () => {
  await resize(960, 600)
  for (const selector of ['.ep-title', '.ep-cite', '.ep-tpl', '.ep-tag', '.ep-mode[data-mode="source"]', '.ep-more']) {
    assert.ok(await reachable(selector), `${selector} cannot be reached`)
  }
  for (const [button, menu] of [
    ['.ep-cite', '.ep-cite-menu'],
    ['.ep-tpl', '.dm-menu'],
    ['.ep-tag', '.ep-tag-menu'],
    ['.ep-more', '.dm-item'],
  ]) {
    await clickOn(button)
    await win.waitFor(`return !!document.querySelector(${JSON.stringify(menu)})`, { message: `${button} opens its menu` })
    await pressEscape()
    await win.waitFor(`return !document.querySelector('.dm-menu')`)
  }
  for (const mode of ['source', 'preview', 'split']) {
    await win.waitFor(`return !!document.querySelector('.ep-mode[data-mode="${mode}"]')`)
    assert.ok(await reachable(`.ep-mode[data-mode="${mode}"]`), `${mode} cannot be reached`)
    await clickOn(`.ep-mode[data-mode="${mode}"]`)
    await win.waitFor(`${PINIA} return p.state.value.editor.mode === '${mode}'`)
  }
  await clickOn('.ep-title')
  await win.waitFor(`return document.activeElement?.classList.contains('ep-rename')`)
  await win.run(`document.querySelector('.ep-rename').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`)
  await win.waitFor(`return !document.querySelector('.ep-rename')`)
  // The formatting toolbar's buttons are in reach as well.
  const tools = await win.run(`return [...document.querySelectorAll('.ep-tool')].map((b) => b.dataset.format)`)
  for (const key of tools) assert.ok(await reachable(`.ep-tool[data-format="${key}"]`), `tool ${key} cannot be reached`)
})

test('at 960 × 600 the header controls stay in reach with the longer English labels', async () => {
  await resize(960, 600)
  await win.call('editor', 'setMode', 'split')
  await win.call('settings', 'setLanguage', 'en')
  await win.waitFor(`return document.querySelector('.ep-more')?.textContent.includes('More')`)
  for (const selector of ['.ep-title', '.ep-cite', '.ep-tpl', '.ep-tag', '.ep-mode[data-mode="source"]', '.ep-mode[data-mode="preview"]', '.ep-more']) {
    assert.ok(await reachable(selector), `${selector} cannot be reached`)
  }
  // The right panel at its least width keeps its close button in reach too.
  for (const selector of ['.ws-tab[data-tab="props"]', '.ws-collapse']) assert.ok(await reachable(selector), `${selector} cannot be reached`)
  await shoot(win, 'small-window-960x600-en')
  await win.call('settings', 'setLanguage', 'zh')
})

test('front matter is not drawn as a heading, and headings are not underlined', async () => {
  await win.call('editor', 'setMode', 'split')
  await win.waitFor(`return document.querySelectorAll('.cm-line').length >= 5`)
  const look = await win.run(`
    const lines = [...document.querySelectorAll('.cm-line')];
    const style = (line) => { const el = line.querySelector('span') ?? line; const s = getComputedStyle(el);
      return { text: line.textContent, weight: Number(s.fontWeight), underline: s.textDecorationLine.includes('underline') } };
    return lines.slice(0, 5).map(style)`)
  assert.deepEqual(
    look.map((l) => l.text),
    ['---', 'title: A note with front matter', 'tags: [work, plans]', '---', '# First heading'],
  )
  for (const line of look.slice(0, 4)) assert.ok(line.weight < 600 && !line.underline, JSON.stringify(line))
  assert.ok(look[4].weight >= 600 && !look[4].underline, JSON.stringify(look[4]))
})

test('screenshots at 960 × 600 and 1600 × 1000 in both themes', async () => {
  await resize(960, 600)
  await shoot(win, 'small-window-960x600')
  await resize(1600, 1000)
  await shoot(win, 'window-1600x1000')
})
