// The graph view in the real window: the automatic graph of the vault, graph files made, drawn,
// bound, renamed and deleted by hand, and one drawn by an AI service on the loopback interface,
// all checked in the files on disk.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
const FG = `const fg = document.querySelector('.gv-area').__forceGraph;`
let home
let win
let root
let server
let requests = []

before(async () => {
  server = createServer((req, res) => {
    let body = ''
    req.on('data', (chunk) => (body += chunk))
    req.on('end', () => {
      requests.push({ url: req.url, auth: req.headers.authorization, body: JSON.parse(body) })
      const content =
        'Sure, here it is:\n```json\n{"nodes":[{"label":"HTML"},{"label":"CSS"},{"label":"<JS>"}],' +
        '"edges":[{"source":"HTML","target":"CSS"},{"source":"CSS","target":"HTML"},{"source":"CSS","target":"<JS>"},{"source":"x","target":"CSS"}]}\n```'
      res.writeHead(200, { 'Content-Type': 'application/json' })
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content } }] }))
    })
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  home = makeHome()
  root = makeVault({
    'a.md': '# A\n\n[[b]] [[b]] [[a]] [[Ghost]] [[ghost]]\n',
    'b.md': '# B\n\n[[a]]\n',
    'c.md': '# C\n',
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.run(`window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m)); window.confirm = () => true; window.__viewLog = [];
    { const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia; p._s.get('ui').$subscribe(() => window.__viewLog.push(p.state.value.ui.view + '@' + Math.round(performance.now()))) }
    window.__errors = []; window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)))`)
})
after(async () => {
  await win?.quit()
  home?.remove()
  server?.close()
})

const counts = () => win.run(`return document.querySelector('.gv-counts')?.textContent.trim()`)
const alerts = () => win.run(`return window.__alerts.splice(0)`)
const graphFile = (rel) => JSON.parse(readFileSync(join(root, rel), 'utf8'))
const graphFiles = () => (existsSync(join(root, 'graphs')) ? readdirSync(join(root, 'graphs')).sort() : [])

async function waitForDisk(check, message, timeout = 10_000) {
  const until = Date.now() + timeout
  let last
  while (Date.now() < until) {
    try {
      last = check()
      if (last) return last
    } catch (error) {
      last = error
    }
    await sleep(100)
  }
  throw new Error(`timed out waiting for ${message} (last: ${last})`)
}

// Waits until the layout has cooled down and the library's hit canvas has caught up.
async function settled() {
  await win.waitFor(`return document.querySelector('.gv-area')?.getAttribute('data-settled') === '1'`, { timeout: 15_000 })
  await sleep(1000)
}

// Viewport coordinates of a drawn node.
function nodePoint(id) {
  return win.run(
    `${FG} const n = fg.graphData().nodes.find((n) => n.id === arguments[0]); if (!n) return null;
     const r = document.querySelector('.gv-area').getBoundingClientRect(); const s = fg.graph2ScreenCoords(n.x, n.y);
     return { x: Math.round(r.left + s.x), y: Math.round(r.top + s.y) }`,
    id,
  )
}

const drawnNodes = () => win.run(`${FG} return fg.graphData().nodes.map((n) => ({ id: n.id, label: n.label, note: n.note }))`)

async function clickAt({ x, y }) {
  await win.driver.actions({ async: true }).move({ x, y, origin: 'viewport' }).pause(150).click().perform()
}

// Shows the graph view and waits until the one instance on the page is the entered one (the view
// that left may still stand in the page while its leave transition runs).
async function showGraph() {
  await win.patch('ui', { view: 'graph' })
  const entered = `const g = document.querySelectorAll('.gv'); return g.length === 1 && !/leave/.test(g[0].className)`
  await win.waitFor(entered)
  await sleep(400)
  await win.waitFor(entered)
}

async function typeInDialog(text) {
  try {
    await win.waitFor(`return !!document.querySelector('.id-field')`)
  } catch (error) {
    console.log('DIAG', await win.run(`${PINIA} return JSON.stringify({ view: p.state.value.ui.view, gv: !!document.querySelector('.gv'), log: window.__viewLog })`))
    throw error
  }
  await win.run(
    `const f = document.querySelector('.id-field'); f.value = arguments[0]; f.dispatchEvent(new Event('input'))`,
    text,
  )
  await win.click('.id-confirm')
}

