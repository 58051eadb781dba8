// Editing speed in the real window: keystroke to painted editor (split and source modes) in a
// 5,000-line note beside bare CodeMirror 6 on the same note in the same window, and in a 2 MB note
// (40,000 lines) beside bare CodeMirror 6 on that note; typing to the preview showing the new
// text; opening a 1 MB note; last key to the file on disk; and 20 keys typed into the 2 MB note with the window closed at once (Alt+F4 under a
// window manager). Each figure is printed beside its reference from the same run (the same measure on
// a ten-line note or in bare CodeMirror, or the autosave delay). Run under X:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editing.bench.mjs
// KORVEL_BENCH_PARTS (a comma-separated list of split, source, large, preview, open, disk, close)
// runs only those. Below each keystroke figure, the same keys apart: typed away from a write of the
// note, or during one or within a second after it (the backend's answer and the change it reports
// then reach the page), and how many keys waited for the page. KORVEL_BENCH_DETAIL=1 prints every
// key: ms since the first key: figure (the key's own work + its frame), w<ms> when it waited.
// In split mode the preview is scrolled to the note's end, where the keys are typed, so the block
// that changes is one the preview shows. A long note's preview shows the blocks near its view and
// keeps stand-ins of their height for the rest: a preview is taken as wholly painted when, scrolled
// to its end, it shows the note's last line.
import { readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { createRequire } from 'node:module'
import { execFileSync } from 'node:child_process'
import {
  launch,
  makeHome,
  makeVault,
  programWindows,
  sleep,
  startWindowManager,
  writeVaults,
} from '../tests/e2e/lib/frontend.mjs'
import { previewToEnd } from './lib/preview.mjs'
import { bareEditorScript } from './lib/bareEditor.mjs'
import { generateNote } from './lib/notes.mjs'

const require = createRequire(new URL('../tests/package.json', import.meta.url))
const { Key } = require('selenium-webdriver')

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
}
const ms = (v) => `${v.toFixed(1)} ms`
const summary = (v) => `p50 ${ms(percentile(v, 50))}, p95 ${ms(percentile(v, 95))} (n=${v.length})`

// The keys of a run apart by what they met: typed while the page wrote the note or within a second
// after (when the backend's answer to the write and the change it reports reach the page), or typed
// away from any write; and the keys that waited for the page (other work running when they came).
const NEAR_WRITE_MS = 1000
function byWrites(v) {
  if (process.env.KORVEL_BENCH_DETAIL)
    console.log(v.keys.map((k, i) => `${Math.round(v.typed[i].t0 - v.typed[0].t0)}:${Math.round(k)}(${v.typed[i].split?.map(Math.round).join('+')})${v.typed[i].waited >= 20 ? 'w' + Math.round(v.typed[i].waited) : ''}`).join(' '),
      '\n  writes', v.writes.map(([a, b]) => `${Math.round(a - v.typed[0].t0)}-${Math.round(b - v.typed[0].t0)}`).join(' '))
  const near = (i) => v.writes.some(([start, end]) => v.typed[i].t0 >= start && v.typed[i].t0 <= end + NEAR_WRITE_MS)
  const away = v.keys.filter((_, i) => !near(i))
  const close = v.keys.filter((_, i) => near(i))
  const waited = v.typed.map((k) => k.waited).filter((w) => w >= 50)
  return `away from note writes: ${away.length ? summary(away) : 'none'}; during a write or within ${NEAR_WRITE_MS} ms after it: ` +
    `${close.length ? summary(close) : 'none'} (writes: ${v.writes.length}); keys that waited >= 50 ms for the page: ${waited.length}` +
    (waited.length ? ` (longest ${ms(Math.max(...waited))})` : '')
}

const parts = new Set((process.env.KORVEL_BENCH_PARTS ?? 'split,source,large,preview,open,disk,close').split(','))
const big = generateNote(5000)
const huge = generateNote(32000).slice(0, 1024 * 1024)
// 40,000 lines, a little over 2 MB.
const large = generateNote(40000, 11, 2.3)
const small = generateNote(10)

const home = makeHome()
const notes = { 'big.md': big, 'small.md': small, 'huge.md': huge + '\nLAST-LINE-MARKER\n', 'large.md': large }
const root = makeVault(notes)
writeVaults(home, [root])
const win = await launch(home)

