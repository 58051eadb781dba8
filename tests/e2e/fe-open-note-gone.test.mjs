// The open note's file removed, moved or deleted under it, in the real window with real files and the
// watcher: deleted from the tree with a Trash that cannot be made (the delete fails, the note stays
// open with its typing, the failure is shown); deleted or moved by another program, clean and dirty
// (a notice at once, typing not blocked; a move is followed; a removed file or folder is made again
// only by the next key after the notice); and replaced by an editor that saves by rename.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

const PINIA = `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;`
// Long enough for the watcher's report (200 ms of quiet) and a write (400 ms after the last key).
const NOTHING_WRITTEN_MS = 1500

let home
let win
let root
before(async () => {
  home = makeHome()
  // A file where the Trash folder would be: every delete to the Trash fails.
  writeFileSync(join(home.data, 'Trash'), 'not a folder')
  root = makeVault({
    'del.md': '# Del\n\nbody\n',
    'clean.md': '# Clean\n\nbody\n',
    'dirty.md': '# Dirty\n\nbody\n',
    'mv.md': '# Moved\n\nbody\n',
    'dir/f.md': '# In a folder\n\nbody\n',
    'gone/g.md': '# Folder removed\n\nbody\n',
    'swap.md': '# Swap\n\nfirst\n\nlast\n',
  })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.stubDialogs()
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const editorState = () =>
  win.run(`${PINIA} const e = p._s.get('editor');
    return { path: e.activePath, content: e.content, dirty: e.isDirty, notice: e.fileNotice, error: e.saveError }`)
const disk = (path) => (existsSync(join(root, path)) ? readFileSync(join(root, path), 'utf8') : null)

const open = (path) => win.openNote(path, { atEnd: true })

async function waitDisk(path, text, timeout = 10_000) {
  const until = Date.now() + timeout
  while (Date.now() < until) {
    if (disk(path) === text) return
    await sleep(50)
  }
  assert.equal(disk(path), text, `${path} on disk`)
}

const waitNotice = (kind) =>
  win.waitFor(`${PINIA} return p._s.get('editor').fileNotice?.kind === ${JSON.stringify(kind)} && !!document.querySelector('.cn-file')`)

test('the open dirty note deleted from the tree with a delete that fails stays open with its typing', async () => {
  const content = await open('del.md')
  await content.sendKeys('typed before the delete')
  await win.contextMenu('.ft-row[data-path="del.md"]')
  await win.waitFor(`return [...document.querySelectorAll('.dm-item')].some((b) => b.textContent.trim() === '删除（进回收站）')`)
  await win.run(`[...document.querySelectorAll('.dm-item')].find((b) => b.textContent.trim() === '删除（进回收站）').click()`)
  await win.waitFor(`return !document.querySelector('.dm-menu')`)
  await win.waitFor(`return (window.__kvlDialogs ?? []).some((d) => d.kind === 'alert')`)
  const alert = (await win.dialogs()).find((d) => d.kind === 'alert')
  assert.match(alert.text, /^删除失败：/)
  const state = await editorState()
  assert.equal(state.path, 'del.md')
  assert.match(state.content, /typed before the delete$/)
  // Its text is on disk, and typing goes on into it.
  await content.sendKeys(' and after')
  await waitDisk('del.md', '# Del\n\nbody\ntyped before the delete and after')
  assert.equal(await win.run(`return !!document.querySelector('.ft-row[data-path="del.md"]')`), true)
})

test('deleted while clean: told at once, shown as it was, and made again only by the next key', async () => {
  const content = await open('clean.md')
  rmSync(join(root, 'clean.md'))
  await waitNotice('gone')
  await sleep(NOTHING_WRITTEN_MS)
  assert.equal(disk('clean.md'), null, 'not made again unseen')
  assert.equal((await editorState()).content, '# Clean\n\nbody\n')
  await content.sendKeys('back')
  await waitDisk('clean.md', '# Clean\n\nbody\nback')
  await win.waitFor(`${PINIA} return p._s.get('editor').fileNotice === null`)
})

test('deleted while dirty: the typing stays in the editor, and the next key writes it back', async () => {
  const content = await open('dirty.md')
  await content.sendKeys('unsaved words')
  rmSync(join(root, 'dirty.md'))
  await waitNotice('gone')
  await sleep(NOTHING_WRITTEN_MS)
  assert.equal(disk('dirty.md'), null, 'not made again unseen')
  const state = await editorState()
  assert.match(state.content, /unsaved words$/)
  await content.sendKeys('!')
  await waitDisk('dirty.md', '# Dirty\n\nbody\nunsaved words!')
})

test('renamed (mv) while dirty: the editor follows, typing lands in the renamed file, the old name stays gone', async () => {
  const content = await open('mv.md')
  await content.sendKeys('typed before')
  renameSync(join(root, 'mv.md'), join(root, 'mv renamed.md'))
  await win.waitFor(`${PINIA} return p._s.get('editor').activePath === 'mv renamed.md'`)
  await waitNotice('moved')
  await content.sendKeys(' and after')
  await waitDisk('mv renamed.md', '# Moved\n\nbody\ntyped before and after')
  await sleep(NOTHING_WRITTEN_MS)
  assert.equal(disk('mv.md'), null)
  assert.equal(await win.run(`return document.querySelector('.ep-title')?.textContent.includes('mv renamed')`), true)
})

test('its folder renamed while dirty: followed into the renamed folder, the old folder not made again', async () => {
  const content = await open('dir/f.md')
  await content.sendKeys('typed before')
  renameSync(join(root, 'dir'), join(root, 'dir2'))
  await win.waitFor(`${PINIA} return p._s.get('editor').activePath === 'dir2/f.md'`)
  await content.sendKeys(' and after')
  await waitDisk('dir2/f.md', '# In a folder\n\nbody\ntyped before and after')
  await sleep(NOTHING_WRITTEN_MS)
  assert.equal(existsSync(join(root, 'dir')), false)
})

test('its folder removed while dirty: told, the folder not made again until the next key', async () => {
  const content = await open('gone/g.md')
  await content.sendKeys('typed before')
  rmSync(join(root, 'gone'), { recursive: true })
  await waitNotice('gone')
  await sleep(NOTHING_WRITTEN_MS)
  assert.equal(existsSync(join(root, 'gone')), false, 'the folder was not made again unseen')
  await content.sendKeys('!')
  await waitDisk('gone/g.md', '# Folder removed\n\nbody\ntyped before!')
})

test('replaced by an editor that saves by rename, clean and dirty: taken and merged, no notice', async () => {
  const saveByRename = (text) => {
    const temp = join(root, '.swap.md.new')
    writeFileSync(temp, text)
    renameSync(temp, join(root, 'swap.md'))
  }
  await open('swap.md')
  saveByRename('# Swap\n\nfirst\n\nlast\nclean outside\n')
  await win.waitFor(`${PINIA} return p._s.get('editor').content.endsWith('clean outside\\n')`)
  // Dirty: a line typed at the top, another program's line at the end.
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys(Key.END).perform()
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.sendKeys(' typed')
  saveByRename('# Swap\n\nfirst\n\nlast\nclean outside\ndirty outside\n')
  await waitDisk('swap.md', '# Swap typed\n\nfirst\n\nlast\nclean outside\ndirty outside\n')
  const state = await editorState()
  assert.equal(state.path, 'swap.md')
  assert.equal(state.notice, null)
})
