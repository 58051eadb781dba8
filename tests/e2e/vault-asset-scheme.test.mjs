// The kvlasset scheme in the real window: a vault image shows, a file outside the vault never
// reaches the page, whatever the URL says.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launch, makeHome } from './lib/frontend.mjs';

// A 4 by 2 pixel PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAIAAADwyuo0AAAAEklEQVR4nGP4z8AARHDwn4EBAF/3B/mQZsHMAAAAAElFTkSuQmCC',
  'base64',
);

let app;
let outside;
before(async () => {
  const home = makeHome();
  const root = path.join(home.root, 'vaults', 'Notes');
  mkdirSync(path.join(root, 'pics'), { recursive: true });
  writeFileSync(path.join(root, 'note.md'), '![[pics/dot 1.png]]');
  writeFileSync(path.join(root, 'pics', 'dot 1.png'), PNG);
  // The same image beside the vault, where no URL may reach it.
  outside = path.join(home.root, 'vaults', 'outside.png');
  writeFileSync(outside, PNG);
  app = await launch(home);
  const opened = await app.invoke('open_vault', { path: path.join(app.home.root, 'vaults', 'Notes') });
  assert.ok(opened.ok, opened.err);
});
after(async () => {
  await app?.close();
});

// Adds an <img> for the URL and resolves with its state and natural width.
async function showImage(id, url) {
  await app.run(
    (id, url) => {
      const img = document.createElement('img');
      img.id = id;
      img.onload = () => (img.dataset.state = 'loaded');
      img.onerror = () => (img.dataset.state = 'failed');
      img.src = url;
      document.body.appendChild(img);
    },
    id,
    url,
  );
  const state = await app.waitFor(`return document.getElementById(${JSON.stringify(id)}).dataset.state`);
  const width = await app.run((id) => document.getElementById(id).naturalWidth, id);
  return { state, width };
}

function fetchFromPage(url) {
  return app.driver.executeAsyncScript(
    (url, done) => {
      fetch(url).then(
        async (r) =>
          done({
            status: r.status,
            type: r.headers.get('content-type'),
            size: (await r.arrayBuffer()).byteLength,
          }),
        (e) => done({ error: String(e) }),
      );
    },
    url,
  );
}

test('a kvlasset image of a vault file shows in the page', async () => {
  const url = 'kvlasset://vault/' + encodeURIComponent('pics/dot 1.png');
  assert.deepEqual(await showImage('inside', url), { state: 'loaded', width: 4 });
  // The page can fetch it too, with its media type.
  assert.deepEqual(await fetchFromPage(url), { status: 200, type: 'image/png', size: PNG.length });
});

test('a kvlasset URL of a file outside the vault does not show', async () => {
  const urls = [
    'kvlasset://vault/' + encodeURIComponent('../outside.png'),
    'kvlasset://vault/..%2Foutside.png',
    'kvlasset://vault/' + encodeURIComponent(outside),
    'kvlasset://vault/' + encodeURIComponent('pics/../../outside.png'),
  ];
  for (const [i, url] of urls.entries()) {
    assert.deepEqual(await showImage(`outside-${i}`, url), { state: 'failed', width: 0 }, url);
  }
  assert.deepEqual(await fetchFromPage(urls[0]), { status: 404, type: null, size: 0 });
});
