// The window "main", the page's content-security policy, the shell's grants, command calls and
// the link policy, in the real program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { chmod, readFile, writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launch, makeHome } from './lib/frontend.mjs';

const PNG_1x1 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

// A stand-in system browser: the desktop's default handler of web addresses records them.
async function installFakeBrowser(home) {
  const script = path.join(home.root, 'browser.sh');
  await writeFile(script, `#!/bin/sh\necho "$1" >> "${path.join(home.root, 'opened.txt')}"\n`);
  await chmod(script, 0o755);
  const apps = path.join(home.data, 'applications');
  await mkdir(apps, { recursive: true });
  await writeFile(
    path.join(apps, 'fake-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Fake browser',
      `Exec=${script} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;',
      '',
    ].join('\n'),
  );
  await writeFile(
    path.join(home.config, 'mimeapps.list'),
    [
      '[Default Applications]',
      'x-scheme-handler/http=fake-browser.desktop',
      'x-scheme-handler/https=fake-browser.desktop',
      'x-scheme-handler/mailto=fake-browser.desktop',
      '',
    ].join('\n'),
  );
}

async function opened(app, count) {
  const file = path.join(app.home.root, 'opened.txt');
  const deadline = Date.now() + 10000;
  for (;;) {
    const lines = (await readFile(file, 'utf8').catch(() => '')).split('\n').filter(Boolean);
    if (lines.length >= count || Date.now() > deadline) return lines;
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('the program in its window', { timeout: 120000 }, () => {
  let app;
  let server;
  let httpRequests = 0;
  let origin;

  before(async () => {
    server = createServer((req, res) => {
      httpRequests += 1;
      res.writeHead(200, { 'Content-Type': 'image/png' });
      res.end(Buffer.from(PNG_1x1, 'base64'));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    const home = makeHome();
    await installFakeBrowser(home);
    app = await launch(home);
  });

  after(async () => {
    await app?.close();
    await new Promise((resolve) => server.close(resolve));
  });

  test('the window "main" is 1280x800 and shows the page', async () => {
    const rect = await app.driver.manage().window().getRect();
    assert.equal(rect.width, 1280);
    assert.equal(rect.height, 800);
    const inner = await app.run(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(inner, [1280, 800]);
    assert.equal(await app.driver.getTitle(), 'Korvel');
    assert.match(await app.driver.getCurrentUrl(), /^kvlapp:\/\/app\/(index\.html)?$/);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    await app.screenshot(path.join(app.home.root, 'window.png'));
  });

  test('the window asks for 960x600 at least and has no frame', async () => {
    // What the window tells the X server: its minimum size hint and its (absent) decorations.
    const hints = execFileSync('xprop', ['-name', 'Korvel', 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
    assert.match(hints, /program specified minimum size: 960 by 600/);
    const motif = execFileSync('xprop', ['-name', 'Korvel', '_MOTIF_WM_HINTS'], { encoding: 'utf8' });
    // flags: decorations given; decorations: none.
    assert.match(motif, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x\w+, 0x0/);
  });

  test('the window carries the program\'s icon', async () => {
    // The first icon the window offers the window manager: its width and height lead the list.
    const icon = execFileSync('xprop', ['-name', 'Korvel', '-len', '8', '_NET_WM_ICON'], { encoding: 'utf8' });
    assert.match(icon, /_NET_WM_ICON\(CARDINAL\) = .*\b16\b.*\b16\b/s);
  });

  test('the policy refuses inline scripts and http images, admits data:, blob: and inline style', async () => {
    const result = await app.driver.executeAsyncScript(
      function (origin, png, done) {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const load = (src) =>
          new Promise((resolve) => {
            const img = new Image();
            img.onload = () => resolve(img.naturalWidth);
            img.onerror = () => resolve('error');
            img.src = src;
            document.body.appendChild(img);
          });
        const inline = document.createElement('script');
        inline.textContent = 'window.__inlineRan = true;';
        document.body.appendChild(inline);
        const remote = document.createElement('script');
        remote.src = `${origin}/x.js`;
        document.body.appendChild(remote);
        const style = document.createElement('style');
        style.textContent = '#kvl-probe { color: rgb(1, 2, 3); }';
        document.head.appendChild(style);
        const probe = document.createElement('div');
        probe.id = 'kvl-probe';
        probe.setAttribute('style', 'background-color: rgb(4, 5, 6)');
        document.body.appendChild(probe);
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        const blobUrl = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
        Promise.all([load(`${origin}/x.png`), load(`data:image/png;base64,${png}`), load(blobUrl)]).then(
          ([http, data, blob]) =>
            setTimeout(() => {
              const css = getComputedStyle(probe);
              done({
                http,
                data,
                blob,
                inlineRan: window.__inlineRan === true,
                color: css.color,
                background: css.backgroundColor,
                violations,
              });
            }, 300),
        );
      },
      origin,
      PNG_1x1,
    );
    assert.equal(result.inlineRan, false);
    assert.equal(result.http, 'error');
    assert.equal(result.data, 1);
    assert.equal(result.blob, 1);
    assert.equal(result.color, 'rgb(1, 2, 3)');
    assert.equal(result.background, 'rgb(4, 5, 6)');
    assert.ok(result.violations.some((d) => d.startsWith('script-src')), result.violations.join());
    assert.ok(result.violations.some((d) => d.startsWith('img-src')), result.violations.join());
    assert.equal(httpRequests, 0, 'the page reached an http origin');
  });

  test('granted shell commands answer, others are refused before any handler', async () => {
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: '0.2.0' });
    assert.deepEqual(await app.invoke('plugin:window|set_title', { label: 'main', value: 'x' }), {
      err: 'plugin:window|set_title not allowed',
    });
    assert.deepEqual(await app.invoke('plugin:fs|read_file', { path: '/etc/passwd' }), {
      err: 'plugin:fs|read_file not allowed',
    });
    assert.deepEqual(await app.invoke('plugin:dialog|message', { message: 'hi' }), {
      err: 'plugin:dialog|message is not offered by this shell',
    });
    assert.equal(await app.driver.getTitle(), 'Korvel');
  });

  test('commands round-trip through the table; unknown names are not found', async () => {
    assert.deepEqual(await app.invoke('get_pending_file'), { ok: null });
    assert.deepEqual(await app.invoke('get_pending_file', { x: 1 }), { ok: null });
    assert.deepEqual(await app.invoke('no_such_command'), { err: 'Command no_such_command not found' });
    assert.deepEqual(await app.invoke('List_Vaults'), { err: 'Command List_Vaults not found' });
  });

  test('listen and unlisten answer with an event id and null', async () => {
    const result = await app.driver.executeAsyncScript(function (done) {
      window.__KORVEL__
        .listen('e2e-probe', () => {})
        .then((unlisten) => unlisten())
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));
    });
    assert.deepEqual(result, { ok: null });
    const id = await app.invoke('plugin:event|listen', { event: 'e2e-probe', target: { kind: 'Any' }, handler: 99 });
    assert.equal(typeof id.ok, 'number');
    assert.deepEqual(await app.invoke('plugin:event|unlisten', { event: 'e2e-probe', eventId: id.ok }), {
      ok: null,
    });
  });

  test('links never take the page away; web addresses go to the system browser', async () => {
    await app.run(() => {
      window.__kvlMarker = 'still here';
      for (const [id, href, target] of [
        ['kvl-rel', 'notes/a.md', ''],
        ['kvl-file', 'file:///etc/hosts', ''],
        ['kvl-web', 'https://example.com/page', ''],
        ['kvl-blank', 'notes/b.md', '_blank'],
      ]) {
        const a = document.createElement('a');
        a.id = id;
        a.href = href;
        if (target) a.target = target;
        a.textContent = id;
        a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;display:block;padding:8px;background:#fff';
        document.body.appendChild(a);
      }
    });
    const url = await app.driver.getCurrentUrl();
    for (const id of ['kvl-rel', 'kvl-file', 'kvl-blank', 'kvl-web']) {
      await app.run((id) => {
        for (const a of document.querySelectorAll('a[id^="kvl-"]')) a.style.zIndex = a.id === id ? '100000' : '99999';
      }, id);
      await app.driver.findElement({ id }).click();
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await app.driver.getCurrentUrl(), url, `${id} navigated the page`);
      assert.equal(await app.run(() => window.__kvlMarker), 'still here', `${id} replaced the page`);
    }
    // window.open from a click handler, as the page's own code does it.
    await app.run(() => {
      const button = document.createElement('button');
      button.id = 'kvl-open';
      button.textContent = 'open';
      button.style.cssText = 'position:fixed;top:0;left:0;z-index:100001;padding:8px';
      button.addEventListener('click', () => {
        window.open('https://example.org/other');
        window.open('notes/c.md');
      });
      document.body.appendChild(button);
    });
    await app.driver.findElement({ id: 'kvl-open' }).click();
    assert.deepEqual(await opened(app, 2), ['https://example.com/page', 'https://example.org/other']);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    assert.ok(await app.run(() => !!document.getElementById('app')));
  });
});