// In the page, keystroke to painted editor, measured as the browser counts an input's latency but
// without the idle wait for the display's next refresh: a key sent at a random moment waits 0-17 ms
// for the next frame even when nothing else runs, which would put about one frame into every figure,
// a ten-line note's as well. Per key:
//   t0  the keydown event's timeStamp (so a key queued behind other work counts that wait);
//   t1  the key's work done: the editor view has applied the change (its update, listeners
//       included) and the microtasks queued by then (the page's reactive updates) have run;
//   t2  the first animation frame after t1 begins; t3  that frame's rendering done (a task queued
//       from its requestAnimationFrame callback runs after style, layout and paint of the frame).
// The figure is (t1 - t0) + (t3 - t2): the key's own work plus the frame that paints it. The raw
// t3 - t0, which adds the wait for the frame, is printed beside it. The same hook on the editor
// view's update serves the note editor and bare CodeMirror alike.
// Typed text reaching the preview is found by a MutationObserver.
const INSTRUMENT = `
  const bench = { keys: [], raw: [], pending: [], saves: [], typed: [], lastKey: 0, lastKeyWall: 0, lastChangeWall: 0 };
  window.__bench = bench;
  const eventTime = (event) => {
    const now = performance.now();
    // A timeStamp on another clock than performance.now() is not usable here.
    return event.timeStamp > 0 && event.timeStamp <= now && now - event.timeStamp < 5000 ? event.timeStamp : now;
  };
  window.addEventListener('keydown', (event) => {
    const t0 = eventTime(event);
    bench.lastKey = t0;
    bench.lastKeyWall = Date.now() - (performance.now() - t0);
    bench.pending.push({ n: bench.keys.length, t0 });
    // When the key was typed and how long it waited for the page before its first handler ran.
    bench.typed.push({ t0, waited: performance.now() - t0 });
    bench.keys.push(null);
    bench.raw.push(null);
  }, true);
  // Note writes: when the editor began writing and when the write ended (wall clock), from the
  // editor store's "saving" flag (the page's bridge object cannot be wrapped).
  const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
  const editor = pinia._s.get('editor');
  let writing = null;
  editor.$subscribe(() => {
    if (editor.saving && !writing) {
      writing = { start: Date.now(), end: null, startAt: performance.now(), endAt: null };
      bench.saves.push(writing);
    } else if (!editor.saving && writing) {
      writing.end = Date.now();
      writing.endAt = performance.now();
      writing = null;
    }
  }, { flush: 'sync' });
  const changed = () => {
    bench.lastChangeWall = Date.now();
    const keys = bench.pending.splice(0);
    if (keys.length === 0) return;
    let t1 = null;
    queueMicrotask(() => {
      t1 = performance.now();
    });
    // The frame is asked for here, before the page's reactions to the change (which run as
    // microtasks) ask for theirs: work they put off until after the paint (a preview render) is
    // queued behind this frame's closing task, so it is not counted as part of the paint.
    requestAnimationFrame(() => {
      const t2 = performance.now();
      setTimeout(() => {
        const t3 = performance.now();
        for (const { n, t0 } of keys) {
          if (bench.keys[n] !== null) continue;
          bench.keys[n] = t1 - t0 + (t3 - t2);
          bench.typed[n].split = [t1 - t0, t3 - t2];
          bench.raw[n] = t3 - t0;
        }
      }, 0);
    });
  };
  // Hooks an editor view (once): after each of its updates that changed the document.
  bench.watch = (view) => {
    if (!view || view.__benchWatched) return;
    view.__benchWatched = true;
    const update = view.update.bind(view);
    view.update = (transactions) => {
      update(transactions);
      if (transactions.some((tr) => tr.docChanged)) changed();
    };
  };`

// The note editor's view (or the bare reference's, by its host).
const WATCH_EDITOR = `window.__bench.watch(document.querySelector(arguments[0] + ' .cm-content')?.cmTile?.root?.view)`

async function openNote(path) {
  await win.run(`performance.clearMeasures('kvl-preview-render')`)
  const result = await win.call('editor', 'openNote', path)
  if (!result.ok) throw new Error(result.error)
  await win.waitFor(`return !!document.querySelector('.cm-editor')`)
  await sleep(300)
  await previewToEnd(win)
}

