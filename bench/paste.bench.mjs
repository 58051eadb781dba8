// A huge paste in the real window: Ctrl+V's paste of 40,000 lines (about 2.9 MB), each with a link
// to an existing note and a tag, into a note in split mode with both side panels shown; beside it a
// 7 KB paste of the same lines into another note. Per paste: the text painted in the editor, the
// whole text on disk, the longest gap between two painted frames from the paste until the page has
// settled (the write answered, the index's report taken, the panels and the preview followed), and
// keys typed right after the paste reaching the file. Then reopening each pasted note (another note
// open before), the editor painted with its text, beside a 10-line note. Run under X:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/paste.bench.mjs
// The lines stand one under the other with no blank line between them (one paragraph);
// KORVEL_BENCH_LINES=list makes each a list item. KORVEL_BENCH_TAB=outline|backlinks|props picks
// the right panel's tab (outline by default); KORVEL_BENCH_MODE=source pastes in source mode. KORVEL_BENCH_DETAIL=1 prints the page's own
// performance measures (kvl-*) of 3 ms or more that fell in the paste's run.
// The paste is the page's own paste event carrying the text, as the web view sends it on Ctrl+V:
// the editor's paste handler and everything after it are the page's code paths.
import { readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, writeVaults } from '../tests/e2e/lib/frontend.mjs'

const ms = (v) => (v == null ? 'n/a' : `${v.toFixed(0)} ms`)
const mode = process.env.KORVEL_BENCH_MODE ?? 'split'
const tab = process.env.KORVEL_BENCH_TAB ?? 'outline'
const shape = process.env.KORVEL_BENCH_LINES ?? 'plain'

// Lines of the paste: each links to one of a few notes that exist, and carries a tag.
export function pasteLines(count) {
  const targets = ['Project Plan', 'Reading List', 'Weekly Review']
  const out = []
  for (let i = 0; i < count; i++)
    out.push(`${shape === 'list' ? '- ' : ''}item ${i} about [[${targets[i % 3]}]] with a few more words written here #topic${i % 7}`)
  return out.join('\n') + '\n'
}

const hugePaste = pasteLines(40000)
const smallPaste = pasteLines(100)
const small = Array.from({ length: 10 }, (_, i) => `line ${i + 1} of a short note`).join('\n') + '\n'
const head = '# Pasted\n\n'
const notes = {
  'Project Plan.md': '# Project Plan\n\nsteps\n',
  'Reading List.md': '# Reading List\n\nbooks\n',
  'Weekly Review.md': '# Weekly Review\n\nweeks\n',
  'huge.md': head,
  'seven.md': head,
  'small.md': small,
}
const home = makeHome()
const root = makeVault(notes)
writeVaults(home, [root])
const win = await launch(home)
const onDisk = (path) => readFileSync(join(root, path), 'utf8')

const PAGE = `
  window.__frames = null;
  window.__startFrames = () => {
    const frames = (window.__frames = []);
    const tick = (t) => { if (window.__frames !== frames) return; frames.push(performance.now()); requestAnimationFrame(tick) };
    requestAnimationFrame(tick);
  };
  window.__stopFrames = () => {
    const f = window.__frames ?? [];
    window.__frames = null;
    let max = 0, at = 0;
    for (let i = 1; i < f.length; i++) if (f[i] - f[i - 1] > max) { max = f[i] - f[i - 1]; at = f[i - 1] }
    return { count: f.length, max, at };
  };
  // KORVEL_BENCH_DEBUG=1: the store actions that took over 5 ms, for the trace printed per paste.
  if (window.__KORVEL_TRACE__ === undefined && ${JSON.stringify(!!process.env.KORVEL_BENCH_DEBUG)}) {
    const log = (window.__KORVEL_TRACE__ = []);
    const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    for (const [id, store] of pinia._s) store.$onAction(({ name, after }) => { const t = performance.now(); after(() => { const d = performance.now() - t; if (d > 5) log.push([id + '.' + name, Math.round(t), Math.round(d)]) }) });
  }
  window.__view = () => document.querySelector('.ep-src .cm-content')?.cmTile?.root?.view ?? null;
`

