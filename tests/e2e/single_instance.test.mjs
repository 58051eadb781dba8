// The first launch's file argument and later launches of the program, in the real program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { buildDir, launch, makeHome } from './lib/frontend.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Subscribes in the page; the events land in window.__kvlOpened.
async function subscribe(app) {
  return app.driver.executeAsyncScript(function (done) {
    window.__kvlOpened = [];
    window.__KORVEL__
      .listen('os-open-file', (e) => window.__kvlOpened.push(e))
      .then((unlisten) => {
        window.__kvlUnlisten = unlisten;
        done(true);
      }, (e) => done(String(e)));
  });
}

const openedEvents = (app) => app.run(() => window.__kvlOpened);

async function waitForEvents(app, count) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const events = await openedEvents(app);
    if (events.length >= count || Date.now() > deadline) return events;
    await sleep(50);
  }
}

// Runs another program with the same environment and resolves its exit.
function runWith(program, env, args) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(program, args, { env, stdio: 'ignore' });
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('exit', (status) => {
      clearTimeout(timer);
      resolve({ status, ms: Date.now() - started });
    });
  });
}

describe('launches of the program', { timeout: 120000 }, () => {
  let app;

  before(async () => {
    app = await launch(makeHome(), ['/home/u/old.md', '/home/u/Plan.MD', '--flag']);
  });

  after(async () => {
    await app?.close();
  });

  test('the first launch\'s file is answered once by get_pending_file', async () => {
    // The page asks for it too as it starts: whichever asks first is answered, once.
    const first = await app.invoke('get_pending_file');
    assert.deepEqual(await app.invoke('get_pending_file'), { ok: null });
    if (first.ok === null) {
      await app.waitFor(`return document.body.innerText.includes('Plan.MD')`);
    } else {
      assert.deepEqual(first, { ok: '/home/u/Plan.MD' });
    }
  });

  test('a second launch reaches the page as "os-open-file" and ends without a window', async () => {
    assert.equal(await subscribe(app), true);
    const second = await app.launchAgain(['/work/a.md', 'D:\\y.canvas']);
    assert.equal(second.status, 0, second.stderr);
    assert.equal(second.stdout, '');
    const events = await waitForEvents(app, 1);
    assert.equal(events.length, 1);
    assert.equal(events[0].event, 'os-open-file');
    assert.equal(events[0].payload, 'D:\\y.canvas');
    assert.equal(typeof events[0].id, 'number');
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
    // The pending file stays as it was.
    assert.deepEqual(await app.invoke('get_pending_file'), { ok: null });
  });

  test('without a candidate argument no event is sent; of several the last one wins', async () => {
    const plain = await app.launchAgain(['notes.txt']);
    assert.equal(plain.status, 0);
    const two = await app.launchAgain(['a.md', 'b.md']);
    assert.equal(two.status, 0);
    const events = await waitForEvents(app, 2);
    assert.deepEqual(
      events.map((e) => e.payload),
      ['D:\\y.canvas', 'b.md'],
    );
  });

  test('the program users run forwards to the same instance', async () => {
    const result = await runWith(path.join(buildDir, 'korvel'), app.env, ['/tmp/from-korvel.canvas']);
    assert.equal(result.status, 0);
    const events = await waitForEvents(app, 3);
    assert.equal(events[2]?.payload, '/tmp/from-korvel.canvas');
  });

  test('after unlisten the page hears nothing more', async () => {
    await app.driver.executeAsyncScript(function (done) {
      window.__kvlUnlisten().then(() => done(true));
    });
    const again = await app.launchAgain(['/tmp/late.md']);
    assert.equal(again.status, 0);
    await sleep(500);
    assert.equal((await openedEvents(app)).length, 3);
  });
});
