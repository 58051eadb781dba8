// Canvas editor benchmark in the real window: a board of 1,000 cards and 300
// connections, from switching to the canvas view until every card is drawn,
// then frame times while panning and zooming, and the worst frame once a zoom
// rests and the board is drawn again at its new scale. Each figure is printed beside
// the same figure for a 10-card board from the same run and beside its target.
// Beside the frame times stands the processor time the page's web process
// spent per frame (Linux only): on a busy machine it varies far less than
// the time between frames.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/canvas.bench.mjs
import { readFileSync, readdirSync } from 'node:fs'
import { launch, makeHome, makeVault, sleep, writeVaults } from '../tests/e2e/lib/frontend.mjs'

const FRAMES = 120

// A seeded board: 600 text cards, 300 nodes and 100 note cards on a grid,
// with connections between nodes and note cards.
function board(cards, links, seed = 7) {
  let state = seed
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648
    return state / 2147483648
  }
  const nodes = []
  const columns = Math.ceil(Math.sqrt(cards))
  for (let i = 0; i < cards; i++) {
    const x = (i % columns) * 480
    const y = Math.floor(i / columns) * 380
    const kind = i % 10
    if (kind < 6) nodes.push({ id: `c${i}`, type: 'text', x, y, width: 360, height: 200, text: `Card ${i}\nSome words on this card.` })
    else if (kind < 9) nodes.push({ id: `c${i}`, type: 'node', x, y, width: 160, height: 44, text: `Node ${i}` })
    else nodes.push({ id: `c${i}`, type: 'file', x, y, width: 420, height: 320, file: `notes/n${i % 100}.md` })
  }
  const joinable = nodes.filter((n) => n.type !== 'text')
  const sides = ['top', 'right', 'bottom', 'left']
  const edges = []
  for (let i = 0; i < links; i++) {
    const a = joinable[Math.floor(random() * joinable.length)]
    const b = joinable[Math.floor(random() * joinable.length)]
    edges.push({ id: `e${i}`, fromNode: a.id, fromSide: sides[i % 4], toNode: b.id, toSide: sides[(i + 1) % 4] })
  }
  return JSON.stringify({ nodes, edges })
}

const files = { 'empty.canvas': board(0, 0), 'big.canvas': board(1000, 300), 'small.canvas': board(10, 3) }
for (let i = 0; i < 100; i++) files[`notes/n${i}.md`] = `# Note ${i}\n\nText with a [[n${(i + 1) % 100}]] link and a list:\n\n- one\n- two\n`

const home = makeHome()
const root = makeVault(files)
writeVaults(home, [root])
const win = await launch(home)
await win.click('.vp-row')
await win.waitFor(`return !!document.querySelector('.ws')`)
await win.waitForWarmUp()
await win.driver.manage().setTimeouts({ script: 300_000 })

const PINIA = `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`

// Milliseconds from switching to the canvas view until the editor marks its cards drawn.
async function drawTime(path) {
  await win.patch('ui', { view: 'editor' })
  await sleep(500)
  return win.driver.executeAsyncScript(
    `${PINIA} const done = arguments[arguments.length - 1]; const path = arguments[0];
     performance.clearMarks('kvl-canvas-drawn');
     performance.clearMarks('kvl-canvas-notes');
     const start = performance.now();
     window.kvlBenchStart = start;
     let built = 0;
     const observer = new PerformanceObserver((list) => {
       for (const e of list.getEntries()) if (e.name === 'kvl-canvas-built') built = e.startTime - start;
       const mark = list.getEntries().find((e) => e.name === 'kvl-canvas-drawn');
       if (mark) { observer.disconnect(); done({ drawn: mark.startTime - start, built }) }
     });
     observer.observe({ entryTypes: ['mark'] });
     pinia._s.get('ui').$patch({ canvasPath: path, view: 'canvas' });`,
    path,
  )
}

