// The canvas editor in the real window: cards added, moved, resized, joined
// and edited land in the .canvas file (and a note card's edit in its .md);
// outside changes reload the board; a file that cannot be read is never
// written over.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { answerOpenDialog, launch, makeHome, makeVault, sleep, tempDir, writeVaults } from './lib/frontend.mjs'

// A 2 × 2 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
)

const card = (id, type, x, y, width, height, more = {}) => ({ id, type, x, y, width, height, ...more })

const BOARD = {
  nodes: [
    card('a', 'node', 0, 0, 160, 44, { text: 'Alpha', color: '2' }),
    card('b', 'node', 400, 0, 160, 44, { text: 'Beta' }),
    card('t', 'text', 0, 200, 360, 200, { text: 'hello' }),
  ],
  edges: [],
}

let home
let root
let win
let outside

before(async () => {
  home = makeHome()
  outside = tempDir('kvl-pics-')
  writeFileSync(join(outside, 'pic.png'), PNG)
  root = makeVault({
    'n.md': '# Noted\n\nbody [[m]]\n',
    'm.md': 'm',
    'board.canvas': JSON.stringify(BOARD),
    'empty.canvas': '{"nodes":[],"edges":[]}',
    'first.canvas': JSON.stringify({ nodes: [card('t1', 'text', 0, 0, 360, 200, { text: '' })], edges: [] }),
    'second.canvas': JSON.stringify({ nodes: [card('s1', 'node', 0, 0, 160, 44, { text: 'Second' })], edges: [] }),
    'broken.canvas': '{"nodes": [ {"id": "x"',
    'notes.canvas': JSON.stringify({ nodes: [card('f', 'file', 0, 0, 420, 320, { file: 'n.md' })], edges: [] }),
    'gesture.canvas': JSON.stringify({
      nodes: [card('g1', 'node', 0, 0, 160, 44, { text: 'From' }), card('g2', 'file', 0, 120, 420, 320, { file: 'n.md' }), card('g3', 'node', 520, 0, 160, 44, { text: 'To' })],
      edges: [],
    }),
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
})

after(async () => {
  await win?.quit()
  home?.remove()
})

const onDisk = (name) => JSON.parse(readFileSync(join(root, name), 'utf8'))

async function waitDisk(name, predicate, timeout = 5000) {
  const until = Date.now() + timeout
  let last
  while (Date.now() < until) {
    try {
      last = onDisk(name)
      if (predicate(last)) return last
    } catch (error) {
      last = error
    }
    await sleep(100)
  }
  throw new Error(`${name} never matched; last: ${JSON.stringify(last)}`)
}

async function openCanvas(path) {
  await win.patch('ui', { canvasPath: path, view: 'canvas' })
  await win.waitFor(`return document.querySelector('.cv-editor')?.dataset.loadedPath === ${JSON.stringify(path)}`)
}

// The centre of an element in viewport pixels.
async function centre(selector) {
  const r = await win.run(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]`,
    selector,
  )
  return r.map(Math.round)
}

const scale = () => win.run(`return Number(document.querySelector('.cv-percent').textContent.replace('%', '')) / 100`)

// Presses at the start, moves through the points and releases at the last.
async function drag([x, y], ...points) {
  let actions = win.driver.actions().move({ x, y, origin: 'viewport' }).press()
  for (const [px, py] of points) actions = actions.move({ x: Math.round(px), y: Math.round(py), origin: 'viewport', duration: 60 })
  await actions.release().perform()
}

async function clickAt([x, y]) {
  await win.driver.actions().move({ x, y, origin: 'viewport' }).press().release().perform()
}

// A press near the viewport's bottom-right corner, where the boards of these tests leave empty space.
async function pressEmptyBoard() {
  const [x, y] = await win.run(`const r = document.querySelector('.cv-viewport').getBoundingClientRect(); return [Math.round(r.right - 8), Math.round(r.bottom - 8)]`)
  await clickAt([x, y])
}

const cardSel = (id) => `.cv-card[data-card-id="${id}"]`

test('an empty canvas opens at 100 % with the board origin at the top-left', async () => {
  await openCanvas('empty.canvas')
  assert.equal(await scale(), 1)
  const m = await win.run(`const m = new DOMMatrix(getComputedStyle(document.querySelector('.cv-board')).transform); return [m.a, m.d, m.e, m.f]`)
  assert.deepEqual(m, [1, 1, 0, 0])
  assert.equal(await win.run(`return document.querySelector('.cv-name').textContent`), 'empty')
})

test('each kind of card is added and written', async () => {
  await openCanvas('empty.canvas')
  await win.click('[data-add="node"]')
  await win.click('[data-add="text"]')
  await win.click('[data-add="note"]')
  await win.waitFor(`return document.querySelectorAll('.cv-pick').length === 2 && document.activeElement?.classList.contains('cv-picker-input')`)
  await win.run(`[...document.querySelectorAll('.cv-pick')].find((b) => b.textContent.includes('n.md')).click()`)
  await win.waitFor(`return document.querySelector('.cv-card-file .cv-note h1')?.textContent === 'Noted'`)
  const before = (await win.run(`return document.querySelectorAll('.cv-card').length`))
  await win.click('[data-add="image"]')
  await answerOpenDialog(win, join(outside, 'pic.png'))
  await win.waitFor(`return document.querySelectorAll('.cv-card').length === ${before + 1}`)
  const file = await waitDisk('empty.canvas', (f) => f.nodes.length === 4)
  assert.deepEqual(
    file.nodes.map((n) => [n.type, n.width, n.height]),
    [
      ['node', 160, 44],
      ['text', 360, 200],
      ['file', 420, 320],
      ['image', 420, 300],
    ],
  )
  assert.equal(file.nodes[0].text, '节点')
  assert.equal(file.nodes[1].text, '')
  assert.equal(file.nodes[2].file, 'n.md')
  assert.match(file.nodes[3].file, /^assets\/Pasted image \d{14}\.png$/)
  assert.deepEqual(readFileSync(join(root, file.nodes[3].file)), PNG)
  for (const node of file.nodes) {
    assert.match(node.id, /^[0-9a-f-]{36}$/)
    assert.deepEqual(Object.keys(node), ['id', 'type', 'x', 'y', 'width', 'height', node.file ? 'file' : 'text'])
  }
  await win.waitFor(`return document.querySelector('.cv-card-image img')?.naturalWidth === 2`)
})

test('a moved card lands on disk at whole numbers; extra keys stay', async () => {
  await openCanvas('board.canvas')
  const s = await scale()
  const [x, y] = await centre(cardSel('a') + ' .cv-node-body')
  await drag([x, y], [x + 20, y + 10], [x + 60, y + 30])
  const file = await waitDisk('board.canvas', (f) => f.nodes[0].x !== 0)
  assert.equal(file.nodes[0].x, Math.round(60 / s))
  assert.equal(file.nodes[0].y, Math.round(30 / s))
  assert.equal(file.nodes[0].color, '2')
  assert.deepEqual(Object.keys(file.nodes[0]), ['id', 'type', 'x', 'y', 'width', 'height', 'text', 'color'])
})

test('resizing stops at 160 × 100', async () => {
  await openCanvas('board.canvas')
  const [x, y] = await centre(cardSel('t') + ' .cv-resize')
  await drag([x, y], [x - 200, y - 150], [x - 600, y - 500])
  const file = await waitDisk('board.canvas', (f) => f.nodes[2].width === 160)
  assert.equal(file.nodes[2].height, 100)
})

test('a connection dragged from an anchor joins the nearest side of the card it is dropped on', async () => {
  await openCanvas('board.canvas')
  const start = await centre(cardSel('a') + ' .cv-anchor-right')
  const target = await win.run(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + 6, r.top + r.height / 2]`,
    cardSel('b'),
  )
  await drag(start, [start[0] + 10, start[1]], [target[0] - 20, target[1]], target)
  const file = await waitDisk('board.canvas', (f) => f.edges.length === 1)
  assert.deepEqual(
    { ...file.edges[0], id: undefined },
    { id: undefined, fromNode: 'a', fromSide: 'right', toNode: 'b', toSide: 'left' },
  )
  assert.match(file.edges[0].id, /^[0-9a-f-]{36}$/)
  await win.waitFor(`return document.querySelectorAll('.cv-link').length === 1`)
})