async function typeKeys(text, gap = 40, host = '.ep-src') {
  const content = await win.driver.findElement({ css: `${host} .cm-content` })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  await sleep(200)
  await win.run(WATCH_EDITOR, host)
  await win.run(INSTRUMENT_RESET)
  let actions = win.driver.actions()
  for (const ch of text) actions = actions.sendKeys(ch).pause(gap)
  await actions.perform()
  await win.waitFor(`return window.__bench.keys.length >= ${text.length} && window.__bench.keys.every((v) => v !== null)`)
  return win.run(`const b = window.__bench;
    return { keys: b.keys, raw: b.raw, typed: b.typed, writes: b.saves.map((w) => [w.startAt, w.endAt ?? performance.now()]) }`)
}
const INSTRUMENT_RESET = `Object.assign(window.__bench, { keys: [], raw: [], pending: [], typed: [], saves: [] })`

// Keys per figure: a 95th percentile of 400 keys rests on its 20 slowest. The web view draws a frame
// late about every 1.6 s in either editor; with 200 keys (10 slowest) the figure of the same build
// moved by several milliseconds from run to run as one editor or the other met a few more of them.
const KEYS = 400
// Words, as a person types them, rather than one word that grows until it fills the line.
const typedText = (count) => 'abcdefghi '.repeat(Math.ceil(count / 10)).slice(0, count)

async function keystrokes(path, mode, count = KEYS) {
  await win.call('editor', 'setMode', mode)
  await openNote(path)
  await win.run(`performance.clearMeasures()`)
  const values = await typeKeys(typedText(count))
  await win.call('editor', 'flush')
  if (process.env.KORVEL_BENCH_DETAIL) {
    const steps = await win.run(`return performance.getEntriesByType('measure')
      .filter((m) => m.name.startsWith('kvl-') && m.duration >= 3)
      .map((m) => [m.name.slice(4), Math.round(m.startTime - arguments[0]), Math.round(m.duration)])`, values.typed[0].t0)
    console.log('  steps', steps.map(([name, at, d]) => `${name}@${at}:${d}`).join(' '))
  }
  return values
}

// The note as the note editor left it (written at the end of its keystrokes). The reference types
// into the same text: the keys of earlier rounds are on its last line, and typing at the end of a
// line that holds text takes another path than typing into an empty one, in either editor.
const noteOnDisk = (path) => readFileSync(join(root, path), 'utf8')

// Bare CodeMirror 6 on `text`, mounted in the place the note editor takes in `mode` (with no note
// open meanwhile, so the application is idle) and typed into as the note editor is.
let bareScript = null
async function bareKeystrokes(text, mode, count = KEYS) {
  await win.call('editor', 'setMode', mode)
  await win.call('editor', 'reset')
  await win.waitFor(`return !document.querySelector('.ep-src .cm-editor') && !!document.querySelector('.ep-src')`)
  bareScript ??= await bareEditorScript()
  if (!(await win.run('return !!window.__bareEditor'))) {
    // The reference is CodeMirror as this web view runs it. The page gives itself idle callbacks
    // where the web view has none, and CodeMirror picks how it schedules its background parse
    // when it loads: those are hidden while its bundle loads, then put back.
    await win.run(
      `const own = window.requestIdleCallback;
       if (own && !String(own).includes('[native code]')) {
         window.__pageIdle = [own, window.cancelIdleCallback];
         delete window.requestIdleCallback;
         delete window.cancelIdleCallback;
       }`,
    )
    try {
      await win.run(bareScript)
    } finally {
      await win.run(
        `if (window.__pageIdle) [window.requestIdleCallback, window.cancelIdleCallback] = window.__pageIdle;
         delete window.__pageIdle`,
      )
    }
  }
  await win.run(
    `const place = document.querySelector('.ep-src').getBoundingClientRect();
     const host = document.createElement('div');
     host.id = 'bare-host';
     // The note editor's global look (gutter, selection) applies to any editor in a "se-host".
     host.className = 'se-host';
     Object.assign(host.style, { position: 'fixed', left: place.left + 'px', top: place.top + 'px',
       width: place.width + 'px', height: place.height + 'px', zIndex: 1000, background: 'var(--background-primary)' });
     document.body.append(host);
     window.__bareView = window.__bareEditor.mount(host, arguments[0]);`,
    text,
  )
  await sleep(300)
  try {
    return await typeKeys(typedText(count), 40, '#bare-host')
  } finally {
    await win.run(`window.__bareView.destroy(); document.getElementById('bare-host').remove()`)
  }
}

