// Graph view benchmark in the real window (Xvfb): the automatic graph of the seeded 10,000-note
// vault. Prints each figure beside its budget and beside a reference from the same run (frames of
// the idle page, where nothing is drawn). While the automatic graph settles its layout runs in a
// worker that also paints each step: "frames while settling" are the page's frames, the pictures
// line tells how often the worker's picture of the layout changed among them.
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/graph.bench.mjs [NOTES]
// Needs build/korvel-e2e and build/korvel-vault-gen; the vault goes to a temp folder.
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import { launch, makeHome, sleep, tempDir, writeVaults } from '../tests/e2e/lib/frontend.mjs'

const here = new URL('.', import.meta.url).pathname
const buildDir = process.env.KORVEL_BUILD_DIR ?? resolve(here, '../build')
const notes = process.argv[2] ?? '10000'

const root = join(tempDir('kvl-graph-bench-'), 'vault')
console.log(execFileSync(join(buildDir, 'korvel-vault-gen'), [root, notes], { encoding: 'utf8' }).trim())

const home = makeHome()
writeVaults(home, [root])
const win = await launch(home)
await win.click('.vp-row')
await win.waitFor(`return !!document.querySelector('.ws')`, { timeout: 120_000 })
await win.waitFor(
  `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
   return p.state.value.notesIndex.notes.length > 0`,
  { timeout: 120_000 },
)
await win.waitForWarmUp()

// Collects requestAnimationFrame intervals in the page while `during` runs in the page each frame.
const FRAMES = `
  window.__frames = (count, during) => new Promise((done) => {
    const deltas = []
    let last = performance.now()
    const step = (now) => {
      deltas.push(now - last)
      last = now
      if (during) during(deltas.length)
      if (deltas.length < count) requestAnimationFrame(step)
      else done(deltas)
    }
    requestAnimationFrame(step)
  })`
await win.run(FRAMES)

// Where a settling frame goes: the view hands its library instance to the drawing area
// (el.__forceGraph) before it hands over the data, so a setter on the element prototype can wrap
// the layout forces and the frame callbacks in time for the first frame. Sums per frame: the
// force layout, the library's link and node paint (the frame minus layout and the view's own
// paint), the view's paint after the links, and the rest of the frame (hit canvas, compositing).
const PROFILE = `
  const prof = (window.__graphProfile = { frames: [], current: null, pictures: [] })
  const now = () => performance.now()
  // Pictures of the layout worker (frames painted off the page's thread), by arrival time.
  const PageWorker = window.Worker
  window.Worker = class extends PageWorker {
    set onmessage(handler) {
      super.onmessage = (event) => {
        if (event.data?.layer) prof.pictures.push(now())
        handler(event)
      }
    }
    get onmessage() {
      return super.onmessage
    }
  }
  Object.defineProperty(HTMLElement.prototype, '__forceGraph', {
    configurable: true,
    get() { return this.__fgInstance },
    set(fg) {
      this.__fgInstance = fg
      if (!fg) return
      for (const name of ['link', 'charge', 'center']) {
        const force = fg.d3Force(name)
        if (!force) continue
        // A proxy keeps the force's own settings methods (the library calls links(), id() …).
        const timed = new Proxy(force, {
          apply(target, self, args) {
            const t = now()
            const result = Reflect.apply(target, self, args)
            if (prof.current) prof.current.layout += now() - t
            return result
          },
        })
        fg.d3Force(name, timed)
      }
      const pre = fg.onRenderFramePre()
      const post = fg.onRenderFramePost()
      fg.onRenderFramePre((ctx, k) => {
        prof.current = { start: now(), layout: 0, view: 0, frame: 0 }
        pre?.(ctx, k)
      })
      fg.onRenderFramePost((ctx, k) => {
        const t = now()
        post?.(ctx, k)
        const c = prof.current
        if (!c) return
        c.view = now() - t
        c.frame = now() - c.start
        prof.frames.push(c)
        prof.current = null
      })
    },
  })`
await win.run(PROFILE)
await win.driver.manage().setTimeouts({ script: 600_000 })

