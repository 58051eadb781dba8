// Speed of the side panels and the search palette in the real window under Xvfb, on seeded vaults:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/frontend/panels.bench.mjs [palette] [explorer] [panels]
// Needs build/korvel-e2e and build/korvel-vault-gen. Every figure is printed beside its target and
// beside a reference measured in the same run. Times come from the page's own clock (performance.now).
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
const ESCAPE = '\uE00C' // the WebDriver key code of Escape
import { launch, makeHome, sleep, tempDir, writeVaults } from '../../tests/e2e/lib/frontend.mjs'

const here = new URL('.', import.meta.url).pathname
const buildDir = process.env.KORVEL_BUILD_DIR ?? resolve(here, '../../build')
const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const max = (xs) => Math.max(...xs)
const ms = (x) => x.toFixed(1).padStart(7) + ' ms'
function report(name, value, target, reference = '') {
  console.log(`${name.padEnd(58)} ${ms(value)}   target ${target}${reference ? '   reference ' + reference : ''}`)
}

// Page helpers: a frame recorder and a stamp on the backend's answers.
const INSTALL = `
  window.__frames = null
  window.__startFrames = () => {
    window.__frames = []
    const tick = (t) => { if (!window.__frames) return; window.__frames.push(t); requestAnimationFrame(tick) }
    requestAnimationFrame(tick)
  }
  window.__stopFrames = () => {
    const f = window.__frames ?? []
    window.__frames = null
    const gaps = f.slice(1).map((t, i) => t - f[i])
    return { count: f.length, max: gaps.length ? Math.max(...gaps) : 0, times: f }
  }
  // The longest frame that ended after \`from\` and at or before \`to\`.
  window.__longest = (times, from, to) => {
    let longest = 0
    for (let i = 1; i < times.length; i++)
      if (times[i] > from && times[i] <= to) longest = Math.max(longest, times[i] - times[i - 1])
    return longest
  }
  // Resolves after the frame that shows the current DOM has been painted.
  window.__painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))))
  // Reference: a trivial change to the page, from the change to its painted frame.
  window.__trivialPaint = () => {
    const t0 = performance.now()
    const el = document.createElement('div')
    el.textContent = 'x'
    document.body.appendChild(el)
    return window.__painted().then((t) => { el.remove(); return t - t0 })
  }
  // Reference: the longest frame of the idle page over ms milliseconds.
  window.__idleFrames = (ms) => { window.__startFrames(); return new Promise((r) => setTimeout(() => r(window.__stopFrames()), ms)) }
  // When the page last took the backend's answer of a kind (a performance mark it sets).
  // With a time, the last answer taken before it: the one that put the rows in the page.
  window.__answerAt = (name, before = Infinity) =>
    performance.getEntriesByName(name).filter((m) => m.startTime <= before).at(-1)?.startTime ?? null
  // The backend alone: one call, from the page, timed.
  window.__timed = (cmd, args) => { const t0 = performance.now(); return window.__KORVEL__.invoke(cmd, args).then((r) => ({ t: performance.now() - t0, n: r.length })) }
`

// A home of an earlier run can be handed in: a later launch, with the caches its runs left.
async function openWorkspace(vaultRoot, home = makeHome()) {
  writeVaults(home, [vaultRoot])
  const win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return document.querySelectorAll('.fe .ft-row').length > 0`, { timeout: 60_000 })
  await win.run(INSTALL)
  await win.driver.manage().setTimeouts({ script: 300_000 })
  // The page warms up its first dialog's painting once it is idle after start-up; what follows is
  // measured after it. Its own longest frame is the cost it moves to idle time.
  await win.run(`window.__startFrames()`)
  await win.waitForWarmUp()
  await sleep(100)
  const warmUp = (await win.run(`return window.__stopFrames()`)).max
  return { home, win, warmUp }
}

// ---------------------------------------------------------------- palette on 10,000 notes

async function references(win) {
  const trivial = []
  for (let i = 0; i < 5; i++) trivial.push(await win.driver.executeAsyncScript(`window.__trivialPaint().then(arguments[arguments.length - 1])`))
  const idle = await win.driver.executeAsyncScript(`window.__idleFrames(2000).then(arguments[arguments.length - 1])`)
  console.log(`  reference: a trivial change painted in ${ms(median(trivial))} (median); idle page's longest frame ${ms(idle.max)} (${idle.count} frames in 2 s)`)
  return { trivial: median(trivial), idle: idle.max }
}