// The note editor, bare CodeMirror on the same text and the ten-line note, taken in turns (a share
// of the keys each round) so that a slow spell of the machine falls on all three alike.
const ROUNDS = 4
async function pairedKeystrokes(path, mode) {
  const runs = { korvel: [], bare: [], smallNote: [] }
  for (let round = 0; round < ROUNDS; round++) {
    runs.korvel.push(await keystrokes(path, mode, KEYS / ROUNDS))
    runs.bare.push(await bareKeystrokes(noteOnDisk(path), mode, KEYS / ROUNDS))
    runs.smallNote.push(await keystrokes('small.md', mode, KEYS / ROUNDS))
  }
  const pooled = (list) => ({
    keys: list.flatMap((v) => v.keys),
    raw: list.flatMap((v) => v.raw),
    typed: list.flatMap((v) => v.typed),
    writes: list.flatMap((v) => v.writes),
  })
  return { korvel: pooled(runs.korvel), bare: pooled(runs.bare), smallNote: pooled(runs.smallNote) }
}

// Time from the last key of a burst to the preview showing the burst's text.
async function previewAfterTyping(path, rounds = 8) {
  await win.call('editor', 'setMode', 'split')
  await openNote(path)
  if (!(await win.run(`return !!document.querySelector('.md-preview')`))) return null
  const values = []
  for (let r = 0; r < rounds; r++) {
    const token = `zq${r}x${'y'.repeat(4)}`
    await win.run(`
      window.__seen = null;
      const token = arguments[0];
      const preview = document.querySelector('.md-preview');
      const observer = new MutationObserver(() => {
        if (window.__seen === null && preview.textContent.includes(token)) {
          window.__seen = performance.now();
          observer.disconnect();
        }
      });
      observer.observe(preview, { childList: true, subtree: true, characterData: true });`, token)
    await typeKeys(' ' + token, 30)
    const gap = await win.waitFor(`return window.__seen !== null ? window.__seen - window.__bench.lastKey : null`, {
      timeout: 10_000,
    })
    values.push(gap)
    await sleep(300)
  }
  await win.call('editor', 'flush')
  return values
}

// Opening a note: the editor's first painted frame, and the preview showing the note's last line.
// The backend's read of a note and its reply reaching the page, alone.
async function readTime(path) {
  return win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const t0 = performance.now();
     window.__KORVEL__.invoke('read_text_file', { path: arguments[0] }).then(() => done(performance.now() - t0), () => done(null));`,
    path,
  )
}

async function opening(path, marker, mode = 'split') {
  await win.call('editor', 'setMode', mode)
  await win.call('editor', 'reset')
  await win.waitFor(`return !document.querySelector('.cm-editor')`)
  await sleep(300)
  return win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [path, marker] = [arguments[0], arguments[1]];
     const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     const t0 = performance.now();
     performance.mark('open-start');
     const out = { editor: null, preview: null };
     const afterPaint = (fn) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = fn; c.port2.postMessage(0) });
     const check = () => {
       if (out.editor === null && document.querySelector('.cm-editor .cm-line')) {
         afterPaint(() => { performance.measure('open-editor', 'open-start'); out.editor = performance.now() - t0 });
       }
       const preview = document.querySelector('.md-preview');
       if (preview && out.preview === null) preview.scrollTop = preview.scrollHeight;
       if (out.preview === null && preview && preview.textContent.includes(marker)) {
         afterPaint(() => { performance.measure('open-preview', 'open-start'); out.preview = performance.now() - t0 });
       }
       const hasPreview = !!document.querySelector('.md-preview') || performance.now() - t0 > 5000;
       if (out.editor !== null && (out.preview !== null || !hasPreview)) return done(out);
       if (performance.now() - t0 > 20000) return done(out);
       setTimeout(check, 5);
     };
     pinia._s.get('editor').openNote(path).then(check, (e) => done({ error: String(e) }));`,
    path,
    marker,
  )
}