// Frame times (ms between animation frames) while the board is panned or zoomed once per frame.
function frames(kind) {
  return win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; const [kind, count] = [arguments[0], arguments[1]];
     const v = document.querySelector('.cv-viewport'); const r = v.getBoundingClientRect();
     const cx = r.left + r.width / 2, cy = r.top + r.height / 2;
     // Start from an empty spot of the board so that the press pans.
     if (kind === 'pan') v.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: cx, clientY: cy }));
     const times = []; const work = []; let last = 0; let i = 0;
     function step(now) {
       if (last) times.push(now - last);
       last = now;
       if (i === count) {
         if (kind === 'pan') window.dispatchEvent(new PointerEvent('pointerup', { clientX: cx, clientY: cy }));
         done({ times, work }); return;
       }
       const t0 = performance.now();
       if (kind === 'pan') {
         const dx = Math.sin(i / 10) * 300, dy = Math.cos(i / 13) * 200;
         window.dispatchEvent(new PointerEvent('pointermove', { clientX: cx + dx, clientY: cy + dy }));
       } else {
         v.dispatchEvent(new WheelEvent('wheel', { deltaY: Math.floor(i / 15) % 2 ? 100 : -100, clientX: cx, clientY: cy, bubbles: true, cancelable: true }));
       }
       work.push(performance.now() - t0);
       i++;
       requestAnimationFrame(step);
     }
     requestAnimationFrame(step);`,
    kind,
    FRAMES,
  )
}

// The longest frame (ms between animation frames) in the 600 ms after a zoom
// ends: the board is drawn once at the new scale when the zoom rests.
function settleFrame() {
  return win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const start = performance.now(); let last = 0; let longest = 0;
     function step(now) {
       if (last) longest = Math.max(longest, now - last);
       last = now;
       if (now - start > 600) { done(longest); return; }
       requestAnimationFrame(step);
     }
     requestAnimationFrame(step);`,
  )
}

// Processor time (ms, user and system) of the web processes under the
// program that this run started, in all and by thread: the main thread (script,
// style, layout, the layer tree), the painting workers and the threads of the
// software GL driver that composes each frame; null where /proc cannot tell.
function webProcessCpu() {
  const ticks = (stat) => {
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return (Number(fields[11]) + Number(fields[12])) * 10
  }
  try {
    const cpu = { total: 0, main: 0, painting: 0, gl: 0 }
    const visit = (pid) => {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
      if (stat.includes('(WebKitWebProces')) {
        cpu.total += ticks(stat)
        for (const tid of readdirSync(`/proc/${pid}/task`)) {
          let task
          try {
            task = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8')
          } catch {
            continue // the thread ended meanwhile
          }
          const name = task.slice(task.indexOf('(') + 1, task.lastIndexOf(')'))
          if (tid === String(pid)) cpu.main += ticks(task)
          else if (name.startsWith('SkiaCPUWorker')) cpu.painting += ticks(task)
          else if (name.startsWith('llvmpipe')) cpu.gl += ticks(task)
        }
      }
      const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim()
      for (const child of children ? children.split(' ') : []) visit(child)
    }
    visit(win.driverProcess.pid)
    return cpu
  } catch {
    return null
  }
}

async function measured(kind) {
  const before = webProcessCpu()
  const { times, work } = await frames(kind)
  const after = webProcessCpu()
  const per = (key) => (before === null || after === null ? null : (after[key] - before[key]) / times.length)
  return { times, work, cpu: per('total'), main: per('main'), painting: per('painting'), gl: per('gl') }
}

function p95(list) {
  const sorted = [...list].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))]
}

// Milliseconds from switching to the canvas view until the note cards hold
// their notes (they are read one after the other once the cards are drawn),
// and until the pan measured above began; null while notes are still loading.
function notesTimes(panBegan) {
  return win.run(
    `const mark = performance.getEntriesByName('kvl-canvas-notes').at(-1);
     return { notes: mark ? mark.startTime - window.kvlBenchStart : null, pan: arguments[0] - window.kvlBenchStart }`,
    panBegan,
  )
}