const PALETTE_QUERIES = [
  ['file', 'note 1'], ['file', 'note 42'], ['file', 'n7'], ['file', 'hub'], ['file', 'note 9'],
  ['content', 'project'], ['content', 'alpha'], ['content', 'hub'],
]

// Opens the palette, types each query and measures from the backend's answer to the painted rows.
async function paletteQueries(win, queries) {
  const rows = []
  const script = []
  const typing = []
  const answering = []
  const echoes = []
  const backend = []
  for (const [mode, query] of queries) {
    await win.patch('ui', { searchMode: mode, searchOpen: true })
    await win.waitFor(`return document.activeElement?.classList.contains('sp-input')`)
    await win.run(`
      performance.clearMarks()
      window.__rows = new Promise((resolve) => {
        const seen = new MutationObserver(() => {
          if (!document.querySelector('.sp-row')) return
          seen.disconnect()
          const inDom = performance.now()
          window.__painted().then((painted) => resolve({ inDom, painted }))
        })
        seen.observe(document.querySelector('.sp-results'), { childList: true, subtree: true })
      })
      // Each keystroke, from its input event to the frame that shows it.
      window.__echoes = []
      document.querySelector('.sp-input').addEventListener('input', () => {
        const t0 = performance.now()
        window.__painted().then((t) => window.__echoes.push(t - t0))
      })
      window.__startFrames()`)
    const input = await win.driver.findElement({ css: '.sp-input' })
    for (const ch of query) await input.sendKeys(ch)
    // Typing is every frame up to the search being sent; the answer's frames follow it (the
    // search holds the UI thread, and the rows are laid out and painted).
    const result = await win.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1]
      window.__rows.then((r) => {
        const frames = window.__stopFrames()
        const answer = window.__answerAt('kvl-palette-answer', r.inDom)
        const sent = window.__answerAt('kvl-palette-search', answer)
        done({ ...r, answer, echo: Math.max(...window.__echoes), typing: window.__longest(frames.times, -Infinity, sent), answering: window.__longest(frames.times, sent, Infinity) })
      })`)
    rows.push(result.painted - result.answer)
    script.push(result.inDom - result.answer)
    typing.push(result.typing)
    echoes.push(result.echo)
    answering.push(result.answering)
    const alone = await win.driver.executeAsyncScript(`arguments[arguments.length - 1]; window.__timed(arguments[0], { query: arguments[1] }).then(arguments[arguments.length - 1])`, mode === 'file' ? 'search_files' : 'search_content', query)
    backend.push(alone.t)
    const drawn = await win.run(`return document.querySelectorAll('.sp-row').length`)
    console.log(`  ${mode.padEnd(7)} ${JSON.stringify(query).padEnd(10)} rows painted ${ms(result.painted - result.answer)}, in the page ${ms(result.inDom - result.answer)}, longest frame typing ${ms(result.typing)} (keystroke shown ≤ ${ms(result.echo)}), answering ${ms(result.answering)}, backend ${ms(alone.t)} (${alone.n} hits, ${drawn} rows in the page)`)
    await input.sendKeys(ESCAPE)
    await win.waitFor(`return !document.querySelector('.sp-modal')`)
  }
  return { rows, script, typing, answering, echoes, backend }
}

async function paletteBench(vault) {
  // The very first launch on a machine without a GPU: Mesa's software renderer compiles the
  // compositor's shaders as they are first used (the first modal's opening animation costs
  // about 300 ms of compiling) and keeps them in its cache under XDG_CACHE_HOME. Every later
  // launch finds them there. The first launch is measured on its own, one query; the figures
  // below it are those of a later launch in the same home.
  const first = await openWorkspace(vault)
  const idleFirst = (await references(first.win)).idle
  console.log('\nsearch palette, the first launch in a new home (empty shader cache)')
  const cold = await paletteQueries(first.win, PALETTE_QUERIES.slice(0, 1))
  await first.win.quit()
  const { home, win, warmUp } = await openWorkspace(vault, first.home)
  const { trivial, idle: idleLater } = await references(win)
  // Only the count: a copy of the whole store (10,000 records serialised for the driver) leaves the
  // page a heap of garbage whose collection would land on the first query timed below.
  const notes = await win.run(`${PINIA} return p.state.value.notesIndex.notes.length`)
  console.log(`\nsearch palette, ${notes} notes, a later launch in the same home`)
  const { rows, script, typing, answering, echoes, backend } = await paletteQueries(win, PALETTE_QUERIES)
  // Reference: the least any list costs here, the same number of rows as plain text of the same
  // height put into the empty result area at once, from the change to its painted frame.
  await win.patch('ui', { searchMode: 'file', searchOpen: true })
  await win.waitFor(`return !!document.querySelector('.sp-results .sp-message')`)
  // Its frames too, as many times as there are queries: the longest frame that any list costs here.
  const plain = []
  const plainFrames = []
  for (let i = 0; i < PALETTE_QUERIES.length; i++) {
    const { painted, frames } = await win.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1]
      window.__startFrames()
      setTimeout(() => {
        const box = document.querySelector('.sp-results')
        const t0 = performance.now()
        const list = document.createElement('div')
        for (let i = 0; i < 22; i++) {
          const row = document.createElement('div')
          row.style.height = '31px'
          row.textContent = 'Note ' + i + '  Archive/2023/Note ' + i + '.md'
          list.appendChild(row)
        }
        box.appendChild(list)
        window.__painted().then((t) => setTimeout(() => { list.remove(); done({ painted: t - t0, frames: window.__stopFrames() }) }, 100))
      }, 100 + Math.random() * 17)`)
    plain.push(painted)
    plainFrames.push(frames.max)
    await sleep(200)
  }
  await win.patch('ui', { searchOpen: false })
  const plainList = median(plain)
  console.log(`  reference: 22 plain text rows put into the result area, painted in ${ms(plainList)} (median), longest frame ${ms(max(plainFrames))} (worst of ${plainFrames.length})`)
  report('backend answer to rows painted (median)', median(rows), '≤ 50 ms', `backend search ${ms(median(backend))}, a trivial change ${ms(trivial)}, plain rows ${ms(plainList)}`)
  report('backend answer to rows in the page (median)', median(script), '', '')
  report('backend answer to rows painted (worst)', max(rows), '≤ 50 ms', `one frame 16.7 ms`)
  report('longest frame while typing (worst)', max(typing), '< 33 ms (no dropped frame)', `one frame 16.7 ms, idle page ${ms(idleLater)}`)
  report('keystroke to its frame painted (worst)', max(echoes), '', `a trivial change ${ms(trivial)}`)
  report('longest frame from the search sent to the rows painted (worst)', max(answering), '(within the rows-painted figure)', `plain rows put in ${ms(max(plainFrames))}`)
  report('first launch in a new home: answer to rows painted', cold.rows[0], '', `a later launch's first query ${ms(rows[0])}`)
  report('first launch in a new home: longest frame while typing', cold.typing[0], '', `a later launch's first query ${ms(typing[0])}`)
  report('first launch in a new home: longest frame answering', cold.answering[0], '', `a later launch's first query ${ms(answering[0])}`)
  report('start-up warm-up, idle page: longest frame (first launch)', first.warmUp, '', `idle page's longest frame ${ms(idleFirst)}`)
  report('start-up warm-up, idle page: longest frame (later launch)', warmUp, '', `idle page's longest frame ${ms(idleLater)}`)
  await win.quit()
  home.remove()
}