test('an anchor released in place arms it; the next card pressed is joined at its centre', async () => {
  await openCanvas('board.canvas')
  const before = onDisk('board.canvas').edges.length
  const start = await centre(cardSel('b') + ' .cv-anchor-bottom')
  await drag(start, [start[0] + 3, start[1]])
  await win.waitFor(`return !!document.querySelector('.cv-armed') && document.querySelector(${JSON.stringify(cardSel('b'))}).classList.contains('is-armed')`)
  assert.equal(await win.run(`return document.querySelector('.cv-viewport').style.cursor`), 'crosshair')
  await clickAt(await centre(cardSel('t') + ' .cv-head'))
  const file = await waitDisk('board.canvas', (f) => f.edges.length === before + 1)
  const edge = file.edges.at(-1)
  assert.equal(edge.fromNode, 'b')
  assert.equal(edge.fromSide, 'bottom')
  assert.equal(edge.toNode, 't')
  assert.equal(await win.run(`return !!document.querySelector('.cv-armed')`), false)
})

test('a connection dragged across a note card, then a card moved, select no text and start no drag-and-drop', async () => {
  await openCanvas('gesture.canvas')
  await win.waitFor(`return document.querySelector('${cardSel('g2')} .cv-note h1')?.textContent === 'Noted'`)
  await win.run(`window.__drags = 0; document.addEventListener('dragstart', () => window.__drags++, true); getSelection().removeAllRanges()`)
  const selected = () => win.run(`return getSelection().toString()`)
  // From the first node's bottom anchor down over the note's text, and back up to the other node.
  const start = await centre(cardSel('g1') + ' .cv-anchor-bottom')
  const heading = await centre(cardSel('g2') + ' .cv-note h1')
  const target = await centre(cardSel('g3') + ' .cv-node-body')
  await drag(start, [start[0], start[1] + 10], heading, [heading[0] + 120, heading[1] + 60], target)
  await waitDisk('gesture.canvas', (f) => f.edges.length === 1 && f.edges[0].toNode === 'g3')
  assert.equal(await selected(), '')
  // A card pressed on its note text and moved, and a resize: each only moves or sizes the card.
  const [x, y] = await centre(cardSel('g2') + ' .cv-note h1')
  await drag([x, y], [x + 20, y + 5], [x + 40, y + 10])
  await waitDisk('gesture.canvas', (f) => f.nodes[1].x !== 0)
  const [rx, ry] = await centre(cardSel('g2') + ' .cv-resize')
  await drag([rx, ry], [rx + 20, ry + 20], [rx + 40, ry + 30])
  await waitDisk('gesture.canvas', (f) => f.nodes[1].width > 420)
  assert.equal(await selected(), '')
  assert.equal(await win.run(`return window.__drags`), 0)
})

