// The title bar's window buttons minimise, maximise and restore, and close the
// window. A window manager runs beside the program so the requests take effect.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { launch, makeHome, makeVault, sleep, startWindowManager, writeVaults } from './lib/frontend.mjs'

let home
let win
let wm
before(async () => {
  wm = await startWindowManager()
  home = makeHome()
  writeVaults(home, [makeVault({ 'a.md': 'a' })])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.tb-max')`)
})
after(async () => {
  await win?.quit().catch(() => {})
  home?.remove()
  wm?.kill()
})

const size = () => win.run(`return [window.outerWidth, window.outerHeight, screen.availWidth, screen.availHeight]`)

// The program's window: the one X window of the process that WebKitWebDriver started.
function programWindows() {
  const pid = win.driverProcess.pid
  let listing = ''
  try {
    listing = execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' })
  } catch {
    return []
  }
  const children = listing
    .split('\n')
    .map((s) => s.trim())
    .filter(Boolean)
  return children.flatMap((child) => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', child], { encoding: 'utf8' })
        .split('\n')
        .filter(Boolean)
    } catch {
      return []
    }
  })
}

// The window programWindows() shows beside those of `known`, once there.
async function newProgramWindow(known, timeout = 10_000) {
  const until = Date.now() + timeout
  while (Date.now() < until) {
    const fresh = programWindows().filter((id) => !known.includes(id))
    if (fresh.length) return fresh[0]
    await sleep(100)
  }
  throw new Error('no new window of the program')
}

test('alert, confirm and prompt are the program\'s own dialogs, and WebDriver still answers them', async () => {
  const [main] = programWindows()
  const title = execFileSync('xdotool', ['getwindowname', main], { encoding: 'utf8' }).trim()
  assert.equal(title, 'Korvel')
  for (const [kind, call, answer, expected] of [
    ['alert', `alert('Saved elsewhere')`, (a) => a.accept(), undefined],
    ['confirm', `confirm('Delete it?')`, (a) => a.dismiss(), false],
    ['prompt', `prompt('Name?', 'x')`, async (a) => { await a.sendKeys('Plan'); await a.accept() }, 'Plan'],
  ]) {
    await win.run(`window.__answer = 'pending'; setTimeout(() => { window.__answer = ${call} }, 50)`)
    const dialog = await newProgramWindow([main])
    assert.equal(execFileSync('xdotool', ['getwindowname', dialog], { encoding: 'utf8' }).trim(), title, kind)
    const transient = execFileSync('xprop', ['-id', dialog, 'WM_TRANSIENT_FOR'], { encoding: 'utf8' })
    assert.equal(Number.parseInt(transient.split('#').pop(), 16), Number(main), kind)
    const alert = await win.driver.switchTo().alert()
    assert.equal(await alert.getText(), { alert: 'Saved elsewhere', confirm: 'Delete it?', prompt: 'Name?' }[kind])
    await answer(alert)
    await win.waitFor(`return window.__answer !== 'pending'`)
    assert.equal(await win.run(`return window.__answer`), expected ?? null, kind)
  }
})

test('maximise fills the screen and a second press restores the window', async () => {
  const [w0, h0] = await size()
  await win.click('.tb-max')
  await win.waitFor(`return window.outerWidth === screen.availWidth && window.outerHeight === screen.availHeight`)
  await win.click('.tb-max')
  await win.waitFor(`return window.outerWidth === ${w0} && window.outerHeight === ${h0}`)
})

test('minimise hides the window', async () => {
  assert.ok(programWindows().length >= 1)
  await win.click('.tb-min')
  let visible = programWindows()
  for (let i = 0; i < 50 && visible.length > 0; i++) {
    await sleep(100)
    visible = programWindows()
  }
  assert.deepEqual(visible, [])
  assert.equal(await win.run(`return document.visibilityState`), 'hidden')
})

test('close ends the program', async () => {
  const pid = win.driverProcess.pid
  const running = () => {
    try {
      return execFileSync('ps', ['-o', 'comm=', '--ppid', String(pid)], { encoding: 'utf8' })
        .split('\n')
        .some((name) => name.startsWith('korvel-e2e'))
    } catch {
      return false // ps finds no child at all
    }
  }
  assert.equal(running(), true)
  await win.run(`setTimeout(() => document.querySelector('.tb-close').click(), 50)`)
  let alive = true
  for (let i = 0; i < 100 && alive; i++) {
    await sleep(100)
    alive = running()
  }
  assert.equal(alive, false)
})