// ---------------------------------------------------------------- explorer on a 10,000-note folder

async function explorerBench() {
  const root = join(tempDir('kvl-bench-explorer-'), 'Flat')
  mkdirSync(join(root, 'big'), { recursive: true })
  mkdirSync(join(root, 'small'), { recursive: true })
  for (let i = 0; i < 10000; i++) writeFileSync(join(root, 'big', `n${String(i).padStart(5, '0')}.md`), `# ${i}\n`)
  for (let i = 0; i < 100; i++) writeFileSync(join(root, 'small', `s${String(i).padStart(3, '0')}.md`), `# ${i}\n`)
  const { home, win } = await openWorkspace(root)
  console.log('\nfile explorer, a folder of 10,000 notes')
  const { trivial } = await references(win)
  const expand = async (folder, first) => {
    return win.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1]
      const [folder, first] = [arguments[0], arguments[1]]
      const t0 = performance.now()
      document.querySelector('.ft-row[data-path="' + folder + '"]').click()
      const wait = () => document.querySelector('.ft-row[data-path="' + first + '"]')
        ? window.__painted().then((t) => done(t - t0)) : requestAnimationFrame(wait)
      wait()`, folder, first)
  }
  const listing = await win.driver.executeAsyncScript(`window.__timed('list_dir', { path: 'big' }).then(arguments[arguments.length - 1])`)
  const small = await expand('small', 'small/s000.md')
  const big = await expand('big', 'big/n00000.md')
  report('expand to first rows painted (listing asked)', big, '≤ 300 ms', `100-note folder ${ms(small)}, list_dir alone ${ms(listing.t)}`)
  const again = []
  for (let i = 0; i < 3; i++) {
    await win.click('.ft-row[data-path="big"]')
    await win.waitFor(`return !document.querySelector('.ft-row[data-path="big/n00000.md"]')`)
    await sleep(300)
    again.push(await expand('big', 'big/n00000.md'))
  }
  report('expand again to first rows painted (listing cached, median)', median(again), '≤ 300 ms', `a trivial change ${ms(trivial)}`)
  const drawn = await win.run(`return document.querySelectorAll('.ft-row').length`)
  console.log(`  rows in the page after expanding: ${drawn} (of 10,102 entries)`)
  // Only the big folder stays open, so the end of the scroll is its last row.
  await win.click('.ft-row[data-path="small"]')
  await win.waitFor(`return !document.querySelector('.ft-row[data-path="small/s000.md"]')`)
  const scroll = await win.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1]
    const box = document.querySelector('.ws-left .ws-panel-body')
    window.__startFrames()
    const step = () => {
      box.scrollTop += 2600
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) {
        window.__painted().then(() => {
          const frames = window.__stopFrames()
          setTimeout(() => done({ frames, last: !!document.querySelector('.ft-row[data-path="big/n09999.md"]'), height: box.scrollHeight }), 300)
        })
      } else requestAnimationFrame(step)
    }
    requestAnimationFrame(step)`)
  report('scroll to the end, longest frame', scroll.frames.max, '< 50 ms', `one frame 16.7 ms, ${scroll.frames.count} frames`)
  console.log(`  last row shown at the end: ${scroll.last}`)
  await win.quit()
  home.remove()
}

