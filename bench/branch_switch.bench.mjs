// A branch switch under the open vault: a flat vault of 1,400 notes in its root, where another
// program (as git checking out another branch) rewrites 1,000 notes, removes 200 and adds 200 at
// once, so that one "vault-changed" report names 1,400 paths; then switches back. Per switch, from
// the first file touched until the page has merged the report, the file tree shows the new listing
// and 300 ms more have passed:
//   frame gap   the longest time between two animation frames of the page (the page froze);
//   round trip  the longest WebDriver script round trip, which passes through the program's UI
//               thread (the window froze, keys and paints wait);
//   shown       first file touched to the tree showing the change.
// Beside it, in the same run, one note rewritten and one note added (the reference). A note is open
// in the editor and the file tree shows the root throughout. Run under X:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/branch_switch.bench.mjs
import { rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, writeVaults } from '../tests/e2e/lib/frontend.mjs'
import { generateNote } from './lib/notes.mjs'

const NOTES = 1400
const REWRITTEN = 1000
const SWAPPED = 200
const SWITCHES = 6

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
}
const ms = (v) => `${v.toFixed(0)} ms`
const summary = (v) => `p50 ${ms(percentile(v, 50))}, max ${ms(Math.max(...v))}`

const name = (prefix, i) => `${prefix}${String(i).padStart(4, '0')}.md`
const noteText = (i, branch) => `# Note ${i}\n\n${branch} [[${name('n', (i * 7) % NOTES).slice(0, -3)}]] #b${i % 30}\n\n${generateNote(12, i + 1)}`

const files = Object.fromEntries(Array.from({ length: NOTES }, (_, i) => [name('n', i), noteText(i, 'main')]))
const home = makeHome()
const root = makeVault(files)
writeVaults(home, [root])
const win = await launch(home)

const WATCH = `
  const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
  const index = pinia._s.get('notesIndex');
  const watch = (window.__switch = { frames: [], reports: 0 });
  index.$onAction(({ name, after }) => {
    if (name === 'applyVaultChanged') after(() => watch.reports++);
  });
  const frame = () => { watch.frames.push(performance.now()); requestAnimationFrame(frame) };
  requestAnimationFrame(frame);`

// The tree's root listing holds `present` and not `absent` (the rows follow it in the same frame).
const SHOWN = `
  const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
  const names = new Set((pinia._s.get('vault').dirCache[''] ?? []).map((e) => e.name));
  const [present, absent] = arguments;
  return present.every((n) => names.has(n)) && absent.every((n) => !names.has(n))`

// Runs change() (the other program's writes) and measures until the tree shows present and not absent.
async function measure(change, present, absent) {
  await sleep(800)
  const start = await win.run(`window.__switch.frames = []; window.__switch.reports = 0; return performance.now()`)
  const t0 = Date.now()
  change()
  let roundTrip = 0
  let shownAt = null
  const until = Date.now() + 120_000
  while (Date.now() < until) {
    const t = Date.now()
    const shown = await win.run(SHOWN, present, absent)
    roundTrip = Math.max(roundTrip, Date.now() - t)
    if (shown && shownAt === null) shownAt = Date.now()
    if (shownAt !== null && Date.now() - shownAt > 300) break
    await sleep(5)
  }
  if (shownAt === null) throw new Error('the tree never showed the change')
  const gap = await win.run(
    `const { frames } = window.__switch; const from = arguments[0];
     let gap = frames.length ? frames[0] - from : 0;
     for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
     return gap`,
    start,
  )
  const reports = await win.run(`return window.__switch.reports`)
  return { gap, roundTrip, shown: shownAt - t0, reports }
}

// Branch "other": 1,000 notes rewritten, the last 200 removed, 200 new ones; back to "main" undoes it.
function checkout(branch) {
  for (let i = SWAPPED; i < SWAPPED + REWRITTEN; i++) writeFileSync(join(root, name('n', i)), noteText(i, branch))
  for (let i = 0; i < SWAPPED; i++) {
    const old = name('n', SWAPPED + REWRITTEN + i)
    const added = name('m', i)
    if (branch === 'other') {
      rmSync(join(root, old))
      writeFileSync(join(root, added), noteText(i, branch))
    } else {
      rmSync(join(root, added))
      writeFileSync(join(root, old), noteText(SWAPPED + REWRITTEN + i, branch))
    }
  }
}

try {
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws') && document.querySelectorAll('.fe .ft-row').length > 0`)
  await win.waitForWarmUp()
  const opened = await win.call('editor', 'openNote', name('n', 0))
  if (!opened.ok) throw new Error(opened.error)
  await win.waitFor(`return !!document.querySelector('.ep-src .cm-content')`)
  await win.run(WATCH)
  const line = (v) => `frame gap ${summary(v.gap)}; round trip ${summary(v.roundTrip)}; shown ${summary(v.shown)}`
  const collect = async (runs, one) => {
    const out = { gap: [], roundTrip: [], shown: [], reports: [] }
    for (let r = 0; r < runs; r++) {
      const m = await one(r)
      for (const key of Object.keys(out)) out[key].push(m[key])
    }
    return out
  }
  const single = await collect(SWITCHES, (r) => {
    const added = name('s', r)
    return measure(() => {
      writeFileSync(join(root, name('n', 1)), noteText(1, `single ${r}`))
      writeFileSync(join(root, added), 'one more\n')
    }, [added], [])
  })
  const switched = await collect(SWITCHES, (r) =>
    r % 2 === 0
      ? measure(() => checkout('other'), [name('m', 0), name('m', SWAPPED - 1)], [name('n', NOTES - 1)])
      : measure(() => checkout('main'), [name('n', NOTES - 1)], [name('m', 0)]),
  )
  console.log(`branch switch, ${NOTES} notes (${REWRITTEN} rewritten, ${SWAPPED} removed, ${SWAPPED} added), ${SWITCHES} switches: ${line(switched)}; reports per switch ${switched.reports.join(', ')}`)
  console.log(`  reference, one note rewritten and one added: ${line(single)}`)
} finally {
  await win.quit()
  home.remove()
}
