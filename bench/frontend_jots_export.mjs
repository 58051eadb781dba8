// Benchmarks of the jots tab, the jot editor and the HTML export in the real program window,
// timed inside the page with performance.now(); each figure is printed beside its reference from
// the same run.
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/frontend_jots_export.mjs
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { cpus, loadavg } from 'node:os'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, tempDir, writeVaults } from '../tests/e2e/lib/frontend.mjs'

const PINIA = `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
)
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const ms = (x) => x.toFixed(1) + ' ms'

// A 5,000-line note with 50 distinct images, headings, lists, code, links and tags.
function bigNote() {
  const lines = []
  for (let i = 0; i < 5000; i++) {
    if (i % 100 === 0) lines.push(`## Section ${i / 100}`)
    else if (i % 100 === 50) lines.push(`![img ${i}](assets/img${(i - 50) / 100}.png)`)
    else if (i % 7 === 0) lines.push(`- item ${i} with [[Note ${i % 40}]] and #tag${i % 13} ==mark==`)
    else if (i % 11 === 0) lines.push('    code line ' + i)
    else lines.push(`Line ${i}: some **bold** text, \`code\` and a [link](https://example.com/${i}).`)
  }
  lines.push('END-OF-NOTE')
  return lines.join('\n')
}

function buildVault() {
  const files = {}
  for (let i = 0; i < 9000; i++) files[`notes/n${Math.floor(i / 500)}/Note ${i}.md`] = `# Note ${i}\n\ntext #t${i % 50}\n`
  for (let i = 0; i < 1000; i++) files[`daily/小计-2025${String((i % 12) + 1).padStart(2, '0')}${String((i % 28) + 1).padStart(2, '0')}-${String(1000 + i).slice(-4)}.md`] = `jot ${i} #idea\n`
  files['big.md'] = bigNote()
  files['bigjot.md'] = Array.from({ length: 5000 }, (_, i) => `jot line ${i}`).join('\n')
  files['small.md'] = 'short'
  const root = makeVault(files, tempDir('kvl-bench-'))
  mkdirSync(join(root, 'assets'), { recursive: true })
  for (let i = 0; i < 50; i++) writeFileSync(join(root, 'assets', `img${i}.png`), PNG)
  return root
}

// Resolves after the frame that shows the current DOM: two animation frames, then a task.
const AFTER_PAINT = `const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));`