const runAsync = (body, ...args) =>
  win.driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; (async () => { ${body} })().then(done, (e) => done({ error: String(e) }))`, ...args)

const stats = (deltas) => {
  const sorted = [...deltas].sort((a, b) => a - b)
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
  return { n: sorted.length, p50: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] }
}
const ms = (v) => `${v.toFixed(1)} ms`

const shape = await win.run(`const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
  const notes = p.state.value.notesIndex.notes; let links = 0; for (const n of notes) links += n.links.length;
  return { notes: notes.length, links }`)
console.log(`vault: ${shape.notes} notes, ${shape.links} links`)

const idle = stats(await runAsync(`return await window.__frames(60)`))

// Ctrl+G to the first drawn frame, then the frames until the layout has cooled down.
const opened = await runAsync(`
  for (const name of ['kvl-graph-frame', 'kvl-graph-draw', 'kvl-graph-data']) performance.clearMarks(name)
  const start = performance.now()
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'g', ctrlKey: true }))
  while (!performance.getEntriesByName('kvl-graph-frame').length) await new Promise((r) => setTimeout(r, 2))
  const mark = (name) => performance.getEntriesByName(name)[0].startTime - start
  const first = mark('kvl-graph-frame')
  const steps = { draw: mark('kvl-graph-draw'), data: mark('kvl-graph-data') }
  const deltas = []
  let last = performance.now()
  const area = () => document.querySelector('.gv-area')
  await new Promise((done) => {
    const step = (now) => {
      deltas.push(now - last)
      last = now
      if (area()?.getAttribute('data-settled') === '1') done()
      else requestAnimationFrame(step)
    }
    requestAnimationFrame(step)
  })
  const frames = window.__graphProfile.frames.splice(0)
  const pictures = window.__graphProfile.pictures.splice(0).map((t) => t - start)
  return { pictures, first, steps, deltas, frames, counts: document.querySelector('.gv-counts').textContent }`)
if (opened.error) throw new Error(opened.error)
const settling = stats(opened.deltas)
await sleep(1500)

const FG = `const fg = document.querySelector('.gv-area').__forceGraph;`
const zoom = stats(
  await runAsync(`${FG} const k = fg.zoom(); return await window.__frames(90, (i) => fg.zoom(k * (1 + 0.02 * Math.sin(i / 6))))`),
)
const pan = stats(
  await runAsync(`${FG} const c = fg.centerAt(); return await window.__frames(90, (i) => fg.centerAt(c.x + 3 * i, c.y + 2 * i))`),
)
const hover = stats(
  await runAsync(`
    const box = document.querySelector('.force-graph-container'); const r = box.getBoundingClientRect();
    return await window.__frames(90, (i) => box.dispatchEvent(new PointerEvent('pointermove', {
      bubbles: true, pointerType: 'mouse', clientX: r.left + 100 + 8 * i, clientY: r.top + 100 + 5 * i })))`),
)

console.log(`graph: ${opened.counts.trim()}`)
console.log(`Ctrl+G to first drawn frame: ${ms(opened.first)}  (budget 2000 ms; idle frame p50 ${ms(idle.p50)})`)
console.log(`  of which: view mounted and graph computed ${ms(opened.steps.draw)}, handed to the library ${ms(opened.steps.data - opened.steps.draw)}, first layout step and paint ${ms(opened.first - opened.steps.data)}`)
console.log(`frames while settling (${settling.n}): p50 ${ms(settling.p50)}  p95 ${ms(settling.p95)}  max ${ms(settling.max)}  (budget p95 100 ms; idle p95 ${ms(idle.p95)})`)
{
  const parts = opened.frames
  const mean = (pick) => parts.reduce((sum, f) => sum + pick(f), 0) / Math.max(1, parts.length)
  const frameMean = settling.n ? opened.deltas.reduce((a, b) => a + b, 0) / settling.n : 0
  const layout = mean((f) => f.layout)
  const view = mean((f) => f.view)
  const library = mean((f) => f.frame - f.layout - f.view)
  const pictures = opened.pictures
  if (pictures.length) {
    const gaps = pictures.slice(1).map((t, i) => t - pictures[i])
    console.log(
      `  layout pictures from the worker while settling: ${pictures.length}, first at ${ms(pictures[0])} after Ctrl+G, gaps p50 ${ms(stats(gaps.length ? gaps : [0]).p50)}`,
    )
  }
  console.log(
    `  settling frame (mean ${ms(frameMean)} over ${parts.length} painted): layout ${ms(layout)}, library paint ${ms(library)}, view paint ${ms(view)}, rest ${ms(frameMean - layout - library - view)}`,
  )
}
console.log(`zoom after settling (${zoom.n}): p50 ${ms(zoom.p50)}  p95 ${ms(zoom.p95)}  (budget p95 50 ms; idle p95 ${ms(idle.p95)})`)
console.log(`pan after settling (${pan.n}): p50 ${ms(pan.p50)}  p95 ${ms(pan.p95)}  (budget p95 50 ms; idle p95 ${ms(idle.p95)})`)
console.log(`pointer moves after settling (${hover.n}): p50 ${ms(hover.p50)}  p95 ${ms(hover.p95)}  (idle p95 ${ms(idle.p95)})`)
await win.quit()
home.remove()
