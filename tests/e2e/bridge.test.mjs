// Every method of the page's backend bridge (frontend/api.js), called in the
// real window against the real command table with an open test vault.
//
// How the bridge reaches the page: the production bundle exposes nothing
// global, so the test evaluates the bridge's own source files (shell.js and
// api.js, with their import/export lines removed) inside the page through
// WebDriver. The methods therefore run in the real page, build their argument
// objects exactly as the application does and call the real
// window.__KORVEL__.invoke that the shell injects; no key is re-typed here.
// Every outcome is checked against the command's real answer, and no call may
// draw an argument error ("invalid args …") or "Command … not found".
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { fileURLToPath } from 'node:url'
import { launch, makeHome, program, tempDir } from './lib/frontend.mjs'

const ROOT = fileURLToPath(new URL('../..', import.meta.url))
const NOT_OPEN = '尚未打开知识库'

// The bridge methods in their order (subscriptions last).
const METHODS = [
  'listVaults', 'openVault', 'createVault', 'closeVault', 'forgetVault', 'readTextFile',
  'writeTextFile', 'pathExists', 'listDir', 'createNote', 'createFolder', 'renamePath',
  'deletePath', 'saveImage', 'writeExternal', 'searchFiles', 'searchContent', 'searchByTag',
  'rebuildIndex', 'getAllNotes', 'getTags', 'getBacklinks', 'resolveLink', 'getSettings',
  'saveSettings', 'getConfigDirs', 'getVaultRoot', 'snippetFiles', 'readSnippetFile',
  'createSnippetFile', 'deleteSnippetFile', 'mcpTest', 'mcpSync', 'aiChat', 'importFiles',
  'readExternalBinary', 'listAllFilesWithMtime', 'duplicateFile', 'deleteFiles', 'getPendingFile',
  'openPathFromOs', 'openAsTemp', 'registerContextMenu', 'unregisterContextMenu',
  'openDefaultAppsSettings', 'onOsOpenFile', 'onVaultChanged',
]

// shell.js + api.js as one script body for the page.
function bridgeSource() {
  const strip = (text) =>
    text
      .replace(/^import \{[^}]*\} from '\.\/shell\.js'\n/m, '')
      .replace(/^export (const|function|async function) /gm, '$1 ')
  const shell = readFileSync(join(ROOT, 'frontend/shell.js'), 'utf8')
  const api = readFileSync(join(ROOT, 'frontend/api.js'), 'utf8')
  const body = `${strip(shell)}\n${strip(api)}`
  assert.doesNotMatch(body, /^\s*(import|export)\b/m, 'the bridge gained an import or export this test cannot evaluate')
  return body
}
const BRIDGE = bridgeSource()

let home
let win
let dir
before(async () => {
  home = makeHome()
  dir = tempDir('kvl-bridge-')
  win = await launch(home)
  // Let the page's own start-up (settings, snippets) finish first.
  await win.waitFor(`return document.documentElement.getAttribute('data-theme')`)
  await new Promise((r) => setTimeout(r, 500))
})
after(async () => {
  await win?.quit()
  home?.remove()
  if (dir) rmSync(dir, { recursive: true, force: true })
})

const called = new Set()

