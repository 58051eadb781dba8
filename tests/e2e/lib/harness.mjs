// End-to-end harness: drives build/korvel-e2e (the real program, with automation allowed)
// through WebKitWebDriver and selenium-webdriver.
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { launch } from './lib/harness.mjs';
//
//   test('example', async () => {
//     const app = await launch({ args: ['/tmp/a.md'] });  // program arguments after its path
//     try {
//       assert.deepEqual(await app.invoke('get_pending_file'), { ok: '/tmp/a.md' });
//       await app.screenshot('/tmp/shot.png');             // PNG of the page
//     } finally {
//       await app.close();                                // program, driver, temp folders gone
//     }
//   });
//
// What launch() gives:
//   app.driver     the selenium WebDriver; the page is loaded (#app exists) when launch returns
//   app.invoke(cmd, args = {})   window.__KORVEL__.invoke in the page -> {ok: value} | {err: text}
//   app.script(fn, ...args)      driver.executeScript
//   app.waitFor(fn, ...args)     polls a page function until it returns a truthy value
//   app.screenshot(file)         writes a PNG of the window as the X server shows it
//   app.launchAgain(args)        runs the program again with the same environment (a second
//                                launch); resolves {status, stdout, stderr, ms}
//   app.home       the test's temporary folder; app.env the program's environment: its own
//                  XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR inside home
//   app.pid        the program's process id; app.log() what the driver and the program wrote
//                  to standard error
// launch({args, env, setup}) also takes extra environment variables and `setup(home, env)`, which
// runs before the program starts (to place files in the configuration folder, for example);
// `binary`, `browserName` and `ready` (a page function) let a benchmark drive another browser.
// Also exported: invoke(driver, cmd, args) for a bare driver.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { rmSync } from 'node:fs';
import { mkdtemp, mkdir, rm, writeFile, readdir, readFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, Capabilities } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = process.env.KORVEL_BUILD_DIR ?? path.resolve(here, '../../../build');
export const programPath = path.join(buildDir, 'korvel-e2e');

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port, child, deadline) {
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

// The processes whose parent is `pid`.
async function childrenOf(pid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function waitGone(pid, ms) {
  const deadline = Date.now() + ms;
  while (alive(pid) && Date.now() < deadline) await sleep(50);
  return !alive(pid);
}

function waitExit(child) {
  return child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve()
    : new Promise((resolve) => child.once('exit', resolve));
}

/** Calls window.__KORVEL__.invoke in the page; resolves {ok: value} or {err: text}. */
export async function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    function (cmd, args, done) {
      window.__KORVEL__.invoke(cmd, args).then(
        (ok) => done({ ok: ok === undefined ? null : ok }),
        (err) => done({ err: typeof err === 'string' ? err : String(err) }),
      );
    },
    cmd,
    args,
  );
}

/** Runs the program once more with `env` and `args`; resolves {status, stdout, stderr, ms}. */
export function runProgram(env, args, timeoutMs = 20000) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(programPath, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout, stderr, ms: Date.now() - started });
    });
  });
}

// Launches still open when the test process is told to stop (a ctest time-out): their
// processes and folders go with it.
const open = new Set();
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    for (const { processes, home } of open) {
      for (const pid of processes()) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // gone already
        }
      }
      rmSync(home, { recursive: true, force: true });
    }
    process.exit(128 + 15);
  });
}

/** Starts WebKitWebDriver and the program; see the top of this file. */
export async function launch({ args = [], env = {}, setup, binary = programPath, browserName = 'korvel-e2e', ready } = {}) {
  const home = await mkdtemp(path.join(tmpdir(), 'korvel-e2e-'));
  const programEnv = {
    ...process.env,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    ...env,
  };
  for (const key of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR'])
    await mkdir(programEnv[key], { recursive: true, mode: 0o700 });
  if (setup) await setup(home, programEnv);

  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: programEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (d) => (driverLog += d));

  let driver;
  let pid = 0;
  const app = {
    home,
    env: programEnv,
    get driver() {
      return driver;
    },
    get pid() {
      return pid;
    },
    invoke: (cmd, args = {}) => invoke(driver, cmd, args),
    script: (fn, ...a) => driver.executeScript(fn, ...a),
    async waitFor(fn, ...a) {
      const deadline = Date.now() + 15000;
      for (;;) {
        const value = await driver.executeScript(fn, ...a);
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
        await sleep(50);
      }
    },
    // Taken from the X server (ImageMagick's import): WebDriver's own screenshot of a
    // WebKitGTK view stalls now and then.
    async screenshot(file) {
      const { x, y, width, height } = await driver.manage().window().getRect();
      await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file]);
    },
    launchAgain: (again = []) => runProgram(programEnv, again),
    // What the driver and the program wrote to their standard error so far.
    log: () => driverLog,
    // What the driver and the program wrote to their standard error so far.
    log: () => driverLog,
    async close() {
      open.delete(entry);
      try {
        if (driver) await driver.quit();
      } catch {
        // the program may have gone already
      }
      if (pid && !(await waitGone(pid, 5000))) process.kill(pid, 'SIGKILL');
      driverProcess.kill('SIGTERM');
      await waitExit(driverProcess);
      await rm(home, { recursive: true, force: true });
    },
  };

  const entry = { home, processes: () => [pid, driverProcess.pid].filter(Boolean) };
  open.add(entry);
  try {
    await waitForDriver(port, driverProcess, Date.now() + 10000);
    const capabilities = new Capabilities({
      browserName,
      'webkitgtk:browserOptions': { binary, args },
    });
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities(capabilities)
      .build();
    await driver.manage().setTimeouts({ script: 30000 });
    [pid] = await childrenOf(driverProcess.pid);
    await app.waitFor(
      ready ??
        (() => document.readyState === 'complete' && !!window.__KORVEL__ && !!document.getElementById('app')),
    );
  } catch (e) {
    await app.close();
    throw new Error(`${e.message}\n${driverLog}`);
  }
  return app;
}
