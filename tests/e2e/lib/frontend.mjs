// The one driver of the real program window for every end-to-end test and page benchmark:
// each launch gets its own configuration, data, cache and runtime folders (makeHome), its own
// WebKitWebDriver and one WebDriver session on the program's web view. The page's Pinia
// stores are reached through the mounted application, so tests read and call them as the
// components do.
//
//   const home = makeHome()                  // place files under home.config etc. first
//   const win = await launch(home, ['/tmp/a.md'])
//   try {
//     assert.deepEqual(await win.invoke('get_pending_file'), { ok: '/tmp/a.md' })
//   } finally {
//     await win.close()                      // program and driver gone
//   }
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createServer as createHttpServer } from 'node:http'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { basename, dirname, join, resolve } from 'node:path'
import { Builder, Key } from 'selenium-webdriver'
// Key names for keyboard actions, for scripts outside tests/ that cannot resolve the package.
export { Key } from 'selenium-webdriver'

const here = new URL('.', import.meta.url).pathname
export const buildDir = process.env.KORVEL_BUILD_DIR ?? resolve(here, '../../../build')
export const program = join(buildDir, 'korvel-e2e')

// Writes the vault registry as the backend keeps it: newest first.
export function writeVaults(home, paths) {
  mkdirSync(home.configDir, { recursive: true })
  const entries = paths.map((path, i) => ({
    path,
    name: basename(path),
    last_opened: `2026-01-${String(20 - i).padStart(2, '0')}T10:00:00+00:00`,
  }))
  writeFileSync(join(home.configDir, 'vaults.json'), JSON.stringify(entries, null, 2))
}

// A vault folder holding files {relative path: text}.
export function makeVault(files = {}, parent = tempDir('kvl-vaults-'), name = 'Notes') {
  const root = join(parent, name)
  mkdirSync(root, { recursive: true })
  for (const [rel, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, rel)), { recursive: true })
    writeFileSync(join(root, rel), text)
  }
  return root
}

// With KORVEL_SHOTS_DIR set, screenshots of the window in the dark and the light theme, as
// <name>-dark.png and <name>-light.png; without it, nothing.
export async function shoot(win, name) {
  const dir = process.env.KORVEL_SHOTS_DIR
  if (!dir) return
  const theme = (value) => win.run(`document.documentElement.setAttribute('data-theme', arguments[0])`, value)
  await sleep(300)
  win.screenshot(join(dir, `${name}-dark.png`))
  await theme('light')
  await sleep(300)
  win.screenshot(join(dir, `${name}-light.png`))
  await theme('dark')
}

export function readSettings(home) {
  return JSON.parse(readFileSync(join(home.configDir, 'settings.json'), 'utf8'))
}

// A loopback OpenAI-style chat service: answers every POST with reply(body) (a string, or a
// promise of one) as choices[0].message.content and keeps each request as {url, headers, body}.
export async function startChatServer(reply = () => 'ok') {
  const requests = []
  const server = createHttpServer((req, res) => {
    let data = ''
    req.on('data', (chunk) => (data += chunk))
    req.on('end', async () => {
      const body = data ? JSON.parse(data) : null
      requests.push({ url: req.url, headers: req.headers, body })
      const content = await reply(body)
      res.writeHead(200, { 'Content-Type': 'application/json' })
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content } }] }))
    })
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  return {
    requests,
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    close: () => new Promise((done) => server.close(done)),
  }
}

// Another program changing a file on its own timer: a node process that runs `change` (a statement
// that may use fs, file and n, the round's number from 1) every `every` ms. stop() ends it and
// resolves with the number of rounds it finished.
export function startOutsideWriter(file, change, { every = 300 } = {}) {
  const script = `const fs = require('fs'); const file = ${JSON.stringify(file)}; let n = 0;
    setInterval(() => { n++; ${change}; process.stdout.write(n + '\\n') }, ${every})`
  const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] })
  let count = 0
  child.stdout.on('data', (data) => (count = Number(String(data).trim().split('\n').at(-1))))
  return {
    stop: () =>
      new Promise((resolve) => {
        child.once('exit', () => resolve(count))
        child.kill()
      }),
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// Every temp folder made here goes when the test process ends.
const made = []
// A web process still ending may write its shader cache meanwhile: a folder that cannot be
// removed at once is tried again, then left.
const removeDir = (dir) => {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 50 })
  } catch {
    // left for the system's temp cleaning
  }
}
process.on('exit', () => {
  for (const dir of made) removeDir(dir)
})

