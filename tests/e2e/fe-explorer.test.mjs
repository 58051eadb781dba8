// The file explorer in the real window: hidden names, its three menus, new
// folder and canvas, duplicate, rename, delete to the Trash, Ctrl-click marks
// and import through the native dialog, each checked on disk.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, shoot, makeHome, makeVault, sleep, tempDir, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
let home
let win
let root
before(async () => {
  home = makeHome()
  root = makeVault({
    'a.md': '# A\n',
    'b.md': '# B\n',
    'c.md': '# C\n',
    'map.graph': '{}',
    'board.canvas': '{"nodes":[],"edges":[]}',
    'pic.png': 'x',
    'daily/2026-01-01.md': 'd',
    'jots/j.md': 'j',
    'journal/x.md': 'x',
    'work/w.md': '# W\n',
    'work/deep/z.md': 'z',
    // A folder long enough to be drawn as a window over the scroll position.
    ...Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`work/deep/l${String(i).padStart(3, '0')}.md`, `# L${i}\n`])),
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return document.querySelectorAll('.fe .ft-row').length > 0`)
  // The confirm dialog answers yes and remembers its text.
  await win.run(`window.__confirms = []; window.confirm = (text) => { window.__confirms.push(text); return true }`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const rowNames = (dir = '') =>
  win.run(
    `return [...document.querySelector('.ft[data-dir="' + arguments[0] + '"]').children]
       .flatMap((el) => el.classList.contains('ft-files') ? [...el.children] : [el])
       .filter((el) => el.classList.contains('ft-row')).map((el) => el.querySelector('.ft-name').textContent)`,
    dir,
  )
const row = (path) => `.ft-row[data-path="${path}"]`
const menuLabels = () =>
  win.run(`return [...document.querySelectorAll('.dm-menu > *')].map((el) => el.classList.contains('dm-sep') ? '|' : el.textContent.trim())`)

async function pick(label) {
  await win.waitFor(`return [...document.querySelectorAll('.dm-item')].some((b) => b.textContent.trim() === ${JSON.stringify(label)})`)
  await win.run(`[...document.querySelectorAll('.dm-item')].find((b) => b.textContent.trim() === arguments[0]).click()`, label)
  await win.waitFor(`return !document.querySelector('.dm-menu')`)
}

async function waitDisk(path, present = true) {
  for (let i = 0; i < 100; i++) {
    if (existsSync(join(root, path)) === present) return
    await sleep(100)
  }
  assert.fail(`${path} ${present ? 'never appeared' : 'never went away'}`)
}

test('the root hides daily, jots, the daily folder and graph files; folders first in listing order', async () => {
  await win.run(`${PINIA} p._s.get('settings').data.daily_dir = '/journal/'`)
  await win.waitFor(`return !document.querySelector('${row('journal')}')`)
  assert.deepEqual(await rowNames(), ['work', 'a.md', 'b.md', 'board.canvas', 'c.md', 'pic.png'])
  await win.run(`${PINIA} p._s.get('settings').data.daily_dir = 'daily'`)
  await win.waitFor(`return !!document.querySelector('${row('journal')}')`)
})

test('the three menus list their items; a press outside closes the menu', async () => {
  await win.contextMenu('.fe')
  assert.deepEqual(await menuLabels(), ['新建笔记 (Ctrl+N)', '新建画布', '新建文件夹', '|', '导入'])
  await win.run(`document.querySelector('.dm-backdrop').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))`)
  await win.waitFor(`return !document.querySelector('.dm-menu')`)

  await win.contextMenu(row('work'))
  assert.deepEqual(await menuLabels(), ['新建笔记 (Ctrl+N)', '新建画布', '新建文件夹', '|', '导入', '|', '删除（进回收站）'])
  assert.equal(await win.run(`return document.querySelector('.dm-item:last-child').classList.contains('is-danger')`), true)
  await shoot(win, 'explorer-menu')
  await win.run(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))`)
  await win.waitFor(`return !document.querySelector('.dm-menu')`)

  await win.contextMenu(row('a.md'))
  assert.deepEqual(await menuLabels(), ['重命名', '复制副本', '删除（进回收站）'])
  await win.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))`)
  await win.waitFor(`return !document.querySelector('.dm-menu')`)
})

test('a folder click expands it with a nested level, indented by depth', async () => {
  await win.click(row('work'))
  await win.waitFor(`return !!document.querySelector('${row('work/w.md')}')`)
  const pad = (sel) => win.run(`return getComputedStyle(document.querySelector(arguments[0])).paddingLeft`, sel)
  assert.equal(await pad(row('a.md')), '6px')
  assert.equal(await pad(row('work/w.md')), '20px')
  assert.deepEqual(await rowNames('work'), ['deep', 'w.md'])
})

test('a long folder draws the rows in view as the panel scrolls; each drawn row keeps its own path, mark and click', async () => {
  await win.click(row('work/deep'))
  await win.waitFor(`return !!document.querySelector('${row('work/deep/l000.md')}')`)
  const drawn = () =>
    win.run(`return [...document.querySelectorAll('.ft[data-dir="work/deep"] .ft-file')].map((el) => ({
      path: el.dataset.path, name: el.querySelector('.ft-name').textContent,
      marked: el.classList.contains('is-multi-selected'), check: !!el.querySelector('.ft-check'),
      active: el.classList.contains('is-active') }))`)
  // From the top down until the row is drawn, then into the middle of the panel.
  const scrollTo = async (path) => {
    await win.run(`document.querySelector('.ws-left .ws-panel-body').scrollTop = 0`)
    for (let i = 0; i < 100 && !(await win.run(`return !!document.querySelector(arguments[0])`, row(path))); i++) {
      await win.run(`document.querySelector('.ws-left .ws-panel-body').scrollTop += 300`)
      await sleep(50)
    }
    await win.run(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })`, row(path))
    await sleep(200)
  }
  // Rows in path order, each one's name that of its path, however far the list has scrolled.
  const consistent = (rows) => {
    assert.ok(rows.length > 10 && rows.length < 301, `${rows.length} rows drawn`)
    for (const r of rows) assert.equal(r.path, 'work/deep/' + r.name)
    const names = rows.map((r) => r.name)
    assert.deepEqual(names, [...names].sort())
  }
  consistent(await drawn())

  await scrollTo('work/deep/l150.md')
  consistent(await drawn())
  const el = await win.driver.findElement({ css: row('work/deep/l150.md') })
  await win.driver.actions().keyDown(Key.CONTROL).click(el).keyUp(Key.CONTROL).perform()
  await win.waitFor(`return document.querySelectorAll('.ft-row.is-multi-selected').length === 1`)
  const marked = (rows) => rows.filter((r) => r.marked || r.check).map((r) => r.path)
  assert.deepEqual(marked(await drawn()), ['work/deep/l150.md'])
  await shoot(win, 'explorer-long')

  await scrollTo('work/deep/z.md')
  const end = await drawn()
  consistent(end)
  assert.equal(end.at(-1).path, 'work/deep/z.md')
  assert.deepEqual(marked(end), [])

  await scrollTo('work/deep/l150.md')
  assert.deepEqual(marked(await drawn()), ['work/deep/l150.md'])
  await win.click(row('work/deep/l151.md'))
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'work/deep/l151.md'`)
  await win.waitFor(`return document.querySelectorAll('.ft-row.is-multi-selected').length === 0`)
  const open = await drawn()
  assert.deepEqual(open.filter((r) => r.active).map((r) => r.path), ['work/deep/l151.md'])
  consistent(open)

  await win.run(`document.querySelector('.ws-left .ws-panel-body').scrollTop = 0`)
  await win.click(row('work/deep'))
  await win.waitFor(`return !document.querySelector('${row('work/deep/l000.md')}')`)
})

test('new folder in the root: the input dialog, then the folder on disk and in the tree', async () => {
  await win.contextMenu('.fe')
  await pick('新建文件夹')
  assert.equal(await win.run(`return document.querySelector('.id-modal .kvl-modal-title').textContent`), '在 库根目录 新建文件夹')
  await win.type('.id-field', 'Proj' + Key.ENTER)
  await waitDisk('Proj')
  await win.waitFor(`return !!document.querySelector('${row('Proj')}')`)
})

test('new canvas in a folder writes the empty canvas there and shows it', async () => {
  await win.contextMenu(row('work'))
  await pick('新建画布')
  await waitDisk('work/新画布.canvas')
  assert.equal(readFileSync(join(root, 'work/新画布.canvas'), 'utf8'), '{"nodes":[],"edges":[]}')
  const ui = await win.store('ui')
  assert.equal(ui.view, 'canvas')
  assert.equal(ui.canvasPath, 'work/新画布.canvas')
  await win.waitFor(`return !!document.querySelector('${row('work/新画布.canvas')}')`)
  await win.patch('ui', { view: 'editor' })
})

test('duplicate makes "a 副本.md" beside the file', async () => {
  await win.contextMenu(row('a.md'))
  await pick('复制副本')
  await waitDisk('a 副本.md')
  assert.equal(readFileSync(join(root, 'a 副本.md'), 'utf8'), '# A\n')
  await win.waitFor(`return !!document.querySelector('${row('a 副本.md')}')`)
})

test('Ctrl-click marks two files; a plain click on a third clears the marks and opens it', async () => {
  const events = []
  await win.run(`window.__multi = []; window.addEventListener('kvl-multi-select-changed', (e) => window.__multi.push([...e.detail]))`)
  for (const path of ['a.md', 'b.md']) {
    const el = await win.driver.findElement({ css: row(path) })
    await win.driver.actions().keyDown(Key.CONTROL).click(el).keyUp(Key.CONTROL).perform()
  }
  await win.waitFor(`return document.querySelectorAll('.ft-row.is-multi-selected').length === 2`)
  assert.equal(await win.run(`return document.querySelectorAll('.ft-row.is-multi-selected .ft-check').length`), 2)
  await win.click(row('c.md'))
  await win.waitFor(`return document.querySelectorAll('.ft-row.is-multi-selected').length === 0`)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'c.md'`)
  events.push(...(await win.run(`return window.__multi`)))
  assert.deepEqual(events, [['a.md'], ['a.md', 'b.md'], []])
  await win.waitFor(`return document.querySelector('${row('c.md')}').classList.contains('is-active')`)
})