async function chooseMenuItem(label) {
  await win.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === ${JSON.stringify(label)})`)
  await win.run(
    `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]).click()`,
    label,
  )
}

test('Ctrl+G shows the automatic graph; its counts follow the index and the check boxes', async () => {
  await win.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'g', ctrlKey: true }))`)
  await win.waitFor(`return !!document.querySelector('.gv-counts')`)
  assert.equal((await win.store('ui')).view, 'graph')
  // Three notes and two grey nodes (targets differing in case); a→b twice, b→a, a→Ghost, a→ghost.
  assert.equal(await counts(), '5 节点 · 5 连接')
  const entry = await win.run(`return document.querySelector('.gv-entry-auto').textContent`)
  assert.match(entry, /3$/)
  await win.click('.gv-orphans')
  await win.waitFor(`return document.querySelector('.gv-counts').textContent.includes('4 节点')`)
  await win.click('.gv-unresolved')
  await win.waitFor(`return document.querySelector('.gv-counts').textContent.trim() === '2 节点 · 3 连接'`)
  await win.click('.gv-orphans')
  await win.click('.gv-unresolved')
  await win.waitFor(`return document.querySelector('.gv-counts').textContent.trim() === '5 节点 · 5 连接'`)
  const labels = await win.run(`${FG} return fg.graphData().nodes.map((n) => fg.nodeLabel()(n))`)
  assert.ok(labels.includes('Ghost（未创建）'), labels.join())
})

// Large vaults lay the automatic graph out in a worker; small ones in the library itself.
for (const [how, minimum] of [['in the library', null], ['in the worker', 0]]) {
  test(`re-layout ${how} lays the automatic graph out again and it comes to rest where it was drawn`, async () => {
    await settled()
    await win.run(`window.__kvlGraphWorkerMinNodes = arguments[0] ?? undefined`, minimum)
    const positions = () => win.run(`${FG} return fg.graphData().nodes.map((n) => [n.id, n.x, n.y])`)
    const before = await positions()
    assert.ok(before.every(([, x, y]) => Number.isFinite(x) && Number.isFinite(y)), JSON.stringify(before))
    await win.click('.gv-relayout')
    assert.equal(await win.run(`return document.querySelector('.gv-area').getAttribute('data-settled')`), null)
    await settled()
    const after = await positions()
    await win.run(`delete window.__kvlGraphWorkerMinNodes`)
    assert.deepEqual(after.map(([id]) => id), before.map(([id]) => id))
    assert.ok(after.every(([, x, y]) => Number.isFinite(x) && Number.isFinite(y)), JSON.stringify(after))
    assert.ok(after.some(([, x, y], i) => x !== before[i][1] || y !== before[i][2]), 'nothing moved')
  })
}

test('a click on a note node opens the note in the editor', async () => {
  await settled()
  await clickAt(await nodePoint('b.md'))
  await win.waitFor(`${PINIA} return p.state.value.ui.view === 'editor'`)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'b.md'`)
})

test('a node answers a click as soon as it is drawn, while the layout still settles', async () => {
  await win.patch('ui', { view: 'editor' })
  await win.waitFor(`return !document.querySelector('.gv')`)
  await win.run(`performance.clearMarks('kvl-graph-frame')`)
  await win.patch('ui', { view: 'graph' })
  await win.waitFor(`return performance.getEntriesByName('kvl-graph-frame').length > 0`)
  // A press and release at the node where it is drawn now, in one go: the node keeps moving.
  const settling = await win.run(
    `${FG} const n = fg.graphData().nodes.find((n) => n.id === 'a.md');
     const area = document.querySelector('.gv-area'); const r = area.getBoundingClientRect();
     const s = fg.graph2ScreenCoords(n.x, n.y);
     const at = { clientX: r.left + s.x, clientY: r.top + s.y, button: 0, buttons: 1, pointerType: 'mouse', pointerId: 1, bubbles: true, cancelable: true };
     const canvas = area.querySelector('canvas');
     for (const type of ['pointermove', 'pointerdown', 'pointerup']) canvas.dispatchEvent(new PointerEvent(type, at));
     return area.getAttribute('data-settled') !== '1'`,
  )
  assert.ok(settling, 'the layout had come to rest before the click')
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'a.md' && p.state.value.ui.view === 'editor'`, { timeout: 3000 })
})

