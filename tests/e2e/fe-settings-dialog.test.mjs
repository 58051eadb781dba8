// The settings dialog in the real window: every tab edits settings.json on disk, and what was
// saved is shown again after a restart.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, readSettings, sleep, startChatServer, tempDir, writeVaults } from './lib/frontend.mjs'

const here = new URL('.', import.meta.url).pathname
const syncPeer = resolve(here, '../peers/sync-server.mjs')
const serverFilesystem = resolve(here, '../node_modules/.bin/mcp-server-filesystem')
const shots = process.env.KORVEL_SHOTS ?? tempDir('kvl-shots-')

let home
let vault
let win
let chat

async function openWorkspace() {
  win = await launch(home)
  // The first start shows the vault list; later starts reopen the last vault by themselves.
  const reopened = await win.waitFor(`return !!document.querySelector('.ws')`, { timeout: 3000 }).catch(() => false)
  if (!reopened) await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.stubDialogs()
}

async function openTab(id) {
  await win.patch('ui', { settingsOpen: true })
  await win.click(`.st-tab[data-tab="${id}"]`)
  await win.waitFor(`return document.querySelector('.st-tab.is-active')?.dataset.tab === '${id}' && !document.querySelector('.kvl-pane-leave-active')`)
  await sleep(250)
}

// Waits until settings.json satisfies check; returns the record.
async function savedWhen(check, what) {
  for (let i = 0; i < 60; i++) {
    try {
      const saved = readSettings(home)
      if (check(saved)) return saved
    } catch {
      // not written yet
    }
    await sleep(100)
  }
  assert.fail(`settings.json never showed ${what}: ${readFileSync(join(home.configDir, 'settings.json'), 'utf8')}`)
}

before(async () => {
  home = makeHome()
  vault = makeVault({ 'templates/Meeting.md': '# {{title}}\n', 'a.md': 'a' })
  writeVaults(home, [vault])
  chat = await startChatServer(() => '正常')
  await openWorkspace()
})
after(async () => {
  await win?.quit()
  await chat?.close()
  home?.remove()
})

test('the six tabs come in order and the general tab is first', async () => {
  await win.patch('ui', { settingsOpen: true })
  await win.waitFor(`return !!document.querySelector('.st-modal')`)
  const tabs = await win.run(`return [...document.querySelectorAll('.st-tab')].map((b) => b.dataset.tab)`)
  assert.deepEqual(tabs, ['general', 'templates', 'ai', 'appearance', 'mcp', 'about'])
  assert.equal(await win.run(`return document.querySelector('.st-tab.is-active').dataset.tab`), 'general')
  win.screenshot(join(shots, 'settings-general-dark.png'))
})

test('the general pane saves language, size, theme, folders, daily template and tag', async () => {
  await openTab('general')
  await win.click('.st-choice[data-scale="lg"]')
  await win.click('.st-choice[data-lang="en"]')
  await win.fill('.st-field[data-key="attachments_dir"]', 'files')
  await win.fill('.st-field[data-key="templates_dir"]', 'templates')
  await win.fill('.st-field[data-key="daily_dir"]', 'journal')
  await win.fill('.st-field[data-key="daily_format"]', 'YYYY.MM.DD')
  await win.fill('.st-field[data-key="daily_tag"]', 'diary')
  await win.waitFor(`return [...document.querySelectorAll('select[data-key="daily_template"] option')].some((o) => o.textContent === 'Meeting')`)
  await win.fill('select[data-key="daily_template"]', 'Meeting')
  await win.click('.st-choice[data-theme-choice="light"]')
  const saved = await savedWhen((s) => s.theme === 'light' && s.daily_template === 'Meeting', 'the general keys')
  assert.deepEqual(
    [saved.language, saved.font_scale, saved.attachments_dir, saved.daily_dir, saved.daily_format, saved.daily_tag],
    ['en', 'lg', 'files', 'journal', 'YYYY.MM.DD', 'diary'],
  )
  await sleep(2500)
  win.screenshot(join(shots, 'settings-general-light.png'))
})

