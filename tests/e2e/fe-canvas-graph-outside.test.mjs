// Canvases and graph files that another program rewrites while they are open
// and edited in the real window: the other program's card or node survives on
// disk beside the user's edits, whether it lands soon after the view's own
// save or later, and a change both sides made to the same card is kept whole
// in a conflict copy beside the file.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, shoot, sleep, writeVaults } from './lib/frontend.mjs'

const card = (id, x, text) => ({ id, type: 'node', x, y: 0, width: 160, height: 44, text })

let home
let root
let win

before(async () => {
  home = makeHome()
  root = makeVault({
    'race.canvas': JSON.stringify({ nodes: [card('seed', 0, 'Seed')], edges: [] }),
    'clash.canvas': JSON.stringify({ nodes: [card('c1', 0, 'One')], edges: [] }),
    'graphs/Race.graph': JSON.stringify({ version: 1, mode: 'manual', nodes: [{ id: 'seed', label: 'Seed' }], edges: [] }, null, 2),
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.run(`window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m)); window.__confirms = 0; window.confirm = () => (window.__confirms++, true);
    window.__errors = []; window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason?.stack ?? e.reason)))`)
})

after(async () => {
  await win?.quit()
  home?.remove()
})

const read = (rel) => JSON.parse(readFileSync(join(root, rel), 'utf8'))

// Polls the file until check answers something; returns it and when it came.
async function onDisk(rel, check, timeout = 10_000) {
  const until = Date.now() + timeout
  let last
  while (Date.now() < until) {
    try {
      last = read(rel)
      const found = check(last)
      if (found) return { file: last, at: Date.now() }
    } catch (error) {
      last = String(error)
    }
    await sleep(20)
  }
  throw new Error(`${rel} never matched; last: ${JSON.stringify(last)}`)
}

// Another program's edit: reads the file, changes it and writes it back in one write.
function rewrite(rel, change) {
  const file = read(rel)
  change(file)
  writeFileSync(join(root, rel), JSON.stringify(file, null, 2))
}

const conflictCopies = (folder, stem) =>
  readdirSync(join(root, folder)).filter((name) => name.startsWith(stem) && name !== `${stem}.canvas` && name !== `${stem}.graph`)

test('a card another program adds 0.3, 1 and 2 s after the canvas saved survives the next edit', async () => {
  await win.patch('ui', { canvasPath: 'race.canvas', view: 'canvas' })
  await win.waitFor(`return document.querySelector('.cv-editor')?.dataset.loadedPath === 'race.canvas' && !!document.querySelector('[data-card-id="seed"]')`)
  let mine = 0
  const outside = []
  for (const delay of [300, 1000, 2000]) {
    await win.click('[data-add="node"]')
    mine++
    const ownCards = (f) => f.nodes.filter((n) => n.id !== 'seed' && !n.id.startsWith('outside-')).length
    const { at } = await onDisk('race.canvas', (f) => ownCards(f) === mine)
    await sleep(Math.max(0, at + delay - Date.now()))
    const id = `outside-${delay}`
    rewrite('race.canvas', (f) => f.nodes.push(card(id, 600 + delay, `From outside ${delay}`)))
    outside.push(id)
    await win.click('[data-add="node"]')
    mine++
    const { file } = await onDisk('race.canvas', (f) => ownCards(f) === mine && outside.every((o) => f.nodes.some((n) => n.id === o))).catch(async (error) => {
      console.log('DIAG', delay, await win.run(`return JSON.stringify({ cards: [...document.querySelectorAll('.cv-card')].map((c) => c.dataset.cardId), errors: window.__errors })`))
      throw error
    })
    assert.ok(file.nodes.some((n) => n.id === 'seed'))
  }
  // The file settles with everything, and the board shows what the file holds.
  await sleep(1500)
  const file = read('race.canvas')
  assert.deepEqual(file.nodes.filter((n) => n.id.startsWith('outside-')).map((n) => n.id), outside)
  assert.equal(file.nodes.length, 1 + outside.length + mine)
  await win.waitFor(`return document.querySelectorAll('.cv-card').length === ${file.nodes.length}`)
  assert.deepEqual(conflictCopies('.', 'race'), [])
  assert.deepEqual(await win.run(`return window.__alerts`), [])
  assert.equal(await win.run(`return window.__confirms`), 0)
})

test('a card changed both in the view and by another program keeps the other version in a conflict copy', async () => {
  await win.patch('ui', { canvasPath: 'clash.canvas', view: 'canvas' })
  await win.waitFor(`return document.querySelector('.cv-editor')?.dataset.loadedPath === 'clash.canvas' && !!document.querySelector('[data-card-id="c1"]')`)
  // The user renames the card; another program renames it too before the save is due.
  await win.run(`document.querySelector('[data-card-id="c1"] .cv-node-body').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`)
  await win.waitFor(`return document.activeElement?.classList.contains('cv-node-input')`)
  const input = await win.driver.findElement({ css: '[data-card-id="c1"] .cv-node-input' })
  await input.sendKeys('Mine')
  rewrite('clash.canvas', (f) => (f.nodes[0].text = 'Theirs'))
  await onDisk('clash.canvas', (f) => f.nodes[0].text === 'Mine')
  const copies = await (async () => {
    const until = Date.now() + 10_000
    while (Date.now() < until) {
      const found = conflictCopies('.', 'clash')
      if (found.length) return found
      await sleep(50)
    }
    return []
  })()
  assert.equal(copies.length, 1, `conflict copies: ${copies}`)
  const kept = JSON.parse(readFileSync(join(root, copies[0]), 'utf8'))
  assert.equal(kept.nodes[0].text, 'Theirs')
  assert.equal(await win.run(`return document.querySelector('[data-card-id="c1"] .cv-node-input')?.value ?? document.querySelector('[data-card-id="c1"] .cv-node-label')?.textContent`), 'Mine')
  assert.equal(await win.run(`return window.__confirms`), 0)
  // One notice that does not take the keys names the copy.
  await win.waitFor(`return document.querySelectorAll('.cn').length === 1`)
  assert.ok((await win.run(`return document.querySelector('.cn').textContent`)).includes(copies[0].replace(/\.canvas$/, '')))
  await shoot(win, 'canvas-conflict-notice')
  await win.run(`document.querySelector('.cn-close').click()`)
})

// --- the graph view -----------------------------------------------------------------------------

const FG = `const fg = document.querySelector('.gv-area').__forceGraph;`

async function clickAt({ x, y }) {
  await win.driver.actions({ async: true }).move({ x, y, origin: 'viewport' }).pause(150).click().perform()
}

// A point of the drawing area as far as can be from every drawn node, so that the click lands on the
// background (the layout may still be moving the nodes).
function emptySpot() {
  return win.run(`${FG} const r = document.querySelector('.gv-area').getBoundingClientRect();
    const drawn = fg.graphData().nodes.filter((n) => Number.isFinite(n.x)).map((n) => fg.graph2ScreenCoords(n.x, n.y));
    let best = null;
    for (let x = 40; x < r.width - 40; x += 20) for (let y = 40; y < r.height - 40; y += 20) {
      const d = Math.min(Infinity, ...drawn.map((p) => Math.hypot(p.x - x, p.y - y)));
      if (!best || d > best.d) best = { x, y, d };
    }
    return { x: Math.round(r.left + best.x), y: Math.round(r.top + best.y) }`)
}

// A click on the background with the add tool opens the label dialog. Right after the drawing
// took new data the library may not take a click on the background yet: the click is tried again.
async function addNode(label) {
  for (let attempt = 1; ; attempt++) {
    await clickAt(await emptySpot())
    try {
      await win.waitFor(`return !!document.querySelector('.id-field')`, { timeout: 2000 })
      break
    } catch (error) {
      if (attempt === 5) throw error
    }
  }
  await win.run(`const f = document.querySelector('.id-field'); f.value = arguments[0]; f.dispatchEvent(new Event('input'))`, label)
  await win.click('.id-confirm')
}

test('a node another program adds 0.3, 1 and 2 s after the graph saved survives the next edit', async () => {
  const path = 'graphs/Race.graph'
  await win.patch('ui', { graphPath: path, view: 'graph' })
  await win.waitFor(`const g = document.querySelectorAll('.gv'); return g.length === 1 && !/leave/.test(g[0].className) && !!document.querySelector('.gv-edit')`)
  await win.waitFor(`${FG} return fg && fg.graphData().nodes.some((n) => n.id === 'seed')`)
  await win.click('.gv-edit')
  await win.click('[data-tool="addNode"]')
  const labels = []
  const outside = []
  const own = (f) => f.nodes.filter((n) => labels.includes(n.label)).length
  for (const delay of [300, 1000, 2000]) {
    labels.push(`Mine ${labels.length + 1}`)
    await addNode(labels.at(-1))
    const { at } = await onDisk(path, (f) => own(f) === labels.length)
    await sleep(Math.max(0, at + delay - Date.now()))
    const id = `outside-${delay}`
    rewrite(path, (f) => f.nodes.push({ id, label: `From outside ${delay}` }))
    outside.push(id)
    labels.push(`Mine ${labels.length + 1}`)
    await addNode(labels.at(-1))
    await onDisk(path, (f) => own(f) === labels.length && outside.every((o) => f.nodes.some((n) => n.id === o)))
  }
  await sleep(1500)
  const file = read(path)
  assert.deepEqual(file.nodes.filter((n) => n.id.startsWith('outside-')).map((n) => n.id), outside)
  assert.equal(file.nodes.length, 1 + outside.length + labels.length)
  await win.waitFor(`${FG} return fg.graphData().nodes.length === ${file.nodes.length}`)
  assert.deepEqual(conflictCopies('graphs', 'Race'), [])
  assert.deepEqual(await win.run(`return window.__alerts`), [])
})

test('a node another program adds while the graph view’s save is pending is merged into it', async () => {
  const path = 'graphs/Race.graph'
  const before = read(path).nodes.length
  await addNode('Pending')
  rewrite(path, (f) => f.nodes.push({ id: 'outside-pending', label: 'From outside, pending' }))
  const { file } = await onDisk(path, (f) => f.nodes.some((n) => n.label === 'Pending') && f.nodes.some((n) => n.id === 'outside-pending'))
  assert.equal(file.nodes.length, before + 2)
  await win.waitFor(`${FG} return fg.graphData().nodes.some((n) => n.id === 'outside-pending') && fg.graphData().nodes.some((n) => n.label === 'Pending')`)
  assert.deepEqual(conflictCopies('graphs', 'Race'), [])
})