// ---------------------------------------------------------------- panels per keystroke, backlinks

function bigNote() {
  const lines = ['---', '# front matter of a long note', 'title: Long', 'id: 007', 'aliases: [Long, L]', 'tags: [a, b, c]']
  for (let i = 0; i < 10; i++) lines.push(`field${i}: value ${i}`)
  lines.push('---')
  while (lines.length < 5000) {
    const n = lines.length
    lines.push(n % 10 === 0 ? `${'#'.repeat(1 + (n % 3))} Heading ${n}` : `line ${n} with some words and a [[link ${n % 50}]]`)
  }
  return lines.join('\n') + '\n'
}

async function keystrokeBench(vault) {
  writeFileSync(join(vault, 'long.md'), bigNote())
  const { home, win } = await openWorkspace(vault)
  await win.waitFor(`${PINIA} return p.state.value.notesIndex.notes.some((n) => n.path === 'long.md')`, { timeout: 30_000 })
  await win.call('editor', 'openNote', 'long.md')
  await win.patch('editor', { mode: 'source' })
  const headings = await win.run(`${PINIA} return p._s.get('editor').content.split('\\n').filter((l) => /^#{1,6} /.test(l)).length`)
  const { trivial } = await references(win)
  console.log(`\npanels per keystroke, a 5,000-line note with ${headings} headings and a front matter (source mode)`)
  const perKey = async () =>
    win.driver.executeAsyncScript(`
      ${PINIA}
      const done = arguments[arguments.length - 1]
      const editor = p._s.get('editor')
      const base = editor.content
      const times = []
      let i = 0
      const next = () => {
        if (i === 60) return done(times.slice(10).sort((a, b) => a - b)[25])
        const t0 = performance.now()
        editor.setContent(base.replace('line 20 ', 'line 20 ' + 'x'.repeat(++i) + ' '))
        // The page's updates run in the microtask after the change; the timer comes after them.
        setTimeout(() => { times.push(performance.now() - t0); setTimeout(next, 5) }, 0)
      }
      next()`)
  await win.patch('ui', { rightVisible: false })
  await sleep(300)
  const none = await perKey()
  const figures = {}
  for (const tab of ['outline', 'props']) {
    await win.patch('ui', { rightVisible: true, rightTab: tab })
    await win.waitFor(`return !!document.querySelector('[data-kvl-place="right-${tab}"]')`)
    await sleep(300)
    figures[tab] = await perKey()
  }
  report('outline panel shown, added per keystroke (median)', figures.outline - none, '< 2 ms', `whole keystroke without panel ${ms(none)}`)
  report('properties panel shown, added per keystroke (median)', figures.props - none, '< 2 ms', `whole keystroke without panel ${ms(none)}`)
  await win.call('editor', 'save')

  console.log('\nbacklinks panel, a note with 1,000 backlinks')
  await win.patch('ui', { rightVisible: true, rightTab: 'backlinks' })
  await win.call('editor', 'reset')
  const backend = await win.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1]
    window.__timed('get_backlinks', { path: 'hub/Hub note.md' }).then(done)`)
  const lastSource = await win.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1]
    window.__KORVEL__.invoke('get_backlinks', { path: 'hub/Hub note.md' }).then((all) => done(all.at(-1).source))`)
  // Listed: the header counts every backlink and the rows in view are painted; the rest are drawn
  // as the panel scrolls to them.
  const listed = await win.driver.executeAsyncScript(`
    ${PINIA}
    const done = arguments[arguments.length - 1]
    performance.clearMarks()
    const t0 = performance.now()
    p._s.get('editor').openNote('hub/Hub note.md')
    const wait = () => {
      const count = document.querySelector('.bl .kvl-panel-header .bl-count')?.textContent
      if (document.querySelector('.bl-in') && count === '1000')
        window.__painted().then((t) => { const answer = window.__answerAt('kvl-backlinks-answer'); done({ total: t - t0, afterAnswer: t - answer, rows: document.querySelectorAll('.bl-in').length, count }) })
      else requestAnimationFrame(wait)
    }
    wait()`)
  console.log(`  backlinks counted: ${listed.count} (backend answered ${backend.n}); rows in the page: ${listed.rows}`)
  report('backend answer to the list painted (all counted, rows in view)', listed.afterAnswer, '≤ 100 ms', `get_backlinks alone ${ms(backend.t)}, a trivial change ${ms(trivial)}`)
  report('opening the note to the list painted', listed.total, '(includes the backend)', '')
  const scroll = await win.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1]
    const last = arguments[0]
    const box = document.querySelector('.ws-right .ws-panel-body')
    window.__startFrames()
    const step = () => {
      box.scrollTop += 1300
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) {
        window.__painted().then(() => {
          const frames = window.__stopFrames()
          const row = [...document.querySelectorAll('.bl-in')].find((r) => r.dataset.source === last)
          const r = row?.getBoundingClientRect()
          const b = box.getBoundingClientRect()
          done({ frames, last: !!r && r.top >= b.top && r.bottom <= b.bottom })
        })
      } else requestAnimationFrame(step)
    }
    requestAnimationFrame(step)`, lastSource)
  report('scroll through the 1,000 backlinks, longest frame', scroll.frames.max, '< 50 ms', `one frame 16.7 ms, ${scroll.frames.count} frames`)
  console.log(`  last backlink shown at the end: ${scroll.last}`)
  await win.quit()
  home.remove()
}

const vault = join(tempDir('kvl-bench-vault-'), 'Seeded')
console.log(execFileSync(join(buildDir, 'korvel-vault-gen'), [vault, '10000', '42'], { encoding: 'utf8' }).trim())
// Sections can be named on the command line (palette, explorer, panels); none runs them all.
const only = process.argv.slice(2)
const wanted = (name) => only.length === 0 || only.includes(name)
if (wanted('palette')) await paletteBench(vault)
if (wanted('explorer')) await explorerBench()
if (wanted('panels')) await keystrokeBench(vault)
