// The search palette in the real window: the two shortcuts, typing, the keys,
// the mouse, a content hit opening at its line, Escape and the backdrop.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, shoot, makeHome, makeVault, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
const lines = Array.from({ length: 20 }, (_, i) => (i === 11 ? 'the needle is here' : `line ${i + 1}`))
let home
let win
before(async () => {
  home = makeHome()
  writeVaults(home, [
    makeVault({
      'b/plan.md': '# plan\n',
      'a/project-plan.md': '# project-plan\n',
      'a/x.md': '---\naliases: [Planning]\n---\n# x\n',
      'hay.md': lines.join('\n') + '\n',
      'other.md': 'nothing\n',
      'stack.md': Array.from({ length: 200 }, (_, i) => `stack item ${i + 1}`).join('\n') + '\n',
    }),
  ])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

async function keys(...sequence) {
  const actions = win.driver.actions()
  for (const k of sequence) actions.sendKeys(k)
  await actions.perform()
}
async function chord(modifiers, key) {
  let actions = win.driver.actions()
  for (const m of modifiers) actions = actions.keyDown(m)
  actions = actions.sendKeys(key)
  for (const m of modifiers.reverse()) actions = actions.keyUp(m)
  await actions.perform()
}
const rowTitles = () => win.run(`return [...document.querySelectorAll('.sp-row .sp-title')].map((e) => e.textContent)`)
const selectedIndex = () => win.run(`return [...document.querySelectorAll('.sp-row')].findIndex((e) => e.classList.contains('is-selected'))`)
const message = () => win.run(`return document.querySelector('.sp-message')?.textContent.trim() ?? null`)

test('once idle after start-up a stand-in dialog is painted unseen: inert, no pointer, no dialog class, then gone', async () => {
  const watching = await win.run(`
    window.__standIns = []
    const focused = document.activeElement
    new MutationObserver((records) => {
      for (const record of records) {
        // On a busy machine the stand-in may be taken out before its fade has ended: then the
        // opacity it was given stands for the one it faded to.
        for (const node of record.removedNodes) {
          const seen = window.__standIns.find((s) => s.node === node)
          if (seen && seen.opacity === null && node.style.opacity !== '') seen.opacity = Number(node.style.opacity)
        }
        for (const node of record.addedNodes) {
          if (node.nodeType !== 1 || node.parentNode !== document.body) continue
          const style = getComputedStyle(node)
          if (style.position !== 'fixed' || node.matches('.kvl-modal-bg')) continue
          const seen = { node, classes: node.className, inert: node.inert, ariaHidden: node.getAttribute('aria-hidden'), pointer: style.pointerEvents,
            backdrops: document.querySelectorAll('.kvl-modal-bg').length, focusKept: document.activeElement === focused, opacity: null }
          node.addEventListener('transitionend', (e) => { if (e.target === node) seen.opacity = Number(getComputedStyle(node).opacity) })
          window.__standIns.push(seen)
        }
      }
    }).observe(document.body, { childList: true })
    return performance.getEntriesByName('kvl-warm-up-done').length === 0`)
  assert.ok(watching, 'the warm-up was over before the test could watch it')
  await win.waitForWarmUp()
  const seen = await win.run(`return window.__standIns.map(({ node, ...s }) => ({ ...s, gone: !node.isConnected }))`)
  assert.deepEqual(seen, [
    { classes: '', inert: true, ariaHidden: 'true', pointer: 'none', backdrops: 0, focusKept: true, opacity: 0.02, gone: true },
  ])
  assert.equal((await win.store('ui')).searchOpen, false)
})

test('Ctrl+P opens the file tab focused with its hint; typing lists scored hits', async () => {
  await win.run(`document.activeElement?.blur()`)
  await chord([Key.CONTROL], 'p')
  await win.waitFor(`return document.activeElement?.classList.contains('sp-input')`)
  assert.equal(await win.run(`return document.querySelector('.sp-tab.is-active').dataset.mode`), 'file')
  assert.equal(await message(), '输入文件名快速打开（Ctrl+P）')
  assert.equal(await win.run(`return document.querySelector('.sp-input').placeholder`), '按文件名或别名搜索…')
  await keys('plan')
  await win.waitFor(`return document.querySelectorAll('.sp-row').length === 3`)
  assert.deepEqual(await rowTitles(), ['plan', 'x', 'project-plan'])
  assert.equal(await selectedIndex(), 0)
  await shoot(win, 'palette')
})

test('Down and Up move cyclically; Enter opens the selected note in the editor view', async () => {
  await keys(Key.ARROW_UP)
  assert.equal(await selectedIndex(), 2)
  await keys(Key.ARROW_DOWN)
  assert.equal(await selectedIndex(), 0)
  await keys(Key.ARROW_DOWN)
  assert.equal(await selectedIndex(), 1)
  await win.patch('ui', { view: 'graph' })
  await keys(Key.ENTER)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'a/x.md'`)
  const ui = await win.store('ui')
  assert.equal(ui.searchOpen, false)
  assert.equal(ui.view, 'editor')
})

test('no match shows the message; clearing the box shows the hint again', async () => {
  await chord([Key.CONTROL], 'p')
  await win.waitFor(`return document.activeElement?.classList.contains('sp-input')`)
  await keys('zzzq')
  await win.waitFor(`return document.querySelector('.sp-message')?.textContent.trim() === '没有匹配结果'`)
  await keys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE)
  await win.waitFor(`return document.querySelector('.sp-message')?.textContent.trim() === '输入文件名快速打开（Ctrl+P）'`)
})

test('Escape closes the palette', async () => {
  await keys(Key.ESCAPE)
  await win.waitFor(`return !document.querySelector('.sp-modal')`)
})

test('Ctrl+Shift+F opens the content tab empty; a hit opens its note at its line', async () => {
  await chord([Key.CONTROL], 'p')
  await win.waitFor(`return document.activeElement?.classList.contains('sp-input')`)
  await keys('hay')
  await win.waitFor(`return document.querySelectorAll('.sp-row').length > 0`)
  await keys(Key.ESCAPE)
  await win.waitFor(`return !document.querySelector('.sp-modal')`)
  await chord([Key.CONTROL, Key.SHIFT], 'f')
  await win.waitFor(`return document.activeElement?.classList.contains('sp-input')`)
  assert.equal(await win.run(`return document.querySelector('.sp-tab.is-active').dataset.mode`), 'content')
  assert.equal(await win.run(`return document.querySelector('.sp-input').value`), '')
  assert.equal(await message(), '输入关键字搜索正文（Ctrl+Shift+F）')
  await keys('needle')
  await win.waitFor(`return document.querySelectorAll('.sp-row').length === 1`)
  assert.equal(await win.run(`return document.querySelector('.sp-lineno').textContent`), ':12')
  assert.equal(await win.run(`return document.querySelector('.sp-snippet').textContent`), 'the needle is here')
  await keys(Key.ENTER)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'hay.md'`)
  await win.waitFor(`return !!document.querySelector('.cm-content')`)
  await win.waitFor(`const v = document.querySelector('.cm-content')?.cmTile?.root?.view; return v && v.state.doc.lineAt(v.state.selection.main.head).number === 12`)
  assert.equal(await win.cursorLine(), 11)
})

test('a tab click switches the mode and clears the box; hovering selects and a click opens', async () => {
  await win.patch('ui', { searchMode: 'content', searchOpen: true })
  await win.waitFor(`return document.activeElement?.classList.contains('sp-input')`)
  await win.click('.sp-tab[data-mode="file"]')
  assert.equal(await win.run(`return document.activeElement?.classList.contains('sp-input')`), true)
  await keys('plan')
  await win.waitFor(`return document.querySelectorAll('.sp-row').length === 3`)
  const third = await win.driver.findElement({ css: '.sp-row:nth-child(3)' })
  await win.driver.actions().move({ origin: third }).perform()
  await win.waitFor(`return document.querySelectorAll('.sp-row')[2].classList.contains('is-selected')`)
  await third.click()
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'a/project-plan.md'`)
  assert.equal((await win.store('ui')).searchOpen, false)
})

test('a click on the backdrop closes the palette; a click in the box does not', async () => {
  await win.patch('ui', { searchMode: 'file', searchOpen: true })
  await win.waitFor(`return !!document.querySelector('.sp-modal')`)
  await win.click('.sp-results')
  assert.equal((await win.store('ui')).searchOpen, true)
  await win.driver.actions().move({ origin: 'viewport', x: 20, y: 20 }).click().perform()
  await win.waitFor(`return !document.querySelector('.sp-modal')`)
})

test('the box is 620 pixels wide and raised above the centre', async () => {
  await win.patch('ui', { searchMode: 'file', searchOpen: true })
  await win.waitFor(`return !!document.querySelector('.sp-modal')`)
  const box = await win.run(`const m = document.querySelector('.sp-modal'); return { w: m.offsetWidth, mid: m.offsetTop + m.offsetHeight / 2, H: innerHeight, W: innerWidth }`)
  // 620 pixels, unless the window is too narrow for it.
  assert.ok(Math.abs(box.w - Math.min(620, box.W * 0.92)) < 1, JSON.stringify(box))
  assert.ok(Math.abs(box.H / 2 - box.mid - box.H * 0.15) < 2, JSON.stringify(box))
  await keys(Key.ESCAPE)
})

test('a long list: the keys reach every hit, the selected row is in view, scrolling reaches the last', async () => {
  await win.patch('ui', { searchMode: 'content', searchOpen: true })
  await win.waitFor(`return document.activeElement?.classList.contains('sp-input')`)
  await keys('stack item')
  await win.waitFor(`return document.querySelectorAll('.sp-row').length > 0`)
  // The selected row, drawn and wholly inside the scrolled result area.
  const selected = () =>
    win.run(`
      const box = document.querySelector('.sp-results').getBoundingClientRect()
      const row = document.querySelector('.sp-row.is-selected')
      if (!row) return null
      const r = row.getBoundingClientRect()
      return { line: row.querySelector('.sp-lineno').textContent, inside: r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5 }`)
  assert.deepEqual(await selected(), { line: ':1', inside: true })
  await keys(Key.ARROW_UP)
  await win.waitFor(`return document.querySelector('.sp-row.is-selected .sp-lineno')?.textContent === ':200'`)
  assert.deepEqual(await selected(), { line: ':200', inside: true })
  await keys(Key.ARROW_UP, Key.ARROW_UP)
  await win.waitFor(`return document.querySelector('.sp-row.is-selected .sp-lineno')?.textContent === ':198'`)
  assert.deepEqual(await selected(), { line: ':198', inside: true })
  await keys(Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ARROW_DOWN)
  await win.waitFor(`return document.querySelector('.sp-row.is-selected .sp-lineno')?.textContent === ':1'`)
  assert.deepEqual(await selected(), { line: ':1', inside: true })
  for (let i = 0; i < 30; i++) await keys(Key.ARROW_DOWN)
  await win.waitFor(`return document.querySelector('.sp-row.is-selected .sp-lineno')?.textContent === ':31'`)
  assert.deepEqual(await selected(), { line: ':31', inside: true })

  // Scrolled to the end with the wheel's way (the box's scroll position), the last hits are drawn in order.
  await win.run(`const box = document.querySelector('.sp-results'); box.scrollTop = box.scrollHeight`)
  await win.waitFor(`return [...document.querySelectorAll('.sp-row .sp-lineno')].some((e) => e.textContent === ':200')`)
  const shown = await win.run(`
    const box = document.querySelector('.sp-results').getBoundingClientRect()
    return [...document.querySelectorAll('.sp-row')]
      .filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom })
      .map((row) => Number(row.querySelector('.sp-lineno').textContent.slice(1)))`)
  assert.equal(shown.at(-1), 200, JSON.stringify(shown))
  assert.deepEqual(shown, shown.map((_, i) => shown[0] + i), 'consecutive hits, none missing')
  await shoot(win, 'palette-long')
  const last = await win.driver.findElement({ xpath: `//div[contains(@class,'sp-row')][.//span[@class='sp-lineno' and text()=':200']]` })
  await win.driver.actions().move({ origin: last }).perform()
  await win.waitFor(`return document.querySelector('.sp-row.is-selected .sp-lineno')?.textContent === ':200'`)
  await keys(Key.ENTER)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'stack.md'`)
  await win.waitFor(`const v = document.querySelector('.cm-content')?.cmTile?.root?.view; return v && v.state.doc.lineAt(v.state.selection.main.head).number === 200`)
})
