// Preview speed in the real window: a generated 5,000-line note (~150 KB of
// headings, lists, links, tags and code) in split mode. Prints, each beside the
// same figure for a 10-line note from the same run:
//   - render: the preview's render of the whole note plus its HTML swap (layout not included);
//   - typing lag: from the last key of a burst to the frame that shows the new text (the preview
//     scrolled to the note's end, where the keys are typed);
//   - opening a 1 MB note: from openNote to the frame that shows its first screen (the preview fills
//     a long note from its top), and to the frame that shows its last line when the preview is
//     scrolled to its end: a long note's preview shows the blocks near its view and keeps stand-ins
//     of their height for the rest, so this is when the whole note is in place and reachable.
// Run under X like the end-to-end tests:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/frontend/preview.bench.mjs
import { Key, launch, makeHome, makeVault, sleep, writeVaults } from '../../tests/e2e/lib/frontend.mjs'
import { previewToEnd } from '../lib/preview.mjs'

// About 32 characters a line, as the notes people write: headings, prose with
// links, tags and marks, task and plain lists, and code blocks.
function generatedNote(lines) {
  const out = []
  for (let i = 0; out.length < lines; i++) {
    const k = i % 16
    if (k === 0) out.push('', `## Part ${i} [[Topic ${i % 7}]]`, '')
    else if (k < 4) out.push(`- [ ] task ${i} #tag${i % 30}`)
    else if (k < 6) out.push(`- item [[Note ${i}|link]] \`x\``)
    else if (k === 6) out.push('', '```js', `let v${i} = f(${i}) // # no`, '```', '')
    else if (k === 15) out.push('')
    else out.push(`Line ${i} has ==marks==, **bold** and [[Topic]] words.`)
  }
  return out.slice(0, lines).join('\n') + '\n'
}

const big = generatedNote(5000)
const small = generatedNote(10)
let huge = ''
while (huge.length < 1_000_000) huge += big
const vault = makeVault({ 'Big.md': big + 'End of note.\n', 'Small.md': small, 'Huge.md': huge + 'End of note.\n' })
const home = makeHome()
writeVaults(home, [vault])
const win = await launch(home)
await win.click('.vp-row')
await win.waitFor(`return !!document.querySelector('.ws')`)
await win.waitForWarmUp()

const PROBE = `
  window.__bench = { key: 0, painted: 0 }
  window.addEventListener('keydown', () => { window.__bench.key = performance.now() }, true)
  const watch = () => {
    const el = document.querySelector('.md-preview')
    if (!el) return setTimeout(watch, 50)
    new MutationObserver(() => {
      requestAnimationFrame(() => { window.__bench.painted = performance.now() })
    }).observe(el, { childList: true })
  }
  watch()
  return true`

async function open(path) {
  await win.run(`performance.clearMeasures('kvl-preview-render')`)
  await win.call('editor', 'openNote', path)
  await win.call('editor', 'setMode', 'split')
  await win.waitFor(`return !!document.querySelector('.md-preview h2, .md-preview p')`)
  await win.run(PROBE)
  await previewToEnd(win)
  await sleep(300)
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))]

async function measure(path) {
  await open(path)
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  const renders = []
  const lags = []
  for (let burst = 0; burst < 12; burst++) {
    await win.run(`window.__bench.painted = 0; return true`)
    // The burst ends on a letter, so its last key changes the rendered HTML.
    await content.sendKeys(` w${burst}x`)
    // Wait for the frame that shows the burst's last key.
    const lag = await win.waitFor(
      `const b = window.__bench; const text = document.querySelector('.md-preview').textContent;
       return b.painted > b.key && text.includes(${JSON.stringify(`w${burst}x`)}) ? b.painted - b.key : 0`,
      { timeout: 5000 },
    )
    lags.push(lag)
    renders.push(await win.run(`return performance.getEntriesByName('kvl-preview-render').at(-1)?.duration ?? -1`))
    await sleep(250)
  }
  return { render: median(renders), lag: median(lags), lag95: p95(lags) }
}

async function openTime(path, toEnd) {
  await win.call('editor', 'openNote', 'Small.md')
  await win.call('editor', 'setMode', 'split')
  await win.waitFor(`return !document.querySelector('.md-preview')?.textContent.includes('End of note.')`)
  await sleep(300)
  const ms = await win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]
     const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia
     const start = performance.now()
     const el = () => document.querySelector('.md-preview')
     let first = null
     const toEnd = arguments[1]
     pinia._s.get('editor').openNote(arguments[0]).then(() => {
       const check = () => {
         if (toEnd && el()) el().scrollTop = el().scrollHeight
         if (first === null && el()?.querySelector('h2, p')) {
           first = 0
           requestAnimationFrame(() => (first = performance.now() - start))
         }
         if (!toEnd && first !== null && first > 0) done({ first, whole: null })
         else if (toEnd && el() && el().textContent.includes('End of note.')) {
           requestAnimationFrame(() => done({ first: first || performance.now() - start, whole: performance.now() - start }))
         } else setTimeout(check, 5)
       }
       check()
     }, (e) => done({ error: String(e) }))`,
    path,
    toEnd,
  )
  return ms
}

try {
  const reference = await measure('Small.md')
  const result = await measure('Big.md')
  const fmt = (n) => `${n.toFixed(1)} ms`
  console.log(`render of the whole note:        5,000 lines ${fmt(result.render)}   | 10 lines ${fmt(reference.render)}`)
  console.log(`last key -> preview painted:     5,000 lines median ${fmt(result.lag)}, p95 ${fmt(result.lag95)} (goal <= 150 ms)   | 10 lines median ${fmt(reference.lag)}, p95 ${fmt(reference.lag95)}`)
  const hugeFirst = await openTime('Huge.md', false)
  const bigFirst = await openTime('Big.md', false)
  const hugeOpen = await openTime('Huge.md', true)
  const bigOpen = await openTime('Big.md', true)
  console.log(`open -> preview painted (end):   1 MB ${fmt(hugeOpen.whole)} (goal <= 2000 ms)   | the 5,000-line note ${fmt(bigOpen.whole)}`)
  console.log(`open -> first screen painted:    1 MB ${fmt(hugeFirst.first)}   | the 5,000-line note ${fmt(bigFirst.first)}`)
} finally {
  await win.quit()
  home.remove()
}