test('new graphs take the typed name made safe, numbered when taken', async () => {
  await showGraph()
  await win.click('.gv-plus')
  await typeInDialog('Q3/Plan')
  await waitForDisk(() => graphFiles().includes('Q3-Plan.graph'), 'graphs/Q3-Plan.graph')
  assert.deepEqual(graphFile('graphs/Q3-Plan.graph'), { version: 1, mode: 'manual', nodes: [], edges: [] })
  await win.waitFor(`${PINIA} return p.state.value.ui.graphPath === 'graphs/Q3-Plan.graph'`)
  await win.click('.gv-new')
  await typeInDialog('Q3/Plan')
  await waitForDisk(() => graphFiles().includes('Q3-Plan 2.graph'), 'graphs/Q3-Plan 2.graph')
  await win.waitFor(`return document.querySelectorAll('.gv-entry-file').length === 2`)
  assert.equal(await win.run(`return document.querySelector('.gv-empty')?.textContent.length > 0`), true)
})

test('nodes added, linked and dragged by hand land in the file, also when leaving at once', async () => {
  const path = 'graphs/Q3-Plan 2.graph'
  await win.click('.gv-edit')
  await win.click('[data-tool="addNode"]')
  const box = await win.run(`const r = document.querySelector('.gv-area').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }`)
  await clickAt({ x: Math.round(box.x + box.w * 0.35), y: Math.round(box.y + box.h * 0.5) })
  await typeInDialog('Alpha')
  await waitForDisk(() => graphFile(path).nodes.length === 1, 'one node')
  await clickAt({ x: Math.round(box.x + box.w * 0.65), y: Math.round(box.y + box.h * 0.5) })
  await typeInDialog('Beta')
  const file = await waitForDisk(() => (graphFile(path).nodes.length === 2 ? graphFile(path) : null), 'two nodes')
  const [alpha, beta] = file.nodes
  assert.match(alpha.id, /^n-[0-9a-z]+-1$/)
  assert.match(beta.id, /^n-[0-9a-z]+-2$/)
  assert.deepEqual(Object.keys(alpha), ['id', 'label', 'x', 'y'])
  assert.equal(alpha.label, 'Alpha')

  await win.click('[data-tool="link"]')
  await settled()
  await clickAt(await nodePoint(alpha.id))
  await win.waitFor(`return !!document.querySelector('.gv-link-hint')`)
  await clickAt(await nodePoint(beta.id))
  await waitForDisk(() => graphFile(path).edges.length === 1, 'one edge')
  assert.deepEqual(graphFile(path).edges, [{ source: alpha.id, target: beta.id }])

  await settled()
  const before = graphFile(path).nodes[0]
  const from = await nodePoint(alpha.id)
  await win.driver
    .actions({ async: true })
    .move({ x: from.x, y: from.y, origin: 'viewport' })
    .pause(150)
    .press()
    .move({ x: from.x + 40, y: from.y + 60, origin: 'viewport', duration: 200 })
    .move({ x: from.x + 80, y: from.y + 120, origin: 'viewport', duration: 200 })
    .release()
    .perform()
  await win.click('.gv-back')
  const moved = await waitForDisk(() => {
    const node = graphFile(path).nodes[0]
    return Math.hypot(node.x - before.x, node.y - before.y) > 20 ? node : null
  }, 'the dragged position')
  assert.ok(moved.y > before.y)
  assert.equal((await win.store('ui')).view, 'editor')
})