test('renaming the open note moves the editor to the new path; typing then saves there', async () => {
  await win.contextMenu(row('c.md'))
  await pick('重命名')
  assert.equal(await win.run(`return document.querySelector('.id-field').value`), 'c.md')
  await win.run(`const f = document.querySelector('.id-field'); f.value = ''; f.dispatchEvent(new Event('input'))`)
  await win.type('.id-field', 'see' + Key.ENTER)
  await waitDisk('see.md')
  await waitDisk('c.md', false)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'see.md'`)
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  await content.sendKeys('more')
  for (let i = 0; i < 50 && readFileSync(join(root, 'see.md'), 'utf8') !== '# C\nmore'; i++) await sleep(100)
  assert.equal(readFileSync(join(root, 'see.md'), 'utf8'), '# C\nmore')
  assert.equal(existsSync(join(root, 'c.md')), false)
  await win.waitFor(`return !!document.querySelector('${row('see.md')}')`)
})

test('delete asks, then moves the file to the Trash with its .trashinfo', async () => {
  await win.contextMenu(row('b.md'))
  await pick('删除（进回收站）')
  await waitDisk('b.md', false)
  assert.deepEqual(await win.run(`return window.__confirms`), ['确定删除「b.md」？文件将移入系统回收站。'])
  const trash = join(home.data, 'Trash')
  assert.equal(readFileSync(join(trash, 'files', 'b.md'), 'utf8'), '# B\n')
  const info = readFileSync(join(trash, 'info', 'b.md.trashinfo'), 'utf8')
  assert.match(info, /^\[Trash Info\]\nPath=.*b\.md\nDeletionDate=/)
  await win.waitFor(`return !document.querySelector('${row('b.md')}')`)
})

test('deleting the open note empties the editor', async () => {
  await win.click(row('a 副本.md'))
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'a 副本.md'`)
  await win.contextMenu(row('a 副本.md'))
  await pick('删除（进回收站）')
  await waitDisk('a 副本.md', false)
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === ''`)
})

test('deleting the folder of the open note with a pending save leaves it deleted', async () => {
  await win.click(row('work/w.md'))
  await win.waitFor(`${PINIA} return p.state.value.editor.activePath === 'work/w.md'`)
  await win.call('editor', 'setContent', '# W\nunsaved\n')
  await win.contextMenu(row('work'))
  await pick('删除（进回收站）')
  await waitDisk('work', false)
  const editor = await win.store('editor')
  assert.equal(editor.activePath, '')
  assert.equal(await win.run(`${PINIA} return p._s.get('editor').content`), '')
  await sleep(800)
  assert.equal(existsSync(join(root, 'work')), false)
  await win.waitFor(`return !document.querySelector('${row('work')}')`)
})

test('import through the native dialog copies the chosen file into the folder', async () => {
  const outside = tempDir('kvl-import-')
  const source = join(outside, 'outside.md')
  writeFileSync(source, '# Outside\n')
  const before = windows()
  await win.contextMenu(row('Proj'))
  await pick('导入')
  let dialog
  for (let i = 0; i < 100 && !dialog; i++) {
    await sleep(100)
    dialog = windows().find((id) => !before.includes(id))
  }
  assert.ok(dialog, 'the file dialog did not open')
  await sleep(500)
  xdotool('windowfocus', '--sync', dialog)
  xdotool('key', '--clearmodifiers', 'ctrl+l')
  await sleep(300)
  xdotool('type', '--delay', '20', source)
  await sleep(300)
  xdotool('key', 'Return')
  await waitDisk('Proj/outside.md')
  assert.equal(readFileSync(join(root, 'Proj/outside.md'), 'utf8'), '# Outside\n')
  await win.waitFor(`return !!document.querySelector('${row('Proj/outside.md')}')`)
  await win.waitFor(`${PINIA} return p.state.value.notesIndex.notes.some((n) => n.path === 'Proj/outside.md')`)
})

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' })
}

function windows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean)
  } catch {
    return []
  }
}
