// A vault file loads into the page through the kvlasset scheme.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { launch, makeHome, makeVault, writeVaults } from './lib/frontend.mjs'

// A 2 by 3 pixel PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEklEQVR4nGP4z8AARAwMDEAGACfbA/0p8TLeAAAAAElFTkSuQmCC',
  'base64',
)

let home
let win
before(async () => {
  home = makeHome()
  const root = makeVault({ 'note.md': 'x' })
  const { writeFileSync, mkdirSync } = await import('node:fs')
  mkdirSync(`${root}/assets`, { recursive: true })
  writeFileSync(`${root}/assets/a #1.png`, PNG)
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

test('a kvlasset image of a vault file loads with its real size', async () => {
  await win.run(
    `const img = document.createElement('img');
     img.id = 'asset-img';
     img.onload = () => (img.dataset.state = 'loaded');
     img.onerror = () => (img.dataset.state = 'failed');
     img.src = 'kvlasset://vault/' + encodeURIComponent('assets/a #1.png');
     document.body.appendChild(img);`,
  )
  assert.equal(await win.waitFor(`return document.getElementById('asset-img').dataset.state`), 'loaded')
  assert.deepEqual(await win.run(`const i = document.getElementById('asset-img'); return [i.naturalWidth, i.naturalHeight]`), [2, 3])
})

test('a missing vault file does not load', async () => {
  await win.run(
    `const img = document.createElement('img');
     img.id = 'missing-img';
     img.onload = () => (img.dataset.state = 'loaded');
     img.onerror = () => (img.dataset.state = 'failed');
     img.src = 'kvlasset://vault/' + encodeURIComponent('assets/none.png');
     document.body.appendChild(img);`,
  )
  assert.equal(await win.waitFor(`return document.getElementById('missing-img').dataset.state`), 'failed')
})