test('binding a node from its menu writes the note path', async () => {
  const path = 'graphs/Q3-Plan 2.graph'
  await showGraph()
  await win.waitFor(`${FG} return fg && fg.graphData().nodes.length === 2`)
  await settled()
  const id = graphFile(path).nodes[0].id
  const at = await nodePoint(id)
  await win.run(
    `document.querySelector('.gv-area').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: arguments[0], clientY: arguments[1] }))`,
    at.x,
    at.y,
  )
  await chooseMenuItem('绑定笔记…')
  await typeInDialog('B')
  await waitForDisk(() => graphFile(path).nodes[0].note === 'b.md', 'the bound note')
  assert.deepEqual(Object.keys(graphFile(path).nodes[0]), ['id', 'label', 'x', 'y', 'note'])
  // A name that resolves to no note is refused.
  await win.run(
    `document.querySelector('.gv-area').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: arguments[0], clientY: arguments[1] }))`,
    (await nodePoint(graphFile(path).nodes[1].id)).x,
    (await nodePoint(graphFile(path).nodes[1].id)).y,
  )
  await chooseMenuItem('绑定笔记…')
  await typeInDialog('nobody')
  await win.waitFor(`return window.__alerts.length > 0`)
  assert.deepEqual(await alerts(), ['没有找到这篇笔记'])
})

test('an outside edit of the open graph file reloads it', async () => {
  const path = 'graphs/Q3-Plan 2.graph'
  const file = graphFile(path)
  file.nodes.push({ id: 'outside', label: 'Gamma <b>', extra: true })
  file.extraTop = 'dropped on save'
  writeFileSync(join(root, path), JSON.stringify(file, null, 2))
  await win.waitFor(`${FG} return fg.graphData().nodes.some((n) => n.id === 'outside')`, { timeout: 15_000 })
  const label = await win.run(`${FG} return fg.nodeLabel()(fg.graphData().nodes.find((n) => n.id === 'outside'))`)
  assert.equal(label, 'Gamma &lt;b&gt;')
  // The next edit writes the file anew: the extra node key stays, the extra top-level key goes.
  await win.click('.gv-edit')
  await win.click('[data-tool="addNode"]')
  const box = await win.run(`const r = document.querySelector('.gv-area').getBoundingClientRect(); return { x: r.left + 40, y: r.top + 40 }`)
  await clickAt({ x: Math.round(box.x), y: Math.round(box.y) })
  await typeInDialog('Delta')
  const saved = await waitForDisk(() => (graphFile(path).nodes.length === 4 ? graphFile(path) : null), 'four nodes')
  assert.equal(saved.extraTop, undefined)
  assert.deepEqual(Object.keys(saved), ['version', 'mode', 'nodes', 'edges'])
  assert.equal(saved.nodes.find((n) => n.id === 'outside').extra, true)
})

test('an unreadable graph file is shown read-only and never written over', async () => {
  const broken = 'graphs/Broken.graph'
  writeFileSync(join(root, broken), '{"nodes": [ oops')
  await win.waitFor(`return [...document.querySelectorAll('.gv-entry-file')].some((e) => e.dataset.path === 'graphs/Broken.graph')`, { timeout: 15_000 })
  await win.click('.gv-entry-file[data-path="graphs/Broken.graph"]')
  await win.waitFor(`return window.__alerts.length > 0`)
  const [message] = await alerts()
  assert.match(message, /^图谱文件解析失败: /)
  assert.equal(await win.run(`return document.querySelector('.gv-edit').disabled`), true)
  await win.click('.gv-back')
  await sleep(600)
  assert.equal(readFileSync(join(root, broken), 'utf8'), '{"nodes": [ oops')
  // A later good version on disk loads and makes it editable again.
  await showGraph()
  await win.waitFor(`return window.__alerts.length > 0`)
  assert.match((await alerts())[0], /^图谱文件解析失败: /)
  writeFileSync(join(root, broken), JSON.stringify({ version: 1, mode: 'manual', nodes: [{ id: 'k', label: 'K' }], edges: [] }))
  await win.waitFor(`return document.querySelector('.gv-edit') && !document.querySelector('.gv-edit').disabled`, { timeout: 15_000 })
  assert.deepEqual(await alerts(), [])
  // A quiet reload that fails makes it read-only again, without an alert, and writes nothing.
  writeFileSync(join(root, broken), '{"nodes": 3, "edges": []}')
  await win.waitFor(`return document.querySelector('.gv-edit')?.disabled === true`, { timeout: 15_000 })
  await win.click('.gv-back')
  await sleep(600)
  assert.equal(readFileSync(join(root, broken), 'utf8'), '{"nodes": 3, "edges": []}')
  assert.deepEqual(await alerts(), [])
  await win.patch('ui', { graphPath: '' })
})

