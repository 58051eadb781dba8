// The page applies the stored settings at start and changes theme, language and
// font scale at once through the settings store, saving them in settings.json.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome } from './lib/frontend.mjs'

let home
let win
before(async () => {
  home = makeHome()
  win = await launch(home)
  await win.waitFor(`return document.documentElement.getAttribute('data-theme')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const rootState = () =>
  win.run(`const r = document.documentElement;
    return {theme: r.getAttribute('data-theme'), lang: r.getAttribute('data-lang'),
      scale: r.style.getPropertyValue('--font-scale'),
      bodySize: getComputedStyle(document.body).fontSize,
      title: document.querySelector('.vp-sub')?.textContent}`)

const savedSettings = () => JSON.parse(readFileSync(join(home.configDir, 'settings.json'), 'utf8'))

test('default settings give the dark theme, Chinese and the default font scale', async () => {
  assert.deepEqual(await rootState(), {
    theme: 'dark',
    lang: 'zh',
    scale: '0.925',
    bodySize: '12.025px',
    title: '本地优先的 Markdown 知识库',
  })
})

test('switching theme, language and font scale changes the page at once and persists', async () => {
  await win.call('settings', 'setLanguage', 'en')
  await win.call('settings', 'setFontScale', 'xl')
  await win.call('settings', 'setTheme', 'light')
  await win.waitFor(`return document.documentElement.getAttribute('data-theme') === 'light'`)
  assert.deepEqual(await rootState(), {
    theme: 'light',
    lang: 'en',
    scale: '1.2',
    bodySize: '15.6px',
    title: 'A local-first Markdown knowledge base',
  })
  const background = await win.run(`return getComputedStyle(document.querySelector('.vp')).backgroundColor`)
  assert.equal(background, 'rgb(246, 246, 246)')
  let saved
  for (let i = 0; i < 50; i++) {
    saved = savedSettings()
    if (saved.theme === 'light') break
    await new Promise((r) => setTimeout(r, 100))
  }
  assert.equal(saved.theme, 'light')
  assert.equal(saved.language, 'en')
  assert.equal(saved.font_scale, 'xl')
  assert.equal(Object.keys(saved).length, 21)
})

test('a restart applies the saved settings', async () => {
  await win.quit()
  win = await launch(home)
  await win.waitFor(`return document.documentElement.getAttribute('data-lang') === 'en'`)
  const state = await rootState()
  assert.equal(state.theme, 'light')
  assert.equal(state.scale, '1.2')
})
