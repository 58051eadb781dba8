// The page's content-security policy as the page meets it: an image from a web
// address and an inline script are refused.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { launch, makeHome } from './lib/frontend.mjs'

// One transparent pixel.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
)

let home
let win
let server
const requests = []
before(async () => {
  server = createServer((req, res) => {
    requests.push(req.url)
    res.writeHead(200, { 'content-type': 'image/png', 'access-control-allow-origin': '*' })
    res.end(PNG)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  home = makeHome()
  win = await launch(home)
  await win.waitFor(`return document.documentElement.getAttribute('data-theme')`)
})
after(async () => {
  await win?.quit()
  home?.remove()
  server?.close()
})

test('an image from a web address does not load', async () => {
  const url = `http://127.0.0.1:${server.address().port}/remote.png`
  await win.run(
    `const img = document.createElement('img');
     img.id = 'remote-img';
     img.onload = () => (img.dataset.state = 'loaded');
     img.onerror = () => (img.dataset.state = 'failed');
     img.src = arguments[0];
     document.body.appendChild(img);`,
    url,
  )
  const state = await win.waitFor(`return document.getElementById('remote-img').dataset.state`)
  assert.equal(state, 'failed')
  assert.equal(await win.run(`return document.getElementById('remote-img').naturalWidth`), 0)
  assert.deepEqual(requests, [])
})

test('an inline script does not run', async () => {
  await win.run(
    `window.__violations = [];
     document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
     const script = document.createElement('script');
     script.textContent = 'window.__inlineRan = true';
     document.head.appendChild(script);
     const holder = document.createElement('div');
     holder.innerHTML = '<img id="inline-handler" src="data:," onerror="window.__handlerRan = true">';
     document.body.appendChild(holder);`,
  )
  await win.waitFor(`return window.__violations.length >= 1`)
  await new Promise((r) => setTimeout(r, 300))
  const ran = await win.run(`return [window.__inlineRan === true, window.__handlerRan === true]`)
  assert.deepEqual(ran, [false, false])
  const violations = await win.run(`return window.__violations`)
  assert.ok(violations.some((d) => d.startsWith('script-src')), String(violations))
})