test('rename and delete from the list menu', async () => {
  await showGraph()
  await win.waitFor(`return !!document.querySelector('.gv-entry-file[data-path="graphs/Q3-Plan.graph"]')`)
  const menuOn = (path) =>
    win.run(
      `const e = document.querySelector('.gv-entry-file[data-path="' + arguments[0] + '"]'); const r = e.getBoundingClientRect();
       e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 8 }))`,
      path,
    )
  await menuOn('graphs/Q3-Plan.graph')
  await chooseMenuItem('重命名图谱')
  await typeInDialog('Renamed')
  await waitForDisk(() => graphFiles().includes('Renamed.graph') && !graphFiles().includes('Q3-Plan.graph'), 'the renamed file')
  await win.waitFor(`${PINIA} return p.state.value.ui.graphPath === 'graphs/Renamed.graph'`)
  await win.waitFor(`return document.querySelector('.gv-name').textContent.trim() === 'Renamed'`)
  await menuOn('graphs/Renamed.graph')
  await chooseMenuItem('删除图谱')
  await waitForDisk(() => !graphFiles().includes('Renamed.graph'), 'the deleted file')
  await win.waitFor(`${PINIA} return p.state.value.ui.graphPath === ''`)
  await win.waitFor(`return ![...document.querySelectorAll('.gv-entry-file')].some((e) => e.dataset.path === 'graphs/Renamed.graph')`)
  assert.deepEqual(await alerts(), [])
})

test('the AI draws a graph from its answer; the request carries the prompt and the system text', async () => {
  await win.run(
    `${PINIA} const s = p._s.get('settings'); s.data.ai_api_key = 'sk-test'; s.data.ai_base_url = arguments[0]; s.data.ai_model = 'm1'; return s.persist()`,
    `http://127.0.0.1:${server.address().port}/v1`,
  )
  await sleep(300)
  requests = []
  await win.click('.gv-ai')
  await win.waitFor(`return !!document.querySelector('.gv-ai-prompt')`)
  await win.run(`const f = document.querySelector('.gv-ai-prompt'); f.value = '  a web roadmap  '; f.dispatchEvent(new Event('input'))`)
  await win.click('.gv-ai-run')
  const name = await waitForDisk(() => graphFiles().find((f) => /^AI-\d{8}-\d{4}\.graph$/.test(f)), 'the AI graph')
  assert.equal(requests.length, 1)
  const [request] = requests
  assert.equal(request.url, '/v1/chat/completions')
  assert.equal(request.auth, 'Bearer sk-test')
  assert.equal(request.body.model, 'm1')
  assert.equal(request.body.messages[1].content, 'a web roadmap')
  assert.equal(request.body.messages[0].role, 'system')
  assert.match(request.body.messages[0].content, /^你是知识图谱生成器。/)
  assert.equal(request.body.messages[0].content.split('\n').length, 3)
  const file = graphFile(`graphs/${name}`)
  assert.deepEqual(file.nodes.map((n) => n.label), ['HTML', 'CSS', '<JS>'])
  const label = new Map(file.nodes.map((n) => [n.id, n.label]))
  assert.deepEqual(file.edges.map((e) => `${label.get(e.source)}-${label.get(e.target)}`), ['HTML-CSS', 'CSS-<JS>'])
  await win.waitFor(`${PINIA} return p.state.value.ui.graphPath === ${JSON.stringify('graphs/' + name)}`)
  await win.waitFor(`return !document.querySelector('.gv-ai-prompt')`)
})

test('nothing above raised an error in the page', async () => {
  assert.deepEqual(await win.run(`return window.__errors`), [])
})