// Keystroke to file on disk: the last key's wall-clock time against the file's change seen from
// here (by its stat stamp, see below); beside it, when the page started the write and when the
// backend answered, from the last key, and when the write started from the last change of the text (the autosave delay itself).
async function keyToDisk(path, mode, rounds = 6) {
  await win.call('editor', 'setMode', mode)
  await openNote(path)
  const values = { disk: [], issued: [], answered: [], afterChange: [] }
  for (let r = 0; r < rounds; r++) {
    const file = join(root, path)
    const before = readFileSync(file, 'utf8')
    await win.run(`window.__bench.saves = []`)
    await typeKeys(`k${r}`, 30)
    const [lastKey, lastChange] = await win.run(`return [window.__bench.lastKeyWall, window.__bench.lastChangeWall]`)
    const until = Date.now() + 5000
    let seenAt = null
    // The file's stat stamp is looked at every millisecond (a write renames a new file into place,
    // so the stamp changes at the moment the new text is there); reading the whole note each time
    // would put that read's time into the figure. A changed stamp is confirmed by the content.
    const stamp = (st) => `${st.ino}:${st.size}:${st.mtimeNs}:${st.ctimeNs}`
    let known = stamp(statSync(file, { bigint: true }))
    while (Date.now() < until) {
      const at = Date.now()
      const now = stamp(statSync(file, { bigint: true }))
      if (now !== known) {
        known = now
        if (readFileSync(file, 'utf8') !== before) {
          seenAt = at
          break
        }
      }
      await sleep(1)
    }
    values.disk.push(seenAt === null ? Infinity : seenAt - lastKey)
    await sleep(200)
    const save = (await win.run(`return window.__bench.saves`)).find((row) => row.start >= lastKey)
    values.issued.push(save ? save.start - lastKey : Infinity)
    values.afterChange.push(save ? save.start - lastChange : Infinity)
    values.answered.push(save?.end ? save.end - lastKey : Infinity)
  }
  return values
}

try {
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.waitForWarmUp()
  await win.run(INSTRUMENT)
  const mb = (name) => `${(statSync(join(root, name)).size / 1024 / 1024).toFixed(2)} MB`
  console.log(`note: ${big.split('\n').length - 1} lines, ${(Buffer.byteLength(big) / 1024).toFixed(0)} KB; ` +
    `note to open ${mb('huge.md')}; large note ${large.split('\n').length - 1} lines, ${mb('large.md')}`)

  const both = (v) => `${summary(v.keys)} [with the wait for the frame: ${summary(v.raw)}]`
  const ratio = (a, b) => `${(percentile(a.keys, 95) / percentile(b.keys, 95)).toFixed(2)}x`
  for (const mode of ['split', 'source']) {
    if (!parts.has(mode)) continue
    const { korvel, bare, smallNote } = await pairedKeystrokes('big.md', mode)
    console.log(`keystroke to painted editor, ${mode}, 5,000 lines: ${both(korvel)}; ` +
      `reference bare CodeMirror 6, same note and place: ${both(bare)}; p95 ratio ${ratio(korvel, bare)} ` +
      `(goal <= 1.2x); reference 10 lines: ${both(smallNote)}`)
    console.log(`  the same keys, ${mode}, 5,000 lines: ${byWrites(korvel)}; bare CodeMirror 6: ${byWrites(bare)}`)
  }
  // Bare CodeMirror on the same 2 MB note shows what CodeMirror's own edit (its incremental parse of
  // the note's Markdown above all) costs there.
  if (parts.has('large')) {
    for (const mode of ['split', 'source']) {
      const { korvel, bare, smallNote } = await pairedKeystrokes('large.md', mode)
      console.log(`keystroke to painted editor, ${mode}, 2 MB note (40,000 lines): ${both(korvel)}  goal p95 <= 33 ms; ` +
        `reference bare CodeMirror 6, same note and place: ${both(bare)}; p95 ratio ${ratio(korvel, bare)}; ` +
        `reference 10 lines: ${both(smallNote)}`)
      console.log(`  the same keys, ${mode}, 2 MB note: ${byWrites(korvel)}; bare CodeMirror 6: ${byWrites(bare)}`)
    }
  }

  if (parts.has('preview')) {
    const previewBig = await previewAfterTyping('big.md')
    const previewSmall = await previewAfterTyping('small.md')
    if (previewBig === null) console.log('preview after the last key: no preview in this build')
    else
      console.log(`preview shows the typed text after the last key, 5,000 lines: ${summary(previewBig)}  goal <= 150 ms; ` +
        `reference 10 lines: ${summary(previewSmall)}`)
  }

  if (parts.has('open')) {
    const fmt = (v) => (v == null ? 'n/a' : ms(v))
    const sourceHuge = await opening('huge.md', 'LAST-LINE-MARKER', 'source')
    const sourceSmallOpen = await opening('small.md', '', 'source')
    const readHuge = await readTime('huge.md')
    const readSmall = await readTime('small.md')
    console.log(`open 1 MB note, source mode: editor painted ${fmt(sourceHuge.editor)} (goal <= 1000 ms; of it the read ` +
      `and its reply alone ${fmt(readHuge)}); reference 10 lines: ${fmt(sourceSmallOpen.editor)} (read ${fmt(readSmall)})`)
    const openHuge = await opening('huge.md', 'LAST-LINE-MARKER')
    const openSmall = await opening('small.md', small.trim().split('\n').at(-1).slice(0, 20))
    console.log(`open 1 MB note, split mode: editor painted ${fmt(openHuge.editor)} (goal <= 1000 ms), preview ${fmt(openHuge.preview)} ` +
      `(goal <= 2000 ms); reference 10 lines: editor ${fmt(openSmall.editor)}, preview ${fmt(openSmall.preview)}`)
  }

  for (const mode of parts.has('disk') ? ['source', 'split'] : []) {
    const diskBig = await keyToDisk('big.md', mode)
    const diskSmall = await keyToDisk('small.md', mode)
    const p50 = (v) => ms(percentile(v, 50))
    const steps = (v) =>
      `write started ${p50(v.issued)} (${p50(v.afterChange)} after the last change), answered ${p50(v.answered)} (p50)`
    console.log(`last key to file on disk, ${mode}, 5,000 lines: ${summary(diskBig.disk)} [${steps(diskBig)}]  ` +
      `goal <= 450 ms (400 ms autosave + 50); reference 10 lines: ${summary(diskSmall.disk)} [${steps(diskSmall)}]`)
    const diskLarge = await keyToDisk('large.md', mode, 4)
    console.log(`last key to file on disk, ${mode}, 2 MB note: ${summary(diskLarge.disk)} [${steps(diskLarge)}]  ` +
      `goal <= 500 ms (400 ms autosave + 100); reference 10 lines: the line above`)
  }
} finally {
  await win.quit()
  home.remove()
}

