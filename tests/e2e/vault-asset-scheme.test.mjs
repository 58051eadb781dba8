// The kvlasset scheme in the real window: a vault image shows, a file outside the vault never
// reaches the page, whatever the URL says.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { launch, makeHome, makeVault } from './lib/frontend.mjs'

// A 4 by 2 pixel PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAIAAADwyuo0AAAAEklEQVR4nGP4z8AARHDwn4EBAF/3B/mQZsHMAAAAAElFTkSuQmCC',
  'base64',
)

let home
let win
let root
let outside
before(async () => {
  home = makeHome()
  root = makeVault({ 'note.md': '![[pics/dot 1.png]]' })
  mkdirSync(join(root, 'pics'), { recursive: true })
  writeFileSync(join(root, 'pics/dot 1.png'), PNG)
  // The same image beside the vault, where no URL may reach it.
  outside = join(dirname(root), 'outside.png')
  writeFileSync(outside, PNG)
  win = await launch(home)
  const opened = await win.invoke('open_vault', { path: root })
  assert.equal(opened.ok, true, opened.error)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

// Adds an <img> for the URL and resolves with its state and natural width.
async function showImage(id, url) {
  await win.run(
    `const img = document.createElement('img');
     img.id = arguments[0];
     img.onload = () => (img.dataset.state = 'loaded');
     img.onerror = () => (img.dataset.state = 'failed');
     img.src = arguments[1];
     document.body.appendChild(img);`,
    id,
    url,
  )
  const state = await win.waitFor(`return document.getElementById(${JSON.stringify(id)}).dataset.state`)
  const width = await win.run(`return document.getElementById(arguments[0]).naturalWidth`, id)
  return { state, width }
}

test('a kvlasset image of a vault file shows in the page', async () => {
  const url = 'kvlasset://vault/' + encodeURIComponent('pics/dot 1.png')
  assert.deepEqual(await showImage('inside', url), { state: 'loaded', width: 4 })
  // The page can fetch it too, with the media type.
  const fetched = await win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch(arguments[0]).then(async (r) => done({ status: r.status, type: r.headers.get('content-type'),
       size: (await r.arrayBuffer()).byteLength }), (e) => done({ error: String(e) }))`,
    url,
  )
  assert.deepEqual(fetched, { status: 200, type: 'image/png', size: PNG.length })
})

test('a kvlasset URL of a file outside the vault does not show', async () => {
  const urls = [
    'kvlasset://vault/' + encodeURIComponent('../outside.png'),
    'kvlasset://vault/..%2Foutside.png',
    'kvlasset://vault/' + encodeURIComponent(outside),
    'kvlasset://vault/' + encodeURIComponent('pics/../../outside.png'),
  ]
  for (const [i, url] of urls.entries()) {
    assert.deepEqual(await showImage(`outside-${i}`, url), { state: 'failed', width: 0 }, url)
  }
  const fetched = await win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch(arguments[0]).then((r) => done({ status: r.status }), (e) => done({ error: String(e) }))`,
    urls[0],
  )
  assert.deepEqual(fetched, { status: 404 })
})
