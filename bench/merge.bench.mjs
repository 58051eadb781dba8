// Merging another program's change into a dirty note, in the real window: a 2 MB note of 40,000
// lines whose file is changed in 99 places while the user types at its end (100 changed places), a
// 5,000-line note changed near its top and near its end, and a ten-line note changed the same way
// as the reference. Per case and round: the merge's time on the page's thread (the page's
// "kvl-merge" measure), the longest gap between the page's animation frames from the outside write
// until the editor has painted the merged text, and the time from the merged text in the editor to
// the file on disk holding it, beside the same run's last key to disk on that note (the usual save).
// Run under X:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/merge.bench.mjs
import { readFileSync, readdirSync, renameSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { loadavg } from 'node:os'
import { createRequire } from 'node:module'
import { launch, makeHome, makeVault, sleep, writeVaults } from '../tests/e2e/lib/frontend.mjs'
import { generateNote } from './lib/notes.mjs'

const require = createRequire(new URL('../tests/package.json', import.meta.url))
const { Key } = require('selenium-webdriver')

const ROUNDS = 5
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
}
const ms = (v) => `${v.toFixed(1)} ms`
const summary = (v) => `p50 ${ms(percentile(v, 50))}, max ${ms(Math.max(...v))} (n=${v.length})`

// The changes another program makes, line numbers of the note as lines (the last is after the
// final line break); round r marks each changed line with "outside-r".
const cases = {
  'small.md': { text: generateNote(10), places: (n) => [1, n - 4] },
  'big.md': { text: generateNote(5000), places: (n) => [1, n - 20] },
  // 40,000 lines, a little over 2 MB; 99 places spread over it, the user types the 100th.
  'large.md': { text: generateNote(40000, 11, 2.3), places: (n) => Array.from({ length: 99 }, (_, k) => 1 + Math.floor((k * (n - 30)) / 98)) },
}

