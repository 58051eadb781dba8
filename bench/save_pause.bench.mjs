// What a pause in typing costs once the note is written: a few keys are typed into a note, then
// nothing, while the editor saves the note and the index watcher reports the change back to the
// page ("vault-changed"). Per round, from the last key until the page has handled that event
// (and 300 ms more):
//   frame gap   the longest time between two animation frames of the page (the page froze);
//   round trip  the longest WebDriver script round trip, which passes through the program's
//               UI thread (the window froze, keys and paints wait);
//   event       last key to the page handling "vault-changed" for the note.
// The 2 MB note (40,000 lines) is measured beside a ten-line note in the same run, in split and
// source mode. Run under X:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/save_pause.bench.mjs
import { createRequire } from 'node:module'
import { launch, makeHome, makeVault, sleep, writeVaults } from '../tests/e2e/lib/frontend.mjs'
import { generateNote } from './lib/notes.mjs'

const require = createRequire(new URL('../tests/package.json', import.meta.url))
const { Key } = require('selenium-webdriver')

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
}
const ms = (v) => `${v.toFixed(0)} ms`
const summary = (v) => `p50 ${ms(percentile(v, 50))}, max ${ms(Math.max(...v))}`

const notes = { 'large.md': generateNote(40000, 11, 2.3), 'small.md': generateNote(10) }
const home = makeHome()
const root = makeVault(notes)
writeVaults(home, [root])
const win = await launch(home)

const WATCH = `
  const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
  const index = pinia._s.get('notesIndex');
  const watch = (window.__pause = { frames: [], handled: [], lastKey: 0, running: true });
  window.addEventListener('keydown', (e) => { watch.lastKey = performance.now() }, true);
  index.$onAction(({ name, args, after }) => {
    if (name !== 'applyVaultChanged') return;
    const paths = (args[0]?.updated ?? []).map((n) => n.path);
    after(() => watch.handled.push({ at: performance.now(), paths }));
  });
  const frame = (t) => { watch.frames.push(performance.now()); requestAnimationFrame(frame) };
  requestAnimationFrame(frame);`

async function round(path) {
  const content = await win.driver.findElement({ css: '.ep-src .cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  await sleep(300)
  await win.run(`window.__pause.handled = []; window.__pause.frames = []`)
  let actions = win.driver.actions()
  for (const ch of 'xyz') actions = actions.sendKeys(ch).pause(40)
  await actions.perform()
  // The longest round trip while the save and its report happen.
  let roundTrip = 0
  let handled = null
  const until = Date.now() + 15_000
  while (Date.now() < until) {
    const t = Date.now()
    handled = await win.run(
      `const w = window.__pause; const h = w.handled.find((e) => e.paths.includes(arguments[0]));
       return h ? { at: h.at, lastKey: w.lastKey, now: performance.now() } : null`,
      path,
    )
    roundTrip = Math.max(roundTrip, Date.now() - t)
    if (handled && handled.now - handled.at > 300) break
    await sleep(5)
  }
  if (!handled) throw new Error(`no vault-changed for ${path}`)
  const gap = await win.run(
    `const { frames } = window.__pause; const [from, to] = arguments;
     let gap = 0;
     for (let i = 1; i < frames.length; i++)
       if (frames[i] >= from && frames[i - 1] <= to) gap = Math.max(gap, frames[i] - Math.max(frames[i - 1], from));
     return gap`,
    handled.lastKey,
    handled.at + 300,
  )
  return { gap, roundTrip, event: handled.at - handled.lastKey }
}

async function measure(path, mode, rounds) {
  await win.call('editor', 'setMode', mode)
  const opened = await win.call('editor', 'openNote', path)
  if (!opened.ok) throw new Error(opened.error)
  await win.waitFor(`return !!document.querySelector('.ep-src .cm-content')`)
  await sleep(1000)
  const out = { gap: [], roundTrip: [], event: [] }
  for (let r = 0; r < rounds; r++) {
    const one = await round(path)
    for (const key of Object.keys(out)) out[key].push(one[key])
    await sleep(500)
  }
  await win.call('editor', 'flush')
  return out
}

try {
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.waitForWarmUp()
  await win.run(WATCH)
  const line = (v) => `frame gap ${summary(v.gap)}; round trip ${summary(v.roundTrip)}; event ${summary(v.event)}`
  for (const mode of ['split', 'source']) {
    const large = await measure('large.md', mode, 6)
    const small = await measure('small.md', mode, 4)
    console.log(`pause after typing, ${mode}, 2 MB note: ${line(large)}`)
    console.log(`  reference 10 lines, ${mode}: ${line(small)}`)
  }
} finally {
  await win.quit()
  home.remove()
}