// Pastes text at the end of the open note; resolves once the frame that shows it has been painted.
function paste(text) {
  return win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const text = arguments[0];
     const view = window.__view();
     view.focus();
     view.dispatch({ selection: { anchor: view.state.doc.length } });
     const data = new DataTransfer();
     data.setData('text/plain', text);
     const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
     window.__startFrames();
     const t0 = performance.now();
     performance.mark('paste-start');
     view.contentDOM.dispatchEvent(event);
     const applied = performance.now() - t0;
     requestAnimationFrame(() => setTimeout(() => done({ t0, applied, painted: performance.now() - t0, length: view.state.doc.length }), 0));`,
    text,
  )
}

// Milliseconds from the page's t0 (its performance clock) until the file holds `expected`, or null.
async function untilOnDisk(path, expected, timeout = 240_000) {
  const file = join(root, path)
  const bytes = Buffer.byteLength(expected)
  const until = Date.now() + timeout
  while (Date.now() < until) {
    try {
      if (statSync(file).size === bytes && onDisk(path) === expected) return win.run(`return performance.now()`)
    } catch {
      // replaced at this moment
    }
    await sleep(5)
  }
  return null
}

// Once nothing more follows a paste: no write pending and two quiet seconds of frames.
async function settled() {
  if (process.env.KORVEL_BENCH_DEBUG) console.log('  state', await win.run(`const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    const e = p._s.get('editor'); return JSON.stringify({ saving: e.saving, dirty: e.dirty, err: e.saveError, len: window.__view()?.state.doc.length })`))
  await win.waitFor(
    `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     return !p._s.get('editor').hasPendingWork()`,
    { timeout: 240_000 },
  )
  await sleep(2000)
}

async function openNote(path) {
  const result = await win.call('editor', 'openNote', path)
  if (!result.ok) throw new Error(result.error)
  await win.waitFor(`return !!window.__view() && window.__view().state.doc.length > 0`, { timeout: 30_000 })
  await sleep(500)
}

async function pasteRun(path, text) {
  await openNote(path)
  await win.run(`performance.clearMeasures(); performance.clearMarks('paste-start')`)
  const shown = await paste(text)
  // Keys typed right after the paste, as the user goes on.
  const content = await win.driver.findElement({ css: '.ep-src .cm-content' })
  await content.sendKeys('zq')
  const expected = head + text + 'zq'
  const diskAt = await untilOnDisk(path, expected)
  if (process.env.KORVEL_BENCH_DEBUG) console.log('  disk', diskAt, Date.now())
  await settled()
  const frames = await win.run(`return window.__stopFrames()`)
  if (process.env.KORVEL_BENCH_DEBUG) console.log('  trace', JSON.stringify((await win.run(`return window.__KORVEL_TRACE__.splice(0)`)).map(([n, t, d, z]) => [n, t - Math.round(shown.t0), d, z])))
  if (process.env.KORVEL_BENCH_DETAIL) {
    const steps = await win.run(`return performance.getEntriesByType('measure')
      .filter((m) => m.duration >= 3).map((m) => [m.name, Math.round(m.startTime - arguments[0]), Math.round(m.duration)])`, shown.t0)
    console.log(`  ${path} steps`, steps.map(([name, at, d]) => `${name}@${at}:${d}`).join(' '))
  }
  return {
    painted: shown.painted,
    applied: shown.applied,
    disk: diskAt == null ? null : diskAt - shown.t0,
    gap: frames.max,
    gapAt: frames.at - shown.t0,
    kept: onDisk(path).endsWith('zq'),
  }
}

// Reopening a note with another one open: from the open request to the frame that shows its text.
async function reopen(path) {
  await openNote(path === 'small.md' ? 'seven.md' : 'small.md')
  await sleep(500)
  return win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [path, length] = [arguments[0], arguments[1]];
     let asked = false;
     const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     const editor = pinia._s.get('editor');
     window.__startFrames();
     const t0 = performance.now();
     let painted = null;
     const check = () => {
       const view = window.__view();
       if (!asked && editor.openToken > token && editor.activePath === path && view && view.state.doc.length === length) {
         asked = true;
         requestAnimationFrame(() => setTimeout(() => { painted = performance.now() - t0 }, 0));
       }
       if (painted !== null) return setTimeout(() => done({ painted, gap: window.__stopFrames().max }), 1500);
       if (performance.now() - t0 > 120000) return done({ painted: null, gap: window.__stopFrames().max });
       setTimeout(check, 5);
     };
     const token = editor.openToken;
     editor.openNote(path).catch((e) => done({ error: String(e) }));
     check();`,
    path,
    onDisk(path).length,
  )
}

try {
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.waitForWarmUp()
  // A slow build may hold the page for longer than the driver's usual script time-out.
  await win.driver.manage().setTimeouts({ script: 300_000 })
  await win.run(PAGE)
  await win.patch('ui', { leftVisible: true, leftTab: 'notes', rightVisible: true, rightTab: tab })
  await win.call('editor', 'setMode', mode)
  console.log(`paste of 40,000 ${shape === 'list' ? 'list items' : 'lines'} (${(Buffer.byteLength(hugePaste) / 1024 / 1024).toFixed(2)} MB), ${mode} mode, ` +
    `side panels shown (right: ${tab}); reference: 100 lines (${(Buffer.byteLength(smallPaste) / 1024).toFixed(1)} KB)`)
  const seven = await pasteRun('seven.md', smallPaste)
  const huge = await pasteRun('huge.md', hugePaste)
  const line = (name, r) =>
    `${name}: painted ${ms(r.painted)} (applied ${ms(r.applied)}), on disk ${ms(r.disk)}, longest frame gap ${ms(r.gap)} ` +
    `(at ${ms(r.gapAt)}), keys typed after it kept: ${r.kept}`
  console.log(`  ${line('2.9 MB paste', huge)}  goal: on disk <= 3000 ms, no gap over 1000 ms`)
  console.log(`  ${line('reference 7 KB paste', seven)}`)
  const reopenHuge = await reopen('huge.md')
  const reopenSeven = await reopen('seven.md')
  const reopenSmall = await reopen('small.md')
  console.log(`reopening the 2.9 MB note: painted ${ms(reopenHuge.painted)} (longest frame gap ${ms(reopenHuge.gap)})  goal <= 1500 ms; ` +
    `reference 7 KB note ${ms(reopenSeven.painted)} (gap ${ms(reopenSeven.gap)}), 10-line note ${ms(reopenSmall.painted)} (gap ${ms(reopenSmall.gap)})`)
} finally {
  await win.quit()
  home.remove()
}