async function main() {
  const home = makeHome()
  const vault = buildVault()
  writeVaults(home, [vault])
  const win = await launch(home)
  await win.driver.manage().setTimeouts({ script: 120_000 })
  await win.click('.vp-row')
  await win.waitFor(`${PINIA} return pinia.state.value.notesIndex.notes.length >= 10003`, { timeout: 120_000 })
  await win.waitForWarmUp()

  // Jots tab: first paint from the ribbon click, then the repaint after a vault change. The panel
  // shows only the lines in and near its visible band, so the paint is awaited once the newest jot's
  // row is in the page. The old tab's 80 ms fade out must end before the new tab enters: `leave` is
  // when it begins, `mount` when the old tab is gone and the new one mounted.
  const NEWEST = `const notes = pinia._s.get('notesIndex').notes.filter((n) => n.path.startsWith('daily/'));
    const newest = notes.reduce((a, b) => (b.mtime > a.mtime ? b : a)).path;
    const oldest = notes.reduce((a, b) => (b.mtime <= a.mtime ? b : a)).path;`
  // the file explorer has finished entering, so its next opacity transition is its leave
  const settled = async () => {
    await win.waitFor(`return !!document.querySelector('[data-kvl-place="left-notes"]') && !document.querySelector('.kvl-pane-enter-active, .kvl-pane-leave-active')`)
    await sleep(300)
  }
  // Click on a ribbon tab to the frame that shows it, with when the old tab's fade out begins and
  // when it is gone and the new tab mounted (one task). `shown` is a page expression that is true once
  // the new tab's content is in the page.
  const switchTab = (ribbon, shown) =>
    win.driver.executeAsyncScript(`${PINIA} ${AFTER_PAINT} ${NEWEST} const done = arguments[0];
        const body = document.querySelector('.ws-panel-body');
        let left = -1;
        let mounted = -1;
        const t0 = performance.now();
        const watch = new MutationObserver(() => {
          const old = body.querySelector('[data-kvl-place="left-notes"]');
          if (left < 0 && old?.classList.contains('kvl-pane-leave-to')) left = performance.now() - t0;
          if (mounted < 0 && !old) mounted = performance.now() - t0;
        });
        watch.observe(body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
        document.querySelector('[data-ribbon="${ribbon}"]').click();
        (async () => {
          while (!(${shown})) await new Promise((r) => requestAnimationFrame(r));
          await painted();
          watch.disconnect();
          done([performance.now() - t0, left, mounted]);
        })()`)
  // A change of one jot's mtime to the next painted frame; with `check`, -1 unless the changed jot
  // is then the first row of the jots list.
  const repaintAfterChange = (mtimeOffset, check) =>
    win.driver.executeAsyncScript(`${PINIA} ${AFTER_PAINT} const done = arguments[0];
        const notes = pinia._s.get('notesIndex');
        const jot = notes.notes.find((n) => n.path.startsWith('daily/'));
        const t0 = performance.now();
        notes.applyVaultChanged({ updated: [{ ...jot, mtime: Math.floor(Date.now() / 1000) + ${mtimeOffset} }], removed: [] });
        painted().then(() => done(${check} && document.querySelector('.jp-row').dataset.path !== jot.path ? -1 : performance.now() - t0))`)
  // Runs a tab switch seven times from the notes tab, with `after` between runs.
  const sevenSwitches = async (ribbon, shown, after = async () => {}) => {
    const runs = { total: [], leave: [], mount: [] }
    for (let run = 0; run < 7; run++) {
      await win.click('[data-ribbon="notes"]')
      await settled()
      const [total, gone, mounted] = await switchTab(ribbon, shown)
      runs.total.push(total)
      runs.leave.push(gone)
      runs.mount.push(mounted)
      await after(run)
    }
    return runs
  }

  const repaint = []
  const jots = await sevenSwitches('jots', `document.querySelector('[data-kvl-place="left-jots"] .jp-row')?.dataset.path === newest`, async (run) => {
    await sleep(300)
    repaint.push(await repaintAfterChange(run, true))
  })
  // Every jot is reachable: scrolled to the end, the list shows the oldest one last.
  const lastShown = await win.driver.executeAsyncScript(`${PINIA} ${AFTER_PAINT} ${NEWEST} const done = arguments[0];
    const list = document.querySelector('.jp-list');
    list.scrollTop = list.scrollHeight;
    painted().then(() => { const rows = document.querySelectorAll('.jp-row'); done(rows[rows.length - 1].dataset.path === oldest); })`)
  if (!lastShown) throw new Error('the jots list does not reach its oldest jot')

  // Reference: the same click to paint on the tags tab, a list that is not built from the jot rule,
  // and the same change of the note list while the tags tab is shown.
  const tags = await sevenSwitches('tags', `document.querySelector('[data-kvl-place="left-tags"]')`)
  const repaintRef = []
  for (let run = 0; run < 7; run++) {
    await sleep(300)
    repaintRef.push(await repaintAfterChange(100 + run, false))
  }

  // Typing in a 5,000-line jot against typing in a one-line jot, and against a bare text area of the
  // page holding the same 5,000 lines (no store, no component: what the web engine's own editing of
  // that much text costs). Real key presses through the driver, the caret mid-text; each figure runs
  // from the keydown event's timeStamp to the end of the next frame (the task after its animation
  // frame callback), and the next key is sent only once it is measured.
  async function typing(path, bare = false, at = 0.5) {
    await win.call('editor', 'openNote', path)
    await win.patch('ui', { view: 'jot' })
    await win.waitFor(`return document.querySelector('.je-area')?.value.length > 0`)
    await win.run(`const area = document.querySelector('.je-area');
      document.querySelector('#bench-bare')?.remove();
      let el = area;
      if (arguments[0]) {
        el = document.createElement('textarea');
        el.id = 'bench-bare';
        el.spellcheck = false;
        const r = area.getBoundingClientRect();
        const cs = getComputedStyle(area);
        el.style.cssText = 'position: fixed; z-index: 10000; border: none; outline: none; resize: none;' +
          'left: ' + r.left + 'px; top: ' + r.top + 'px; width: ' + r.width + 'px; height: ' + r.height + 'px;' +
          'padding: ' + cs.padding + '; font-family: ' + cs.fontFamily + '; font-size: ' + cs.fontSize + '; line-height: ' + cs.lineHeight + ';' +
          'background: ' + cs.backgroundColor + '; color: ' + cs.color;
        el.value = area.value;
        document.body.appendChild(el);
      }
      el.focus();
      el.selectionStart = el.selectionEnd = Math.floor(el.value.length * arguments[1]);
      window.__benchKeys = [];
      el.addEventListener('keydown', (e) => {
        const ts = e.timeStamp;
        requestAnimationFrame(() => setTimeout(() => window.__benchKeys.push(performance.now() - ts), 0));
      });`, bare, at)
    await sleep(300)
    const el = await win.driver.findElement({ css: bare ? '#bench-bare' : '.je-area' })
    for (let i = 0; i < 40; i++) {
      await el.sendKeys('x')
      await win.waitFor(`return window.__benchKeys.length > ${i}`)
      await sleep(30)
    }
    const times = await win.run(`document.querySelector('#bench-bare')?.remove(); return window.__benchKeys`)
    // let the last keystroke's autosave land before the next note opens
    await sleep(600)
    return times
  }
  const bigTyping = await typing('bigjot.md')
  const bareTyping = await typing('bigjot.md', true)
  const endTyping = await typing('bigjot.md', false, 1)
  const smallTyping = await typing('small.md')

  // HTML export from the save dialog's answer to the file written, against opening and
  // rendering the same note once.
  await win.patch('ui', { view: 'editor' })
  await win.call('editor', 'setMode', 'split')
  const opens = []
  for (let run = 0; run < 5; run++) {
    await win.call('editor', 'openNote', 'small.md')
    await sleep(300)
    opens.push(
      await win.driver.executeAsyncScript(`${PINIA} ${AFTER_PAINT} const done = arguments[0];
        const t0 = performance.now();
        pinia._s.get('editor').openNote('big.md').then(async () => {
          // A long note's preview shows the blocks near its view: its end is looked for at its end.
          const preview = () => { const p = document.querySelector('.md-preview'); if (p) p.scrollTop = p.scrollHeight; return p };
          while (!preview()?.textContent.includes('END-OF-NOTE')) await new Promise((r) => requestAnimationFrame(r));
          await painted();
          done(performance.now() - t0);
        })`),
    )
  }
  const out = tempDir('kvl-bench-out-')
  // The native dialog is answered through the X server; the time runs from the Enter that answers
  // it to the complete file on disk (polled every 2 ms).
  const exports = []
  for (let run = 0; run < 5; run++) {
    const target = join(out, `big${run}.html`)
    await win.answerFileDialog(async () => {
      await win.click('.ep-more')
      await win.waitFor(`return !!document.querySelector('.dm-menu .dm-item')`)
      await win.run(`[...document.querySelectorAll('.dm-menu .dm-item')].find((b) => b.textContent.includes('HTML')).click()`)
    }, target)
    const t0 = performance.now()
    while (!(existsSync(target) && readFileSync(target, 'utf8').endsWith('</html>'))) await sleep(2)
    exports.push(performance.now() - t0)
    const html = readFileSync(target, 'utf8')
    if ((html.match(/src="data:image\/png;base64,/g) ?? []).length !== 50) throw new Error('images not inlined')
  }
  await win.quit()

  const openRef = median(opens)
  const exportTime = median(exports)
  console.log('jots tab, 1,000 jots among 10,003 notes (median of 7)')
  console.log(`  first paint from the ribbon click   ${ms(median(jots.total))}   goal 100 ms; reference: tags tab ${ms(median(tags.total))}`)
  console.log(`    old tab starts fading out at      ${ms(median(jots.leave))}   reference: tags tab ${ms(median(tags.leave))}`)
  console.log(`    old tab gone, new one mounted at  ${ms(median(jots.mount))}   reference: tags tab ${ms(median(tags.mount))}`)
  console.log(`  repaint after a vault change        ${ms(median(repaint))}   goal 100 ms; reference: the same change on the tags tab ${ms(median(repaintRef))}`)
  console.log('typing, keydown to the end of the next frame (median of 40 real key presses, caret mid-text)')
  console.log(`  5,000-line jot                      ${ms(median(bigTyping))}   goal one frame (16.7 ms); reference: one-line jot ${ms(median(smallTyping))}`)
  console.log(`    bare text area, the same lines    ${ms(median(bareTyping))}   (the web engine's own editing, no store or component)`)
  console.log(`    5,000-line jot, caret at the end  ${ms(median(endTyping))}`)
  console.log('HTML export of a 5,000-line note with 50 images (median of 5)')
  console.log(`  dialog answer to file written       ${ms(exportTime)}   reference: open and render once ${ms(openRef)}; ratio ${(exportTime / openRef).toFixed(2)} (goal <= 3)`)
  console.log(`  (load average while running: ${loadavg().map((x) => x.toFixed(1)).join(' ')} on ${cpus().length} cores)`)
  process.exit(0)
}

main().catch((error) => {
  console.error(error)
  process.exit(1)
})