export function tempDir(prefix = 'kvl-e2e-') {
  const dir = mkdtempSync(join(tmpdir(), prefix))
  made.push(dir)
  return dir
}

// A fresh home: XDG config, data, cache and runtime folders inside one temp folder.
export function makeHome() {
  const root = tempDir('kvl-home-')
  const home = {
    root,
    config: join(root, 'config'),
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    runtime: join(root, 'run'),
  }
  for (const dir of [home.config, home.data, home.cache, home.runtime]) mkdirSync(dir, { recursive: true, mode: 0o700 })
  home.configDir = join(home.config, 'com.korvel.app')
  home.remove = () => removeDir(root)
  return home
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolvePort(port))
    })
  })
}

async function waitForPort(port, child, ms = 10_000) {
  const until = Date.now() + ms
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error('WebKitWebDriver ended early')
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`)
      if (res.ok) return
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error('WebKitWebDriver did not start')
}

const PINIA = `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`

// Starts the program with args under home; resolves when the page has mounted.
export async function launch(home, args = []) {
  const port = await freePort()
  const env = {
    ...process.env,
    HOME: home.root,
    XDG_CONFIG_HOME: home.config,
    XDG_DATA_HOME: home.data,
    XDG_CACHE_HOME: home.cache,
    XDG_RUNTIME_DIR: home.runtime,
  }
  // WebKitGTK 2.50's non-DMABUF renderer takes the web process down on a view
  // transition (the animated theme switch); the program runs with its default renderer.
  delete env.WEBKIT_DISABLE_DMABUF_RENDERER
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' })
  await waitForPort(port, driverProcess)
  let driver
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'korvel-e2e',
        'webkitgtk:browserOptions': { binary: program, args },
      })
      .build()
  } catch (error) {
    driverProcess.kill()
    throw error
  }
  const win = new Window(driver, driverProcess, home, env)
  await win.waitFor(`return !!document.querySelector('#app')?.__vue_app__`)
  return win
}

// Runs the program once more with env and args (a second launch); resolves {status, signal,
// stdout, stderr, ms}.
export function runProgram(env, args, { binary = program, timeout = 20_000 } = {}) {
  return new Promise((done) => {
    const started = Date.now()
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] })
    let stdout = ''
    let stderr = ''
    child.stdout.on('data', (d) => (stdout += d))
    child.stderr.on('data', (d) => (stderr += d))
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout)
    child.on('exit', (status, signal) => {
      clearTimeout(timer)
      done({ status, signal, stdout, stderr, ms: Date.now() - started })
    })
  })
}

// The process ids whose parent is pid.
function childrenOf(pid) {
  try {
    return execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' })
      .split('\n')
      .map((s) => Number(s.trim()))
      .filter(Boolean)
  } catch {
    return []
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

// A window manager (openbox) beside the program, for window requests and its close key; resolves
// with its process.
export async function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' })
  await new Promise((done, fail) => {
    wm.once('error', (error) => fail(new Error(`the window manager openbox did not start: ${error.message}`)))
    setTimeout(done, 500)
  })
  return wm
}

// The visible X windows, by id.
function xWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', ''], { encoding: 'utf8' }).split('\n').filter(Boolean)
  } catch {
    return []
  }
}

function xSize(id) {
  try {
    const text = execFileSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' })
    const m = /Geometry: (\d+)x(\d+)/.exec(text)
    return m ? [Number(m[1]), Number(m[2])] : [0, 0]
  } catch {
    return [0, 0]
  }
}

export class Window {
  constructor(driver, driverProcess, home, env) {
    this.driver = driver
    this.driverProcess = driverProcess
    // the folders of makeHome() and the program's environment, for a second launch
    this.home = home
    this.env = env
  }

  // The program's process id (the driver's child).
  get pid() {
    return childrenOf(this.driverProcess.pid)[0] ?? 0
  }

  // Runs the program again with the same environment; see runProgram.
  launchAgain(args = [], options) {
    return runProgram(this.env, args, options)
  }

  run(script, ...args) {
    return this.driver.executeScript(script, ...args)
  }

  // Calls window.__KORVEL__.invoke in the page for each {cmd, args}, all started at once; their
  // outcomes in order, {ok} or {err}, carried as JSON text so that key order survives WebDriver.
  async invokeAll(calls) {
    const text = await this.driver.executeAsyncScript(
      `const [calls, done] = arguments;
       Promise.all(calls.map(({ cmd, args }) => window.__KORVEL__.invoke(cmd, args).then(
         (ok) => ({ ok: ok === undefined ? null : ok }), (err) => ({ err }))))
         .then((r) => done(JSON.stringify(r)), (e) => done(JSON.stringify({ failed: String(e) })))`,
      calls,
    )
    return JSON.parse(text)
  }

  // Once idle after start-up the workspace paints a dialog unseen, so that the user's first one
  // starts at full speed; measurements begin after it.
  waitForWarmUp({ timeout = 20_000 } = {}) {
    return this.waitFor(`return performance.getEntriesByName('kvl-warm-up-done').length > 0`, { timeout })
  }

  // Polls script until it returns a truthy value; returns that value.
  async waitFor(script, { timeout = 10_000, message = script } = {}) {
    const until = Date.now() + timeout
    let last
    while (Date.now() < until) {
      try {
        last = await this.driver.executeScript(script)
        if (last) return last
      } catch (error) {
        last = error
      }
      await new Promise((r) => setTimeout(r, 100))
    }
    throw new Error(`timed out waiting for: ${message} (last: ${last})`)
  }

  // The state of one store, as plain JSON.
  store(id) {
    return this.run(`${PINIA} return JSON.parse(JSON.stringify(pinia.state.value[arguments[0]] ?? null))`, id)
  }

  // Calls a store action and waits for its promise; resolves with {ok, value} or {ok: false, error}.
  call(id, action, ...args) {
    return this.driver.executeAsyncScript(
      `${PINIA} const done = arguments[arguments.length - 1];
       const [id, action, args] = [arguments[0], arguments[1], arguments[2]];
       Promise.resolve().then(() => pinia._s.get(id)[action](...args))
         .then((value) => done({ ok: true, value: value === undefined ? null : JSON.parse(JSON.stringify(value)) }),
               (error) => done({ ok: false, error: String(error) }))`,
      id,
      action,
      args,
    )
  }

  // Opens a note in the editor as the page does, waits until the editor shows it, and puts the
  // keyboard there (at the note's end with atEnd); resolves with the editor's content element.
  async openNote(path, { atEnd = false } = {}) {
    const result = await this.call('editor', 'openNote', path)
    if (!result.ok) throw new Error(`openNote ${path}: ${result.error}`)
    await this.waitFor(
      `${PINIA} return pinia._s.get('editor').activePath === ${JSON.stringify(path)} && !!document.querySelector('.cm-editor')`,
    )
    const content = await this.driver.findElement({ css: '.cm-content' })
    await content.click()
    if (atEnd) await this.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
    return content
  }

  // Sets fields of a store's state.
  patch(id, fields) {
    return this.run(`${PINIA} pinia._s.get(arguments[0]).$patch(arguments[1]); return true`, id, fields)
  }

  // Calls the backend command table as the page does; resolves {ok: value} (null for none) or
  // {err: text}.
  invoke(cmd, args = {}) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__KORVEL__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: value === undefined ? null : value }),
               (error) => done({ err: String(error) }))`,
      cmd,
      args,
    )
  }

  // Replaces the page's alert, confirm and prompt: each call is kept as {kind, text}; confirm
  // and prompt take their answers from the queues given (confirm true, prompt null when empty).
  stubDialogs({ confirm = [], prompt = [] } = {}) {
    return this.run(
      `const seen = (window.__kvlDialogs = []);
       const answers = { confirm: arguments[0], prompt: arguments[1] };
       window.alert = (text) => { seen.push({ kind: 'alert', text: String(text) }) };
       window.confirm = (text) => { seen.push({ kind: 'confirm', text: String(text) });
         return answers.confirm.length ? answers.confirm.shift() : true };
       window.prompt = (text) => { seen.push({ kind: 'prompt', text: String(text) });
         return answers.prompt.length ? answers.prompt.shift() : null };
       return true`,
      confirm,
      prompt,
    )
  }

  // The dialogs the page opened since stubDialogs.
  dialogs() {
    return this.run(`return window.__kvlDialogs ?? []`)
  }

  // Sets a field's text as typing would and commits it (input, then change).
  async fill(selector, text) {
    await this.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`)
    await this.run(
      `const el = document.querySelector(arguments[0]); el.value = arguments[1];
       el.dispatchEvent(new Event('input', { bubbles: true }));
       el.dispatchEvent(new Event('change', { bubbles: true }))`,
      selector,
      text,
    )
  }

  // Clicks the first element matching selector, once it is there.
  async click(selector) {
    await this.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`)
    await this.run(`document.querySelector(arguments[0]).click()`, selector)
  }

  // Opens the context menu of the first element matching selector: WebKitGTK's WebDriver adds a
  // left click to a right click, so the "contextmenu" event is sent at the element's centre instead.
  async contextMenu(selector) {
    await this.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`)
    await this.run(
      `const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
         clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }))`,
      selector,
    )
  }

  // Types text (selenium key strings allowed) into the first element matching selector.
  async type(selector, text) {
    await this.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`)
    const element = await this.driver.findElement({ css: selector })
    await element.sendKeys(text)
  }

  // Pastes text into the element matching selector (the focused editor's content) as the web view
  // does on Ctrl+V: a paste event whose clipboard holds the text; resolves with performance.now()
  // in the page when the event was sent. The page's own paste handling does the rest.
  async paste(selector, text) {
    await this.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`)
    return this.run(
      `const el = document.querySelector(arguments[0]);
       const data = new DataTransfer();
       data.setData('text/plain', arguments[1]);
       const at = performance.now();
       el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
       return at`,
      selector,
      text,
    )
  }

  // The 0-based line of the source editor's cursor, or null without a source editor.
  cursorLine() {
    return this.run(
      `const view = document.querySelector('.cm-content')?.cmTile?.root?.view;
       return view ? view.state.doc.lineAt(view.state.selection.main.head).number - 1 : null`,
    )
  }

  // Opens a native file dialog with open() (not awaited) and answers it through the X server as a
  // person would: the new dialog window gets the focus, the name field takes the whole path and
  // Enter confirms. Resolves with what open() resolves with.
  async answerFileDialog(open, path, { timeout = 10_000 } = {}) {
    const before = new Set(xWindows())
    const pending = open()
    const until = Date.now() + timeout
    let dialog
    while (!dialog && Date.now() < until) {
      dialog = xWindows().find((id) => !before.has(id) && xSize(id).every((n) => n > 1))
      if (!dialog) await new Promise((r) => setTimeout(r, 100))
    }
    if (!dialog) throw new Error('no file dialog appeared')
    // the dialog fills its folder view first; typing before that can be lost
    await new Promise((r) => setTimeout(r, 500))
    execFileSync('xdotool', ['windowfocus', '--sync', dialog])
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a'])
    execFileSync('xdotool', ['type', '--delay', '10', path])
    await new Promise((r) => setTimeout(r, 200))
    execFileSync('xdotool', ['key', 'Return'])
    return pending
  }

  // What a person sees: the X screen under the window, as PNG.
  screenshot(file) {
    execFileSync('import', ['-window', 'root', file])
  }

  async quit() {
    const pid = this.pid
    try {
      await this.driver.quit()
    } finally {
      // the program ends with the session; one that hangs is not left behind
      const until = Date.now() + 5000
      while (pid && alive(pid) && Date.now() < until) await sleep(50)
      if (pid && alive(pid)) process.kill(pid, 'SIGKILL')
      this.driverProcess.kill()
    }
  }

  // quit, and the home's folders removed.
  async close() {
    await this.quit()
    this.home?.remove?.()
  }
}

// The visible X windows of the program (the main window, and its dialogs while they are open).
export function programWindows(win) {
  let children = ''
  try {
    children = execFileSync('ps', ['-o', 'pid=', '--ppid', String(win.driverProcess.pid)], { encoding: 'utf8' })
  } catch {
    return []
  }
  return children
    .split('\n')
    .map((s) => s.trim())
    .filter(Boolean)
    .flatMap((pid) => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', pid], { encoding: 'utf8' })
          .split('\n')
          .filter(Boolean)
      } catch {
        return []
      }
    })
}

// Answers the native open dialog that the page has just opened: waits for a
// second window of the program, types the path into its location field
// (Ctrl+L) and confirms.
export async function answerOpenDialog(win, path, before = 1, timeout = 10_000) {
  const until = Date.now() + timeout
  let windows = programWindows(win)
  while (windows.length <= before && Date.now() < until) {
    await sleep(200)
    windows = programWindows(win)
  }
  if (windows.length <= before) throw new Error('no open dialog appeared')
  const dialog = windows[windows.length - 1]
  execFileSync('xdotool', ['windowfocus', '--sync', dialog])
  await sleep(300)
  execFileSync('xdotool', ['key', 'ctrl+l'])
  await sleep(200)
  execFileSync('xdotool', ['type', '--delay', '20', path])
  await sleep(200)
  execFileSync('xdotool', ['key', 'Return'])
}