const result = {}
for (const path of ['empty.canvas', 'small.canvas', 'big.canvas']) {
  const { drawn, built } = await drawTime(path)
  const count = await win.run(`return document.querySelectorAll('.cv-card').length`)
  await sleep(1500)
  const panBegan = await win.run('return performance.now()')
  const pan = await measured('pan')
  const zoom = await measured('zoom')
  const settle = await settleFrame()
  const loaded = await notesTimes(panBegan)
  result[path] = {
    notes: loaded.notes,
    panBegan: loaded.pan,
    drawn,
    built,
    count,
    pan: p95(pan.times),
    panWork: p95(pan.work),
    panCpu: pan.cpu,
    panMain: pan.main,
    panPainting: pan.painting,
    panGl: pan.gl,
    zoom: p95(zoom.times),
    zoomWork: p95(zoom.work),
    zoomCpu: zoom.cpu,
    zoomMain: zoom.main,
    zoomPainting: zoom.painting,
    zoomGl: zoom.gl,
    settle,
  }
}
await win.quit()
home.remove()

const f = (ms) => (ms === null ? 'n/a'.padStart(11) : ms.toFixed(1).padStart(8) + ' ms')
const [empty, small, big] = ['empty.canvas', 'small.canvas', 'big.canvas'].map((name) => result[name])
console.log(`canvas of ${big.count} cards and 300 connections; references from the same run: an empty board and ${small.count} cards`)
console.log(`                          1,000 cards     empty board     10 cards        target`)
console.log(`all cards drawn      ${f(big.drawn)}   ${f(empty.drawn)}   ${f(small.drawn)}   < 1500 ms`)
console.log(`  of which DOM built ${f(big.built)}   ${f(empty.built)}   ${f(small.built)}   (cards in the page, before paint)`)
console.log(`note cards filled    ${f(big.notes)}   ${f(empty.notes)}   ${f(small.notes)}   (the pan began at ${big.panBegan.toFixed(0)} ms)`)
console.log(`pan frame p95        ${f(big.pan)}   ${f(empty.pan)}   ${f(small.pan)}   < 20 ms`)
console.log(`zoom frame p95       ${f(big.zoom)}   ${f(empty.zoom)}   ${f(small.zoom)}   < 20 ms`)
console.log(`zoom rest, worst frame ${f(big.settle)}   ${f(empty.settle)}   ${f(small.settle)}   (the board drawn again at the new scale)`)
console.log(`script per pan step  ${f(big.panWork)}   ${f(empty.panWork)}   ${f(small.panWork)}   (p95, inside the frames above)`)
console.log(`script per zoom step ${f(big.zoomWork)}   ${f(empty.zoomWork)}   ${f(small.zoomWork)}`)
console.log(`web CPU per pan frame  ${f(big.panCpu)}   ${f(empty.panCpu)}   ${f(small.panCpu)}   (mean, all threads of the web process)`)
console.log(`  main thread          ${f(big.panMain)}   ${f(empty.panMain)}   ${f(small.panMain)}`)
console.log(`  painting workers     ${f(big.panPainting)}   ${f(empty.panPainting)}   ${f(small.panPainting)}`)
console.log(`  software GL threads  ${f(big.panGl)}   ${f(empty.panGl)}   ${f(small.panGl)}   (composing the frame)`)
console.log(`web CPU per zoom frame ${f(big.zoomCpu)}   ${f(empty.zoomCpu)}   ${f(small.zoomCpu)}`)
console.log(`  main thread          ${f(big.zoomMain)}   ${f(empty.zoomMain)}   ${f(small.zoomMain)}`)
console.log(`  painting workers     ${f(big.zoomPainting)}   ${f(empty.zoomPainting)}   ${f(small.zoomPainting)}`)
console.log(`  software GL threads  ${f(big.zoomGl)}   ${f(empty.zoomGl)}   ${f(small.zoomGl)}`)