test('rebuilding the index shows the number of notes', async () => {
  await win.click('.st-rebuild')
  const text = await win.waitFor(`return document.querySelector('.st-rebuilt')?.textContent`)
  assert.equal(text.trim(), 'Done · 2 notes')
})

test('registering and unregistering add and remove the desktop entry, with their alerts', async () => {
  const apps = join(home.data, 'applications')
  const entries = () => (existsSync(apps) ? readdirSync(apps).filter((n) => n.endsWith('.desktop')) : [])
  await win.stubDialogs()
  await win.click('.st-ctx-reg')
  await win.waitFor(`return (window.__kvlDialogs ?? []).length === 1`)
  assert.deepEqual(await win.dialogs(), [{ kind: 'alert', text: 'Context menu registered' }])
  assert.ok(entries().length >= 1, 'a desktop entry after registering')
  await win.click('.st-ctx-unreg')
  await win.waitFor(`return (window.__kvlDialogs ?? []).length === 2`)
  assert.equal((await win.dialogs())[1].text, 'Unregistered')
  assert.deepEqual(entries(), [])
})

test('the template pane creates, edits and deletes note templates in the vault', async () => {
  await openTab('templates')
  await win.waitFor(`return !!document.querySelector('.tp-row[data-path="templates/Meeting.md"]')`)
  await win.stubDialogs({ prompt: ['  Weekly  '], confirm: [false, true] })
  await win.click('.tp-create')
  await win.waitFor(`return !!document.querySelector('.tp-text')`)
  assert.ok(existsSync(join(vault, 'templates/Weekly.md')))
  await win.fill('.tp-text', '# Week {{date}}\n')
  await win.click('.tp-save')
  await win.waitFor(`return !document.querySelector('.tp-text')`)
  assert.equal(readFileSync(join(vault, 'templates/Weekly.md'), 'utf8'), '# Week {{date}}\n')
  await win.click('.tp-row[data-path="templates/Weekly.md"] .tp-delete')
  await sleep(200)
  assert.ok(existsSync(join(vault, 'templates/Weekly.md')), 'declined: kept')
  await win.click('.tp-row[data-path="templates/Weekly.md"] .tp-delete')
  await win.waitFor(`return !document.querySelector('.tp-row[data-path="templates/Weekly.md"]')`)
  assert.ok(!existsSync(join(vault, 'templates/Weekly.md')))
  const confirms = (await win.dialogs()).filter((d) => d.kind === 'confirm').map((d) => d.text)
  assert.deepEqual(confirms, ['Delete template "Weekly"?', 'Delete template "Weekly"?'])
  win.screenshot(join(shots, 'settings-templates-light.png'))
})

test('the AI pane saves provider defaults and fields, and its test asks the service', async () => {
  await openTab('ai')
  await win.click('.st-choice[data-provider="anthropic"]')
  let saved = await savedWhen((s) => s.ai_provider === 'anthropic', 'the Anthropic provider')
  assert.equal(saved.ai_base_url, 'https://api.anthropic.com')
  assert.equal(saved.ai_model, 'claude-sonnet-4-20250514')
  await win.click('.st-choice[data-provider="openai"]')
  await win.fill('.st-field[data-key="ai_base_url"]', chat.baseUrl)
  await win.fill('.st-field[data-key="ai_model"]', 'local-model')
  await win.fill('.st-field[data-key="ai_api_key"]', 'sk-test-123')
  saved = await savedWhen((s) => s.ai_model === 'local-model' && s.ai_base_url === chat.baseUrl, 'the AI fields')
  assert.equal(saved.ai_provider, 'openai')
  assert.ok(!readFileSync(join(home.configDir, 'settings.json'), 'utf8').includes('sk-test-123'), 'the key is not stored in clear')
  await win.stubDialogs()
  await win.click('.st-ai-test')
  await win.waitFor(`return !!document.querySelector('.st-ai-ok')`)
  assert.deepEqual(await win.dialogs(), [{ kind: 'alert', text: 'Model replied: 正常' }])
  const request = chat.requests.at(-1)
  assert.equal(request.url, '/v1/chat/completions')
  assert.equal(request.headers.authorization, 'Bearer sk-test-123')
  assert.deepEqual(request.body.messages, [
    { content: '这是连通性测试。', role: 'system' },
    { content: '请只回复两个字：正常', role: 'user' },
  ])
})

