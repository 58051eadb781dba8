// The side panels follow the pointer between their limits; the ribbon and the
// views show and hide them.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { Origin } from 'selenium-webdriver'
import { launch, makeHome, makeVault, writeVaults } from './lib/frontend.mjs'

let home
let win
before(async () => {
  home = makeHome()
  writeVaults(home, [makeVault({ 'a.md': 'a' })])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws-left') && !!document.querySelector('.ws-right')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const width = (selector) => win.run(`return Math.round(document.querySelector(arguments[0]).getBoundingClientRect().width)`, selector)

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

test('the panels start at 268 and 300 pixels', async () => {
  assert.equal(await width('.ws-left'), 268)
  assert.equal(await width('.ws-right'), 300)
})

test('the left panel stops at 460 and 220 pixels', async () => {
  await drag('.ws-handle-left', 300)
  assert.equal(await width('.ws-left'), 460)
  await drag('.ws-handle-left', -400)
  assert.equal(await width('.ws-left'), 220)
  assert.equal(await win.run(`return document.body.classList.contains('is-col-resizing')`), false)
})

test('the right panel stops at 520 and 220 pixels', async () => {
  await drag('.ws-handle-right', -300)
  assert.equal(await width('.ws-right'), 520)
  await drag('.ws-handle-right', 400)
  assert.equal(await width('.ws-right'), 220)
})

test('the graph view hides both panels; the notes button brings the editor and the left panel back', async () => {
  await win.click('[data-ribbon="graph"]')
  await win.waitFor(`return !document.querySelector('.ws-left') && !document.querySelector('.ws-right')`)
  await win.click('[data-ribbon="notes"]')
  await win.waitFor(`return !!document.querySelector('.ws-left') && !!document.querySelector('.ws-right')`)
  assert.equal((await win.store('ui')).view, 'editor')
  await win.click('.ws-collapse')
  await win.waitFor(`return !document.querySelector('.ws-right') && !!document.querySelector('.ws-expand')`)
  await win.click('.ws-expand')
  await win.waitFor(`return !!document.querySelector('.ws-right')`)
})
