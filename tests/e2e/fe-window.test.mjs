// The title bar's window buttons minimise, maximise and restore, and close the
// window. A window manager runs beside the program so the requests take effect.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { until } from 'selenium-webdriver'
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

// Under WebDriver the session answers the page's dialogs and WebKit shows none; their titles are
// checked in a window of its own (korvel_window_tests).
test('WebDriver still sees and answers alert, confirm and prompt', async () => {
  for (const [kind, call, answer, expected] of [
    ['alert', `alert('Saved elsewhere')`, (a) => a.accept(), null],
    ['confirm', `confirm('Delete it?')`, (a) => a.dismiss(), false],
    ['prompt', `prompt('Name?', 'x')`, async (a) => { await a.sendKeys('Plan'); await a.accept() }, 'Plan'],
  ]) {
    await win.run(`window.__answer = 'pending'; setTimeout(() => { window.__answer = ${call} }, 50)`)
    const alert = await win.driver.wait(until.alertIsPresent(), 10_000)
    assert.equal(await alert.getText(), { alert: 'Saved elsewhere', confirm: 'Delete it?', prompt: 'Name?' }[kind])
    await answer(alert)
    await win.waitFor(`return window.__answer !== 'pending'`)
    assert.equal(await win.run(`return window.__answer ?? null`), expected, kind)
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