// 20 keys typed into the 2 MB note as a person types them (through the X server), then Alt+F4 at
// once: how many of them the file holds once the program has ended. Each try starts the program
// afresh under a window manager, whose close key it is.
async function typedThenClosed(path, mode, tries = 3) {
  const typed = 'qwertyuiopasdfghjklz'
  const counts = []
  const wm = await startWindowManager()
  try {
    for (let t = 0; t < tries; t++) {
      const home = makeHome()
      const root = makeVault({ [path]: notes[path] })
      writeVaults(home, [root])
      const w = await launch(home)
      try {
        await w.click('.vp-row')
        await w.waitFor(`return !!document.querySelector('.ws')`)
        await w.waitForWarmUp()
        await w.call('editor', 'setMode', mode)
        const opened = await w.call('editor', 'openNote', path)
        if (!opened.ok) throw new Error(opened.error)
        await w.waitFor(`return !!document.querySelector('.ep-src .cm-content')`)
        await sleep(500)
        await (await w.driver.findElement({ css: '.ep-src .cm-content' })).click()
        // Every key through the X server, where the shell counts the keys a close waits for.
        const [id] = programWindows(w)
        execFileSync('xdotool', ['windowactivate', '--sync', id])
        execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+End'])
        await w.waitFor(`const view = document.querySelector('.ep-src .cm-content').cmTile.root.view;
          return view.state.selection.main.head === view.state.doc.length`, { timeout: 30_000 })
        execFileSync('xdotool', ['type', '--delay', '30', typed])
        execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'])
        const until = Date.now() + 30_000
        while (w.pid && Date.now() < until) await sleep(100)
        const text = readFileSync(join(root, path), 'utf8')
        const tail = text.startsWith(notes[path]) ? text.slice(notes[path].length) : ''
        let n = 0
        while (n < typed.length && tail[n] === typed[n]) n++
        counts.push(w.pid ? NaN : n)
      } finally {
        await w.quit().catch(() => {})
        home.remove()
      }
    }
  } finally {
    wm.kill()
  }
  return counts
}

if (parts.has('close')) {
  for (const mode of ['split', 'source']) {
    const counts = await typedThenClosed('large.md', mode)
    const small = await typedThenClosed('small.md', mode, 1)
    console.log(`20 keys typed into the 2 MB note, then Alt+F4 at once, ${mode}: on disk ${counts.join(', ')} of 20 ` +
      `(goal 20 each; NaN: the window did not close); reference 10 lines: ${small.join(', ')} of 20`)
  }
}