test('snippets are created, style the page, and are deleted only when confirmed', async () => {
  await openTab('appearance')
  await win.stubDialogs({ prompt: ['  wide.css '], confirm: [false, true] })
  await win.click('.st-snippet-new')
  await win.waitFor(`return !!document.querySelector('.st-snippet[data-name="wide.css"]')`)
  const file = join(home.configDir, 'snippets', 'wide.css')
  assert.ok(existsSync(file))
  let saved = await savedWhen((s) => s.css_snippets.length === 1, 'the new snippet')
  assert.deepEqual(saved.css_snippets, [{ name: 'wide.css', enabled: true }])
  writeFileSync(file, '.st-modal { outline: 3px solid rgb(9, 8, 7); }\n')
  await win.click('.st-snippet[data-name="wide.css"] input')
  await win.click('.st-snippet[data-name="wide.css"] input')
  await win.waitFor(`return getComputedStyle(document.querySelector('.st-modal')).outlineColor === 'rgb(9, 8, 7)'`)
  win.screenshot(join(shots, 'settings-appearance-light.png'))
  await win.click('.st-snippet[data-name="wide.css"] .st-snippet-delete')
  await sleep(200)
  assert.ok(existsSync(file), 'declined: the file stays')
  assert.ok(await win.run(`return !!document.querySelector('.st-snippet[data-name="wide.css"]')`))
  await win.click('.st-snippet[data-name="wide.css"] .st-snippet-delete')
  await win.waitFor(`return !document.querySelector('.st-snippet[data-name="wide.css"]')`)
  assert.ok(!existsSync(file))
  saved = await savedWhen((s) => s.css_snippets.length === 0, 'the snippet gone')
  const confirms = (await win.dialogs()).filter((d) => d.kind === 'confirm').map((d) => d.text)
  assert.deepEqual(confirms, ['Delete the snippet file "wide.css"?', 'Delete the snippet file "wide.css"?'])
})