const home = makeHome()
const root = makeVault(Object.fromEntries(Object.entries(cases).map(([name, c]) => [name, c.text])))
writeVaults(home, [root])
const win = await launch(home)
const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`

// In the page: every animation frame's time (wall clock) while a round runs, and the moment the
// editor first shows the marker on the first changed line, read from the editor's own document (the
// store's whole text would cost a join of the note at every change).
const INSTRUMENT = `
  const m = { frames: [], running: false, shownAt: null, marker: null, line: 0 };
  window.__merge = m;
  const wall = () => performance.timeOrigin + performance.now();
  const tick = () => { if (!m.running) return; m.frames.push(wall()); requestAnimationFrame(tick) };
  m.start = (marker, line) => {
    Object.assign(m, { frames: [], shownAt: null, marker, line, running: true });
    performance.clearMeasures('kvl-merge');
    requestAnimationFrame(tick);
  };
  ${PINIA}
  const editor = p._s.get('editor');
  editor.$subscribe(() => {
    if (!m.running || m.shownAt !== null || !m.marker) return;
    const doc = document.querySelector('.ep-src .cm-content')?.cmTile?.root?.view?.state.doc;
    if (doc && doc.lines > m.line && doc.line(m.line + 1).text.includes(m.marker)) m.shownAt = wall();
  }, { flush: 'sync' });`

// Waits until the file holds text containing every one of parts; returns the wall-clock time it was
// seen. The stat stamp is looked at every millisecond (a write renames a new file into place).
async function onDisk(file, parts, timeout = 10_000) {
  const stamp = (st) => `${st.ino}:${st.size}:${st.mtimeNs}:${st.ctimeNs}`
  let known = null
  for (const until = Date.now() + timeout; Date.now() < until; await sleep(1)) {
    const at = Date.now()
    const now = stamp(statSync(file, { bigint: true }))
    if (now === known) continue
    known = now
    const text = readFileSync(file, 'utf8')
    if (parts.every((part) => text.includes(part))) return at
  }
  return Infinity
}

async function openAtEnd(path) {
  const result = await win.call('editor', 'openNote', path)
  if (!result.ok) throw new Error(result.error)
  await win.waitFor(`return !!document.querySelector('.ep-src .cm-content')`)
  await sleep(300)
  const content = await win.driver.findElement({ css: '.ep-src .cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  await sleep(200)
  return content
}

async function settled() {
  await win.waitFor(`${PINIA} const e = p._s.get('editor'); return !e.isDirty && !e.saving && !e.hasPendingWork()`, {
    timeout: 30_000,
  })
}

async function measure(path) {
  const file = join(root, path)
  const content = await openAtEnd(path)
  const out = { merge: [], gap: [], toDisk: [], usual: [], merges: 0, missed: 0, toMerge: [], toShown: [], toPaint: [] }
  for (let r = 0; r < ROUNDS; r++) {
    // The usual save: a key to the file on disk.
    const key = `u${r}`
    await content.sendKeys(key)
    const keyAt = Date.now()
    out.usual.push((await onDisk(file, [key])) - keyAt)
    await settled()
    // The merge: a key makes the note dirty, and at once another program changes the file.
    const marker = `outside-${r}`
    const typed = `m${r}`
    await win.run(`window.__merge.start(arguments[0], arguments[1])`, marker, cases[path].places(0)[0])
    await content.sendKeys(typed)
    const lines = readFileSync(file, 'utf8').split('\n')
    for (const at of cases[path].places(lines.length)) lines[at] = `${lines[at]} ${marker}`
    // Written whole and renamed into place, as sync tools do: the page never sees half a file.
    writeFileSync(file + '.tmp', lines.join('\n'))
    renameSync(file + '.tmp', file)
    const writtenAt = Date.now()
    await win.waitFor(`return window.__merge.shownAt !== null`, { timeout: 60_000 })
    const shownAt = await win.run(`return window.__merge.shownAt`)
    const diskAt = await onDisk(file, [marker, typed])
    // Two frames after the merged text: the one that paints it, and the next.
    await win.waitFor(`return window.__merge.frames.filter((t) => t > window.__merge.shownAt).length >= 2`)
    const round = await win.run(`const m = window.__merge; m.running = false;
      const merges = performance.getEntriesByName('kvl-merge');
      return { frames: m.frames, merges: merges.map((e) => e.duration),
        mergeAt: merges.length ? performance.timeOrigin + merges[0].startTime : null,
        mergeEnd: merges.length ? performance.timeOrigin + merges.at(-1).startTime + merges.at(-1).duration : null }`)
    const frames = [writtenAt, ...round.frames.filter((t) => t > writtenAt)]
    const painted = frames.findIndex((t) => t > shownAt)
    let gap = 0
    for (let i = 1; i <= painted + 1 && i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1])
    if (round.merges.length === 0) out.missed++
    else {
      out.merges += round.merges.length
      out.merge.push(Math.max(...round.merges))
      out.gap.push(gap)
      out.toDisk.push(diskAt - shownAt)
      out.toMerge.push(round.mergeAt - writtenAt)
      out.toShown.push(shownAt - round.mergeEnd)
      out.toPaint.push(frames[painted] - shownAt)
    }
    await settled()
    const text = await win.run(`${PINIA} return p._s.get('editor').content`)
    if (!text.includes(typed) || !text.includes(marker)) throw new Error(`${path}: a side of the merge is missing`)
  }
  return out
}

try {
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.waitForWarmUp()
  await win.call('editor', 'setMode', 'source')
  await win.run(INSTRUMENT)
  const results = {}
  for (const path of ['small.md', 'big.md', 'large.md']) results[path] = await measure(path)
  const size = (path) => `${cases[path].text.split('\n').length - 1} lines, ${(statSync(join(root, path)).size / 1024).toFixed(0)} KB`
  const copies = readdirSync(root).filter((f) => !(f in cases) && !f.endsWith('.tmp'))
  const small = results['small.md']
  for (const [path, label] of [['large.md', '2 MB note, 100 changed places'], ['big.md', '5,000-line note, changed at top and end']]) {
    const v = results[path]
    console.log(`${label} (${size(path)}), ${v.merges} merges in ${ROUNDS} rounds${v.missed ? `, ${v.missed} rounds without a merge` : ''}:`)
    console.log(`  merge on the page's thread: ${summary(v.merge)}  goal <= 50 ms; reference 10 lines: ${summary(small.merge)}`)
    console.log(`  longest frame gap, outside write to merged text painted: ${summary(v.gap)}  goal <= 250 ms; reference 10 lines: ${summary(small.gap)}`)
    const p50 = (x) => ms(percentile(x, 50))
    console.log(`    (p50: outside write to the merge's start ${p50(v.toMerge)}, the merge's end to the editor holding the text ${p50(v.toShown)}, ` +
      `to the frame painting it ${p50(v.toPaint)}; 10 lines: ${p50(small.toMerge)}, ${p50(small.toShown)}, ${p50(small.toPaint)})`)
    console.log(`  merged text in the editor to the file on disk: ${summary(v.toDisk)}; usual save (last key to disk) on this note: ${summary(v.usual)}, 10 lines: ${summary(small.usual)}`)
  }
  console.log(`conflict copies made: ${copies.length}${copies.length ? ` (${copies.join(', ')})` : ''}; the machine's load average at the end: ${loadavg()[0].toFixed(1)}`)
} finally {
  await win.quit()
  home.remove()
}
