// CSS snippets: a file in the snippets folder is listed switched off; switching it
// on styles the page, switching it off removes the style again.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, readSettings } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
let home
let win
before(async () => {
  home = makeHome()
  mkdirSync(join(home.configDir, 'snippets'), { recursive: true })
  writeFileSync(join(home.configDir, 'snippets', 'frame.css'), '.vp-card { outline: 3px solid rgb(1, 2, 3); }\n')
  win = await launch(home)
  await win.waitFor(`${PINIA} return p.state.value.settings.data.css_snippets.length === 1`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const outline = () => win.run(`return getComputedStyle(document.querySelector('.vp-card')).outlineColor`)
const styles = () => win.run(`return [...document.querySelectorAll('style[data-kvl-snippet]')].map((s) => s.getAttribute('data-kvl-snippet'))`)

async function setEnabled(enabled) {
  await win.run(
    `${PINIA} p._s.get('settings').data.css_snippets[0].enabled = arguments[0];
     window.dispatchEvent(new CustomEvent('kvl-snippets-changed'));`,
    enabled,
  )
}

test('a new snippet file is listed switched off and applies nothing', async () => {
  assert.deepEqual((await win.store('settings')).data.css_snippets, [{ name: 'frame.css', enabled: false }])
  assert.deepEqual(await styles(), [])
  assert.notEqual(await outline(), 'rgb(1, 2, 3)')
})

test('switching it on styles the page and saves the choice', async () => {
  await setEnabled(true)
  await win.waitFor(`return document.querySelectorAll('style[data-kvl-snippet]').length === 1`)
  assert.equal(await outline(), 'rgb(1, 2, 3)')
  let saved
  for (let i = 0; i < 30; i++) {
    saved = readSettings(home).css_snippets
    if (saved[0]?.enabled) break
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.deepEqual(saved, [{ name: 'frame.css', enabled: true }])
})

test('switching it off removes the style', async () => {
  await setEnabled(false)
  await win.waitFor(`return document.querySelectorAll('style[data-kvl-snippet]').length === 0`)
  assert.notEqual(await outline(), 'rgb(1, 2, 3)')
})