test('MCP servers are added, tested, edited with their tool map and enabled flag kept, and synced', async () => {
  const store = tempDir('kvl-remote-')
  writeFileSync(join(store, 'remote.md'), 'from the cloud\n')
  await openTab('mcp')
  await win.click('.mcp-add')
  await win.fill('.mcp-dialog [data-field="name"]', 'Peer')
  await win.fill('.mcp-dialog [data-field="command"]', 'node')
  await win.fill('.mcp-dialog [data-field="args"]', `"${syncPeer}" "${store}"`)
  await win.fill('.mcp-dialog [data-field="env"]', 'SECRET_KEY=hunter2')
  assert.equal(await win.run(`return getComputedStyle(document.querySelector('.mcp-env')).webkitTextSecurity`), 'disc')
  win.screenshot(join(shots, 'settings-mcp-dialog-light.png'))
  await win.click('.mcp-save')
  let saved = await savedWhen((s) => s.mcp_configs.length === 1, 'the new server')
  assert.deepEqual(saved.mcp_configs[0].args, [syncPeer, store])
  assert.equal(saved.mcp_configs[0].env.SECRET_KEY, 'hunter2')
  assert.equal(saved.active_mcp, 'Peer')

  // A second server under a taken name is refused; the dialog stays open.
  await win.click('.mcp-add')
  await win.fill('.mcp-dialog [data-field="name"]', 'Peer')
  await win.fill('.mcp-dialog [data-field="command"]', 'other')
  await win.click('.mcp-save')
  await win.waitFor(`return !!document.querySelector('.mcp-problem')`)
  await win.click('.mcp-cancel')
  assert.equal((await win.store('settings')).data.mcp_configs.length, 1)

  await win.click('.mcp-server[data-name="Peer"] .mcp-test')
  const result = await win.waitFor(`const r = document.querySelector('.mcp-result'); return r && !r.textContent.includes('…') && r.textContent`, { timeout: 20_000 })
  assert.match(result.trim(), /^Connected \(korvel-sync-peer\): list_files、download_file、upload_file、delete_file、mkdir$/)

  // A tool map and a switched-off flag set by hand survive an edit through the dialog.
  await win.run(
    `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     const s = p._s.get('settings').data.mcp_configs[0];
     s.tool_map = { list: 'list_files', download: 'download_file', upload: 'upload_file', delete: 'delete_file', mkdir: 'mkdir' };
     s.enabled = false`,
  )
  await win.click('.mcp-server[data-name="Peer"] .mcp-edit')
  assert.equal(await win.run(`return document.querySelector('.mcp-dialog [data-field="args"]').value`), `${syncPeer} ${store}`)
  await win.fill('.mcp-dialog [data-field="name"]', 'Cloud')
  await win.click('.mcp-save')
  saved = await savedWhen((s) => s.mcp_configs[0]?.name === 'Cloud', 'the renamed server')
  assert.equal(saved.active_mcp, 'Cloud')
  assert.equal(saved.mcp_configs[0].enabled, false)
  assert.equal(saved.mcp_configs[0].tool_map.list, 'list_files')
  assert.deepEqual(saved.mcp_configs[0].args, [syncPeer, store])

  await win.run(
    `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     p._s.get('settings').data.mcp_configs[0].enabled = true`,
  )
  await win.call('settings', 'persist')
  await win.click('.mcp-sync')
  const report = await win.waitFor(`return !document.querySelector('.mcp-sync').disabled && document.querySelector('.mcp-report')?.textContent`, { timeout: 30_000 })
  assert.match(report, /^Done: /, await win.run(`return document.querySelector('.mcp-error')?.textContent ?? ''`))
  assert.equal(readFileSync(join(vault, 'remote.md'), 'utf8'), 'from the cloud\n')
  win.screenshot(join(shots, 'settings-mcp-light.png'))
})

test('a server whose argument holds a blank survives an edit that changes nothing, and its test lists its tools', async () => {
  const shared = join(tempDir('kvl-fs-'), 'My Notes')
  mkdirSync(shared)
  await openTab('mcp')
  await win.click('.mcp-actions .mcp-add')
  await win.fill('.mcp-dialog [data-field="name"]', 'Files')
  await win.fill('.mcp-dialog [data-field="command"]', serverFilesystem)
  await win.fill('.mcp-dialog [data-field="args"]', `"${shared}"`)
  await win.click('.mcp-save')
  let saved = await savedWhen((s) => s.mcp_configs.some((c) => c.name === 'Files'), 'the filesystem server')
  await win.click('.mcp-server[data-name="Files"] .mcp-edit')
  await win.click('.mcp-save')
  await sleep(300)
  saved = readSettings(home)
  assert.deepEqual(saved.mcp_configs.find((c) => c.name === 'Files').args, [shared])
  assert.equal(saved.active_mcp, 'Cloud')
  await win.click('.mcp-server[data-name="Files"] .mcp-test')
  const result = await win.waitFor(
    `const r = document.querySelector('.mcp-server[data-name="Files"] .mcp-result'); return r && !r.textContent.includes('…') && r.textContent`,
    { timeout: 30_000 },
  )
  assert.match(result.trim(), /^Connected \(.+\): .*read_file/)
  await win.click('.mcp-server[data-name="Files"] .mcp-delete')
  saved = await savedWhen((s) => !s.mcp_configs.some((c) => c.name === 'Files'), 'the filesystem server deleted')
  assert.equal(saved.active_mcp, 'Cloud')
})