// Calls api[method](...args) in the page; resolves {ok, value} or {ok: false, error}.
// The outcome crosses as JSON text so that key order survives WebDriver.
async function call(method, ...args) {
  const text = await win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [method, args] = [arguments[0], arguments[1]];
     ${BRIDGE}
     Promise.resolve()
       .then(() => api[method](...args))
       .then((value) => done(JSON.stringify({ ok: true, value: value === undefined ? null : value })),
             (error) => done(JSON.stringify({ ok: false, error: String(error) })));`,
    method,
    args,
  )
  const outcome = JSON.parse(text)
  called.add(method)
  if (!outcome.ok) {
    assert.doesNotMatch(outcome.error, /^invalid args/, `${method}: ${outcome.error}`)
    assert.doesNotMatch(outcome.error, /^Command \S+ not found$/, `${method}: ${outcome.error}`)
  }
  return outcome
}

async function ok(method, ...args) {
  const outcome = await call(method, ...args)
  assert.ok(outcome.ok, `${method}: ${outcome.error}`)
  return outcome.value
}

async function fails(expected, method, ...args) {
  const outcome = await call(method, ...args)
  assert.equal(outcome.ok, false, `${method} should fail, got ${JSON.stringify(outcome.value)}`)
  if (expected instanceof RegExp) assert.match(outcome.error, expected, method)
  else assert.equal(outcome.error, expected, method)
}

const events = (name) =>
  win.run(`return (window.__kvlBridgeEvents || []).filter(([n]) => n === arguments[0]).map(([, p]) => p)`, name)

test('every bridge method reaches its command with the keys the table pulls', async () => {
  const vault = join(dir, 'vault')
  mkdirSync(join(vault, 'sub'), { recursive: true })
  writeFileSync(join(vault, 'a.md'), '# A\n\nSee [[b]] and #tag1\n')
  writeFileSync(join(vault, 'b.md'), '---\naliases: [Bee]\n---\n# B\n')
  writeFileSync(join(vault, 'sub', 'c.md'), 'c text\n')
  const outside = join(dir, 'outside')
  mkdirSync(outside)
  const png = [137, 80, 78, 71, 13, 10, 26, 10]
  writeFileSync(join(outside, 'pic.png'), Buffer.from(png))
  writeFileSync(join(outside, 'loose.md'), '# Loose\n')

  // ---- Before any vault is open ----
  assert.equal(await ok('getPendingFile'), null)
  assert.equal(await ok('getVaultRoot'), '')
  assert.deepEqual(await ok('listVaults'), [])
  await fails(NOT_OPEN, 'readTextFile', 'a.md')
  await fails(NOT_OPEN, 'searchFiles', 'a')
  assert.deepEqual(await ok('getAllNotes'), [])
  assert.equal(await ok('resolveLink', 'a'), null)

  // ---- Settings and configuration folders ----
  const settings = await ok('getSettings')
  assert.equal(Object.keys(settings).length, 21)
  assert.equal(settings.theme, 'dark')
  assert.equal(settings.last_vault, null)
  assert.equal(await ok('saveSettings', { ...settings, theme: 'light' }), null)
  assert.equal((await ok('getSettings')).theme, 'light')
  const dirs = await ok('getConfigDirs')
  assert.deepEqual(Object.keys(dirs), ['config_dir', 'snippets_dir'])
  assert.equal(dirs.config_dir, home.configDir)
  assert.equal(dirs.snippets_dir, join(home.configDir, 'snippets'))
  assert.equal(JSON.parse(readFileSync(join(home.configDir, 'settings.json'), 'utf8')).theme, 'light')
  assert.equal(await ok('saveSettings', settings), null)

  // ---- Snippets ----
  assert.deepEqual(await ok('snippetFiles'), [])
  assert.equal(await ok('createSnippetFile', 'theme'), null)
  await fails('同名片段已存在', 'createSnippetFile', 'theme')
  assert.deepEqual(await ok('snippetFiles'), ['theme.css'])
  assert.equal(await ok('readSnippetFile', 'theme.css'), '/* Korvel 自定义样式片段 */\n')
  await fails('非法片段文件名', 'readSnippetFile', 'theme')
  assert.equal(await ok('deleteSnippetFile', 'theme.css'), null)
  assert.deepEqual(await ok('snippetFiles'), [])

  // ---- AI and MCP without configuration (no network is touched) ----
  await fails('未配置 AI API Key，请到 设置 → AI 中填写', 'aiChat', 'hello')
  await fails('未配置 AI API Key，请到 设置 → AI 中填写', 'aiChat', 'hello', 'be brief')
  await fails('未选择 MCP 服务，请先在设置中配置并激活', 'mcpSync')
  const missingServer = join(dir, 'no-such-mcp-server')
  const tested = await ok('mcpTest', { name: 'nothing', command: missingServer })
  assert.deepEqual(tested, { ok: false, server_name: 'nothing', tools: [], error: `无法启动 MCP 服务：${missingServer}` })
  assert.deepEqual(Object.keys(tested), ['ok', 'server_name', 'tools', 'error'])

  // ---- Files outside any vault ----
  const exported = join(outside, 'export.html')
  assert.equal(await ok('writeExternal', exported, '<p>导出</p>'), null)
  assert.equal(readFileSync(exported, 'utf8'), '<p>导出</p>')
  await fails('必须使用绝对路径', 'writeExternal', 'relative.html', 'x')
  assert.deepEqual(await ok('readExternalBinary', join(outside, 'pic.png')), png)

  // ---- Vaults ----
  const created = join(dir, 'created-vault')
  assert.deepEqual(await ok('createVault', created), { root: created, notes: [] })
  assert.ok(existsSync(created))
  await fails('目录已存在', 'createVault', created)
  const opened = await ok('openVault', vault)
  assert.deepEqual(Object.keys(opened), ['root', 'notes'])
  assert.equal(opened.root, vault)
  assert.deepEqual(opened.notes.map((n) => n.path), ['a.md', 'b.md', 'sub/c.md'])
  await fails('所选路径不是文件夹', 'openVault', join(vault, 'a.md'))
  assert.equal(await ok('getVaultRoot'), vault)
  assert.deepEqual((await ok('listVaults')).map((v) => v.path), [vault, created])

  // The subscriptions resolve with their unsubscribe functions.
  const subscribed = await win.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${BRIDGE}
     window.__kvlBridgeEvents = [];
     const keep = (name) => (payload) => window.__kvlBridgeEvents.push([name, payload]);
     Promise.all([api.onOsOpenFile(keep('os-open-file')), api.onVaultChanged(keep('vault-changed'))])
       .then((fns) => done(fns.map((f) => typeof f)), (e) => done(['failed: ' + String(e)]));`,
  )
  assert.deepEqual(subscribed, ['function', 'function'])
  called.add('onOsOpenFile').add('onVaultChanged')

  // ---- Files in the vault ----
  assert.equal(await ok('readTextFile', 'a.md'), '# A\n\nSee [[b]] and #tag1\n')
  await fails('非法路径："../x.md"', 'readTextFile', '../x.md')
  assert.equal(await ok('writeTextFile', 'w.md', '# W\n'), null)
  assert.equal(readFileSync(join(vault, 'w.md'), 'utf8'), '# W\n')
  assert.equal(await ok('pathExists', 'w.md'), true)
  assert.equal(await ok('pathExists', 'nope.md'), false)
  assert.deepEqual((await ok('listDir', null)).map((e) => [e.name, e.path, e.is_dir, e.kind]), [
    ['sub', 'sub', true, 'dir'],
    ['a.md', 'a.md', false, 'md'],
    ['b.md', 'b.md', false, 'md'],
    ['w.md', 'w.md', false, 'md'],
  ])
  assert.deepEqual(await ok('listDir', 'sub'), [{ name: 'c.md', path: 'sub/c.md', is_dir: false, kind: 'md' }])
  assert.equal(await ok('createNote', '', 'Plan'), 'Plan.md')
  assert.equal(readFileSync(join(vault, 'Plan.md'), 'utf8'), '')
  assert.equal(await ok('createNote', 'sub', 'Two', 'body'), 'sub/Two.md')
  assert.equal(readFileSync(join(vault, 'sub', 'Two.md'), 'utf8'), 'body')
  assert.equal(await ok('createFolder', null, 'New'), 'New')
  assert.equal(await ok('createFolder', 'New', 'Inner'), 'New/Inner')
  assert.equal(await ok('renamePath', 'w.md', 'w2'), 'w2.md')
  assert.equal(await ok('duplicateFile', 'w2.md'), 'w2 副本.md')
  assert.equal(await ok('deletePath', 'w2 副本.md'), null)
  assert.ok(!existsSync(join(vault, 'w2 副本.md')))
  await fails('不能删除知识库根目录', 'deletePath', '')
  assert.deepEqual(await ok('deleteFiles', ['Plan.md', 'New/Inner']), ['Plan.md', 'New/Inner'])
  const image = await ok('saveImage', [137, 80, 78, 71], '.PNG')
  assert.match(image, /^assets\/Pasted image \d{14}\.png$/)
  assert.deepEqual([...readFileSync(join(vault, image))], [137, 80, 78, 71])
  assert.deepEqual(await ok('importFiles', [join(outside, 'pic.png'), 'relative.png'], 'sub'), ['sub/pic.png'])
  const stamps = await ok('listAllFilesWithMtime')
  assert.ok(stamps.every((f) => Object.keys(f).join() === 'path,mtime,kind'))
  assert.ok(stamps.some((f) => f.path === 'sub/pic.png' && f.kind === 'image'))
  assert.ok(stamps.some((f) => f.path === 'a.md' && f.kind === 'md' && f.mtime > 0))

  // ---- Index queries ----
  assert.deepEqual((await ok('searchFiles', 'bee')).map((h) => h.path), ['b.md'])
  assert.deepEqual(await ok('searchFiles', ''), [])
  assert.ok((await ok('searchContent', 'See')).some((h) => h.path === 'a.md' && h.line_no === 3))
  assert.deepEqual((await ok('searchByTag', 'tag1')).map((h) => h.path), ['a.md'])
  assert.ok((await ok('rebuildIndex')).some((n) => n.path === 'sub/Two.md'))
  assert.ok((await ok('getAllNotes')).some((n) => n.path === 'b.md'))
  assert.ok((await ok('getTags')).some((c) => c.tag === 'tag1' && c.count === 1))
  assert.deepEqual((await ok('getBacklinks', 'b.md')).map((b) => b.source), ['a.md'])
  assert.deepEqual(await ok('resolveLink', 'b'), { path: 'b.md', ambiguous: false })

  // A note written through the bridge comes back as a vault change.
  assert.equal(await ok('writeTextFile', 'changed.md', '# Changed\n'), null)
  const change = await win.waitFor(
    `const found = (window.__kvlBridgeEvents || []).find(([n, p]) => n === 'vault-changed' &&
       p.updated.some((e) => e.path === 'changed.md'));
     return found ? JSON.stringify(found[1]) : null`,
  )
  assert.deepEqual(Object.keys(JSON.parse(change)), ['updated', 'removed', 'canvas_changed', 'graph_changed'])

  // A second launch with a file hands it to this window as "os-open-file".
  const handed = join(outside, 'loose.md')
  const env = {
    ...process.env,
    HOME: home.root,
    XDG_CONFIG_HOME: home.config,
    XDG_DATA_HOME: home.data,
    XDG_RUNTIME_DIR: home.runtime,
  }
  const second = spawnSync(program, [handed], { env, timeout: 20_000 })
  assert.equal(second.status, 0, `second launch: ${second.stderr}`)
  await win.waitFor(`return (window.__kvlBridgeEvents || []).some(([n]) => n === 'os-open-file')`)
  assert.deepEqual(await events('os-open-file'), [handed])

  // ---- Files handed over by the system ----
  const fromOs = await ok('openPathFromOs', join(vault, 'sub', 'c.md'))
  assert.deepEqual(Object.keys(fromOs), ['root', 'notes', 'rel'])
  assert.equal(fromOs.root, vault)
  assert.equal(fromOs.rel, 'sub/c.md')
  await fails('必须使用绝对路径', 'openPathFromOs', 'relative.md')
  const temp = await ok('openAsTemp', handed)
  assert.equal(temp.root, join(home.configDir, 'temp'))
  assert.equal(temp.rel, 'loose.md')
  assert.deepEqual(temp.notes.map((n) => n.path), ['loose.md'])
  await fails('文件不存在', 'openAsTemp', join(outside, 'missing.md'))

  // ---- Desktop integration (inside the test's own data folder) ----
  assert.equal(await ok('registerContextMenu'), null)
  assert.equal(await ok('unregisterContextMenu'), null)
  const settingsPage = await call('openDefaultAppsSettings')
  if (!settingsPage.ok) assert.match(settingsPage.error, /^Open settings failed: /)

  // ---- Closing and forgetting ----
  assert.equal(await ok('closeVault'), null)
  assert.equal(await ok('getVaultRoot'), '')
  await fails(NOT_OPEN, 'readTextFile', 'a.md')
  assert.equal(await ok('forgetVault', created), null)
  assert.ok(!(await ok('listVaults')).some((v) => v.path === created))

  assert.deepEqual(METHODS.filter((m) => !called.has(m)), [], 'bridge methods never called')
})
