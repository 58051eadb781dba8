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

  // Jots tab: first paint from the ribbon click, then the repaint after a vault change.
  const firstPaint = []
  const repaint = []
  for (let run = 0; run < 7; run++) {
    await win.click('[data-ribbon="notes"]')
    await sleep(300)
    firstPaint.push(
      await win.driver.executeAsyncScript(`${AFTER_PAINT} const done = arguments[0];
        const t0 = performance.now();
        document.querySelector('[data-ribbon="jots"]').click();
        (async () => {
          while (document.querySelectorAll('.jp-row').length !== 1000) await new Promise((r) => requestAnimationFrame(r));
          await painted();
          done(performance.now() - t0);
        })()`),
    )
    await sleep(300)
    repaint.push(
      await win.driver.executeAsyncScript(`${PINIA} ${AFTER_PAINT} const done = arguments[0];
        const notes = pinia._s.get('notesIndex');
        const jot = notes.notes.find((n) => n.path.startsWith('daily/'));
        const t0 = performance.now();
        notes.applyVaultChanged({ updated: [{ ...jot, mtime: Math.floor(Date.now() / 1000) + ${run} }], removed: [] });
        painted().then(() => done(document.querySelector('.jp-row').dataset.path === jot.path ? performance.now() - t0 : -1))`),
    )
  }
  // Reference: the same click to paint on the tags tab, a list that is not built from the jot rule.
  const reference = []
  for (let run = 0; run < 7; run++) {
    await win.click('[data-ribbon="notes"]')
    await sleep(300)
    reference.push(
      await win.driver.executeAsyncScript(`${AFTER_PAINT} const done = arguments[0];
        const t0 = performance.now();
        document.querySelector('[data-ribbon="tags"]').click();
        (async () => {
          while (!document.querySelector('[data-kvl-place="left-tags"]')) await new Promise((r) => requestAnimationFrame(r));
          await painted();
          done(performance.now() - t0);
        })()`),
    )
  }

  // Reference for the repaint: the same change of the note list while the tags tab is shown.
  const repaintRef = []
  for (let run = 0; run < 7; run++) {
    await sleep(300)
    repaintRef.push(
      await win.driver.executeAsyncScript(`${PINIA} ${AFTER_PAINT} const done = arguments[0];
        const notes = pinia._s.get('notesIndex');
        const jot = notes.notes.find((n) => n.path.startsWith('daily/'));
        const t0 = performance.now();
        notes.applyVaultChanged({ updated: [{ ...jot, mtime: Math.floor(Date.now() / 1000) + 100 + ${run} }], removed: [] });
        painted().then(() => done(performance.now() - t0))`),
    )
  }

  // Typing in a 5,000-line jot against typing in a one-line jot.
  async function typing(path) {
    await win.call('editor', 'openNote', path)
    await win.patch('ui', { view: 'jot' })
    await win.waitFor(`return document.querySelector('.je-area')?.value.length > 0`)
    return win.driver.executeAsyncScript(`${AFTER_PAINT} const done = arguments[0];
      const el = document.querySelector('.je-area');
      el.focus();
      el.selectionStart = el.selectionEnd = Math.floor(el.value.length / 2);
      const times = [];
      (async () => {
        for (let i = 0; i < 40; i++) {
          const t0 = performance.now();
          el.setRangeText('x', el.selectionStart, el.selectionEnd, 'end');
          el.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: 'x' }));
          await painted();
          times.push(performance.now() - t0);
        }
        done(times);
      })()`)
  }
  const bigTyping = await typing('bigjot.md')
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
          while (!document.querySelector('.md-preview')?.textContent.includes('END-OF-NOTE')) await new Promise((r) => requestAnimationFrame(r));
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
  console.log(`  first paint from the ribbon click   ${ms(median(firstPaint))}   goal 100 ms; reference: tags tab ${ms(median(reference))}`)
  console.log(`  repaint after a vault change        ${ms(median(repaint))}   goal 100 ms; reference: the same change on the tags tab ${ms(median(repaintRef))}`)
  console.log('typing, keystroke to paint (median of 40)')
  console.log(`  5,000-line jot                      ${ms(median(bigTyping))}   goal one frame (16.7 ms); reference: one-line jot ${ms(median(smallTyping))}`)
  console.log('HTML export of a 5,000-line note with 50 images (median of 5)')
  console.log(`  dialog answer to file written       ${ms(exportTime)}   reference: open and render once ${ms(openRef)}; ratio ${(exportTime / openRef).toFixed(2)} (goal <= 3)`)
  console.log(`  (load average while running: ${loadavg().map((x) => x.toFixed(1)).join(' ')} on ${cpus().length} cores)`)
  process.exit(0)
}

main().catch((error) => {
  console.error(error)
  process.exit(1)
})