test('a selected connection goes with Delete', async () => {
  await openCanvas('board.canvas')
  const count = onDisk('board.canvas').edges.length
  assert.ok(count >= 1)
  const onLine = await win.run(
    `const path = document.querySelector('.cv-link-hit'); const p = path.getPointAtLength(path.getTotalLength() / 3);
     const m = path.getScreenCTM(); return [Math.round(m.a * p.x + m.c * p.y + m.e), Math.round(m.b * p.x + m.d * p.y + m.f)]`,
  )
  await clickAt(onLine)
  await win.waitFor(`return !!document.querySelector('.cv-link.is-selected') && !!document.querySelector('.cv-link-del')`)
  await win.run(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true }))`)
  await waitDisk('board.canvas', (f) => f.edges.length === count - 1)
})

test('deleting a card takes the connections at it', async () => {
  writeFileSync(
    join(root, 'del.canvas'),
    JSON.stringify({
      nodes: [card('p', 'node', 0, 0, 160, 44), card('q', 'node', 300, 0, 160, 44), card('r', 'node', 0, 300, 160, 44)],
      edges: [
        { id: 'e1', fromNode: 'p', fromSide: 'right', toNode: 'q', toSide: 'left' },
        { id: 'e2', fromNode: 'r', fromSide: 'top', toNode: 'p', toSide: 'bottom', label: 'kept?' },
        { id: 'e3', fromNode: 'q', fromSide: 'bottom', toNode: 'r', toSide: 'right', label: 'kept' },
      ],
    }),
  )
  await sleep(1500) // the watcher's notice of the new file, which reloads the board, comes first
  await openCanvas('del.canvas')
  await win.click(cardSel('p') + ' .cv-node-del')
  const file = await waitDisk('del.canvas', (f) => f.nodes.length === 2)
  assert.deepEqual(file.edges, [{ id: 'e3', fromNode: 'q', fromSide: 'bottom', toNode: 'r', toSide: 'right', label: 'kept' }])
})

test('typing in a text card and in a node label is written', async () => {
  await openCanvas('board.canvas')
  const area = await win.driver.findElement({ css: cardSel('t') + ' textarea' })
  await area.click()
  await area.sendKeys(' world')
  await waitDisk('board.canvas', (f) => f.nodes[2].text === 'hello world')
  await win.run(`document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`, cardSel('b') + ' .cv-node-body')
  await win.waitFor(`return document.activeElement?.classList.contains('cv-node-input') && document.activeElement.selectionEnd === 4`)
  const input = await win.driver.findElement({ css: cardSel('b') + ' .cv-node-input' })
  await input.sendKeys('Gamma', Key.ENTER)
  await win.waitFor(`return !document.querySelector('.cv-node-input')`)
  await waitDisk('board.canvas', (f) => f.nodes[1].text === 'Gamma')
})

test('a note card edit is written to the note, not to the canvas', async () => {
  await openCanvas('notes.canvas')
  await win.waitFor(`return document.querySelector('.cv-note h1')?.textContent === 'Noted'`)
  const canvasBefore = readFileSync(join(root, 'notes.canvas'), 'utf8')
  await win.run(`document.querySelector('.cv-note').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`)
  await win.waitFor(`return !!document.querySelector('.cv-note-area') && !!document.querySelector('.cv-hint')`)
  const area = await win.driver.findElement({ css: '.cv-note-area' })
  await area.sendKeys('\nmore text')
  const until = Date.now() + 5000
  while (!readFileSync(join(root, 'n.md'), 'utf8').includes('more text') && Date.now() < until) await sleep(100)
  assert.ok(readFileSync(join(root, 'n.md'), 'utf8').endsWith('more text'))
  assert.equal(readFileSync(join(root, 'notes.canvas'), 'utf8'), canvasBefore)
})

test('a note changed by another program reloads in its card', async () => {
  await openCanvas('notes.canvas')
  await pressEmptyBoard()
  await win.waitFor(`return !!document.querySelector('.cv-note h1')`)
  await sleep(1100) // a later mtime second than the last write
  writeFileSync(join(root, 'n.md'), '# Rewritten outside\n')
  await win.waitFor(`return document.querySelector('.cv-note h1')?.textContent === 'Rewritten outside'`, { timeout: 8000 })
})

test('the wheel zooms between 15 % and 300 %', async () => {
  await openCanvas('board.canvas')
  const wheel = (dy, n) =>
    win.run(
      `const v = document.querySelector('.cv-viewport'); const r = v.getBoundingClientRect();
       for (let i = 0; i < arguments[1]; i++) v.dispatchEvent(new WheelEvent('wheel', { deltaY: arguments[0], clientX: r.left + 100, clientY: r.top + 100, bubbles: true, cancelable: true }))`,
      dy,
      n,
    )
  await win.run(`document.querySelector('.cv-percent').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`)
  assert.equal(await scale(), 1)
  await wheel(-100, 9)
  assert.equal(await scale(), 2.77)
  await wheel(-100, 5)
  assert.equal(await scale(), 3)
  await wheel(100, 40)
  assert.equal(await scale(), 0.15)
  await win.click('.cv-zoom-in')
  assert.equal(await scale(), 0.18)
  await win.click('.cv-fit')
  assert.ok((await scale()) <= 1)
})

test('a change made by another program reloads the board; an own save does not, however late its notice', async () => {
  await openCanvas('second.canvas')
  await win.run(`window.__cvReloads = 0; window.__cvObserver = new PerformanceObserver((l) => { window.__cvReloads += l.getEntries().filter((e) => e.name === 'kvl-canvas-load' || e.name === 'kvl-canvas-outside').length }); window.__cvObserver.observe({ entryTypes: ['mark'] })`)
  await win.click('[data-add="node"]')
  await waitDisk('second.canvas', (f) => f.nodes.length === 2)
  await sleep(2000) // past any notice of the own save
  assert.equal(await win.run(`return window.__cvReloads`), 0)
  const file = onDisk('second.canvas')
  file.nodes.push(card('z', 'node', 500, 500, 160, 44, { text: 'From outside' }))
  writeFileSync(join(root, 'second.canvas'), JSON.stringify(file))
  await win.waitFor(`return !!document.querySelector('.cv-card[data-card-id="z"]')`, { timeout: 8000 })
  assert.equal(await win.run(`return window.__cvReloads`), 1)
})

test('switching canvases in the file tree with a text edit pending writes it to the first file', async () => {
  await openCanvas('first.canvas')
  const area = await win.driver.findElement({ css: cardSel('t1') + ' textarea' })
  await area.click()
  await area.sendKeys('pending')
  await win.click('.ft-file[data-path="second.canvas"]')
  await win.waitFor(`return document.querySelector('.cv-editor')?.dataset.loadedPath === 'second.canvas'`)
  assert.equal(onDisk('first.canvas').nodes[0].text, 'pending')
  assert.ok(await win.run(`return !!document.querySelector('.cv-card[data-card-id="s1"]') && !document.querySelector('.cv-card[data-card-id="t1"]')`))
  await sleep(1000)
  assert.equal(onDisk('second.canvas').nodes.some((n) => n.text === 'pending'), false)
})

test('an unreadable canvas is shown read-only and never written over until it reads again', async () => {
  const broken = '{"nodes": [ {"id": "x"'
  await openCanvas('broken.canvas')
  await win.waitFor(`return !!document.querySelector('.cv-loadfail')`)
  const message = await win.run(`return document.querySelector('.cv-loadfail').textContent`)
  assert.ok(message.startsWith('无法读取此画布，已暂停编辑：'), message)
  assert.ok(message.length > '无法读取此画布，已暂停编辑：'.length)
  assert.equal(await win.run(`return document.querySelector('[data-add="node"]').disabled`), true)
  await win.run(`document.querySelector('[data-add="node"]').click()`)
  await sleep(1000)
  assert.equal(readFileSync(join(root, 'broken.canvas'), 'utf8'), broken)
  // A later disk change that parses makes it editable again.
  writeFileSync(join(root, 'broken.canvas'), JSON.stringify({ nodes: [card('ok', 'node', 0, 0, 160, 44, { text: 'Fixed' })], edges: [] }))
  await win.waitFor(`return !document.querySelector('.cv-loadfail') && !!document.querySelector('.cv-card[data-card-id="ok"]')`, { timeout: 8000 })
  // A quiet reload that fails pauses editing again, with the cards still shown.
  writeFileSync(join(root, 'broken.canvas'), '[1, 2')
  await win.waitFor(`return !!document.querySelector('.cv-loadfail')`, { timeout: 8000 })
  assert.ok(await win.run(`return !!document.querySelector('.cv-card[data-card-id="ok"]')`))
  const [x, y] = await centre(cardSel('ok') + ' .cv-node-body')
  await drag([x, y], [x + 40, y + 40], [x + 80, y + 80])
  await sleep(900)
  assert.equal(readFileSync(join(root, 'broken.canvas'), 'utf8'), '[1, 2')
})

test('a double click on a note card header opens the note in the editor', async () => {
  await openCanvas('notes.canvas')
  await win.run(`document.querySelector('.cv-head').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`)
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.ui.view === 'editor'`)
  assert.equal((await win.store('editor')).activePath, 'n.md')
})