test('the schedule field takes only whole numbers; bad input is marked and later saves land', async () => {
  await openTab('mcp')
  for (const bad of ['abc', '-1', '2.5']) {
    await win.fill('.mcp-schedule', bad)
    await win.waitFor(`return !!document.querySelector('.mcp-schedule-bad')`)
  }
  await win.click('.st-tab[data-tab="general"]')
  await win.click('.st-choice[data-theme-choice="dark"]')
  let saved = await savedWhen((s) => s.theme === 'dark', 'the theme after bad schedule input')
  assert.equal(saved.sync_interval_minutes, 0)
  await openTab('mcp')
  await win.fill('.mcp-schedule', '5')
  saved = await savedWhen((s) => s.sync_interval_minutes === 5, 'the schedule')
  assert.ok(!(await win.run(`return !!document.querySelector('.mcp-schedule-bad')`)))
  win.screenshot(join(shots, 'settings-mcp-dark.png'))
})

test('a selection dragged out of the server dialog keeps it; Escape closes it, then the settings dialog', async () => {
  await openTab('mcp')
  await win.click('.mcp-add')
  await win.fill('.mcp-dialog [data-field="name"]', 'Half typed')
  const field = await win.driver.findElement({ css: '.mcp-dialog [data-field="name"]' })
  await win.driver.actions().move({ origin: field }).press().move({ origin: 'viewport', x: 20, y: 20 }).release().perform()
  await sleep(300)
  assert.equal(await win.run(`return document.querySelector('.mcp-dialog [data-field="name"]')?.value ?? null`), 'Half typed')
  await win.driver.actions().sendKeys(Key.ESCAPE).perform()
  await win.waitFor(`return !document.querySelector('.mcp-dialog')`)
  assert.equal((await win.store('ui')).settingsOpen, true)
  await win.driver.actions().sendKeys(Key.ESCAPE).perform()
  await win.waitFor(`return !document.querySelector('.st-modal')`)
  assert.equal((await win.store('ui')).settingsOpen, false)
  assert.ok(!readSettings(home).mcp_configs.some((c) => c.name === 'Half typed'))
})

test('the about pane shows the version of the program', async () => {
  await openTab('about')
  const version = await win.waitFor(`return document.querySelector('.ab-version')?.textContent`)
  assert.match(version, /^v\d+\.\d+\.\d+/)
  win.screenshot(join(shots, 'settings-about-dark.png'))
})

test('after a restart every pane shows what was saved', async () => {
  await win.quit()
  await openWorkspace()
  await openTab('general')
  const fields = await win.run(
    `return Object.fromEntries([...document.querySelectorAll('.st-general [data-key]')].map((f) => [f.dataset.key, f.value]))`,
  )
  assert.deepEqual(fields, {
    attachments_dir: 'files',
    templates_dir: 'templates',
    daily_dir: 'journal',
    daily_format: 'YYYY.MM.DD',
    daily_template: 'Meeting',
    daily_tag: 'diary',
  })
  assert.equal(await win.run(`return document.querySelector('.st-choice[data-scale="lg"]').classList.contains('is-on')`), true)
  assert.equal(await win.run(`return document.documentElement.getAttribute('data-lang')`), 'en')
  await openTab('ai')
  assert.equal(await win.run(`return document.querySelector('[data-key="ai_model"]').value`), 'local-model')
  assert.equal(await win.run(`return document.querySelector('[data-key="ai_api_key"]').value`), 'sk-test-123')
  await openTab('mcp')
  assert.equal(await win.run(`return document.querySelector('.mcp-schedule').value`), '5')
  assert.ok(await win.run(`return document.querySelector('.mcp-server[data-name="Cloud"]').classList.contains('is-active')`))
})