test('screenshots of the canvas in both themes', async () => {
  writeFileSync(
    join(root, 'shot.canvas'),
    JSON.stringify({
      nodes: [
        card('s1', 'node', 0, 0, 160, 44, { text: 'Idea' }),
        card('s2', 'text', 260, -60, 360, 200, { text: 'A free text card' }),
        card('s3', 'file', 0, 200, 420, 320, { file: 'n.md' }),
        card('s4', 'file', 480, 200, 300, 200, { file: 'gone.md' }),
      ],
      edges: [
        { id: 'e1', fromNode: 's1', fromSide: 'bottom', toNode: 's3', toSide: 'top' },
        { id: 'e2', fromNode: 's1', fromSide: 'right', toNode: 's4', toSide: 'top' },
      ],
    }),
  )
  const dir = process.env.KORVEL_SHOTS ?? tempDir('kvl-shots-')
  mkdirSync(dir, { recursive: true })
  for (const theme of ['dark', 'light']) {
    await win.run(`document.documentElement.setAttribute('data-theme', arguments[0])`, theme)
    await openCanvas('shot.canvas')
    await win.waitFor(`return !!document.querySelector('.cv-note h1') && !!document.querySelector('.cv-note-error')`)
    await win.run(`document.querySelector('.cv-link-hit').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))`)
    await sleep(1500)
    win.screenshot(join(dir, `canvas-${theme}.png`))
  }
  assert.ok(readdirSync(dir).includes('canvas-light.png'))
  rmSync(join(root, 'shot.canvas'))
})

test('after a restart the board shows what was written', async () => {
  const file = onDisk('board.canvas')
  await win.quit()
  win = await launch(home)
  await win.waitFor(`return !!document.querySelector('.ws')`, { timeout: 15_000 })
  await openCanvas('board.canvas')
  await win.waitFor(`return document.querySelectorAll('.cv-card').length === ${file.nodes.length}`)
  const shown = await win.run(
    `return [...document.querySelectorAll('.cv-card')].map((c) => [c.dataset.cardId, c.style.left, c.style.width])`,
  )
  assert.deepEqual(
    shown,
    file.nodes.map((n) => [n.id, n.x + 'px', n.width + 'px']),
  )
  assert.equal(await win.run(`return document.querySelectorAll('.cv-link').length`), file.edges.length)
  assert.equal(await win.run(`return document.querySelector('[data-card-id="b"] .cv-node-label').textContent`), 'Gamma')
})
