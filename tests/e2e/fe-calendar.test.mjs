// The calendar in the real window: a day's counts and groups from files with set times, opening a
// listed note, the journal templates on disk, and the AI journal against a loopback service,
// saved to the day.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync, utimesSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, readSettings, sleep, startChatServer, tempDir, writeVaults } from './lib/frontend.mjs'

const shots = process.env.KORVEL_SHOTS ?? tempDir('kvl-shots-')
const pad = (n) => String(n).padStart(2, '0')
const dateOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
const now = new Date()
const today = dateOf(now)
const at = (hours, minutes = 0, dayOffset = 0) =>
  new Date(now.getFullYear(), now.getMonth(), now.getDate() + dayOffset, hours, minutes)

const GENERATE_SYSTEM =
  '你是日志生成助手。《生成规则》来自用户配置，可能是一份很长的公司规范或技能文档，必须逐条严格遵守，与用户素材冲突时以规则为准。规则中若已包含输出格式，按格式输出；输出纯 Markdown 正文，不要任何解释或代码块围栏。用户可以通过后续对话继续调整结果。'

let home
let vault
let win
let chat
let answers = []

function touch(rel, when) {
  utimesSync(join(vault, rel), when, when)
}

before(async () => {
  home = makeHome()
  vault = makeVault({
    'notes/idea.md': 'Idea: cost $& and $1\n',
    'daily/d.md': 'daily entry\n',
    'notes/小计-0930.md': 'quick jot\n',
    'board.canvas': '{"nodes":[],"edges":[]}',
    'map.graph': '{"nodes":[],"edges":[]}',
    'pic.png': 'not really a png',
    'old.md': 'old\n',
  })
  touch('notes/idea.md', at(9, 30))
  touch('daily/d.md', at(9, 20))
  touch('notes/小计-0930.md', at(9, 10))
  for (const rel of ['board.canvas', 'map.graph', 'pic.png']) touch(rel, at(8))
  touch('old.md', at(12, 0, -45))
  writeVaults(home, [vault])
  chat = await startChatServer(async () => {
    const next = answers.shift() ?? 'ANSWER'
    if (typeof next === 'object') {
      await sleep(next.delay)
      return next.text
    }
    return next
  })
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  await win.run(
    `const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
     Object.assign(p._s.get('settings').data, { ai_base_url: arguments[0], ai_api_key: 'sk-cal', ai_model: 'm' })`,
    chat.baseUrl,
  )
  await win.call('settings', 'persist')
  await win.stubDialogs()
})
after(async () => {
  await win?.quit()
  await chat?.close()
  home?.remove()
})

async function openCalendar() {
  await win.patch('ui', { view: 'calendar' })
  await win.waitFor(`return document.querySelector('.cal-cell[data-date="${today}"] .cal-stat')`)
  await win.waitFor(`return !document.querySelector('.kvl-view-enter-active, .kvl-view-leave-active')`)
}

const cellStats = (date) =>
  win.run(`return [...document.querySelectorAll('.cal-cell[data-date="${date}"] .cal-stat')].map((s) => s.textContent.trim())`)

test('a day shows its counts in the grid and its files in groups', async () => {
  await openCalendar()
  assert.deepEqual(await cellStats(today), ['笔记:1篇', '小计:2次', '画布:1次', '图谱:1次', '附件:1个'])
  assert.equal(await win.run(`return document.querySelector('.cal-title').textContent`), `${now.getFullYear()} / ${now.getMonth() + 1}`)
  const cells = await win.run(`return document.querySelectorAll('.cal-cell').length`)
  assert.equal(cells, 42)
  const groups = await win.run(
    `return [...document.querySelectorAll('.cal-group')].map((g) => [g.querySelector('.cal-group-head').textContent.trim(),
       ...[...g.querySelectorAll('.cal-file')].map((f) => f.textContent.trim())])`,
  )
  assert.deepEqual(groups, [
    ['笔记 (1)', 'idea.md'],
    ['小计 (2)', 'd.md', '小计-0930.md'],
    ['画布 (1)', 'board.canvas'],
    ['图谱 (1)', 'map.graph'],
    ['附件 (1)', 'pic.png'],
  ])
  win.screenshot(join(shots, 'calendar-dark.png'))
})

test('the month buttons move by one and twelve months and today comes back', async () => {
  await win.click('.cal-prev-year')
  assert.equal(await win.run(`return document.querySelector('.cal-title').textContent`), `${now.getFullYear() - 1} / ${now.getMonth() + 1}`)
  await win.click('.cal-next-month')
  const next = new Date(now.getFullYear() - 1, now.getMonth() + 1, 1)
  assert.equal(await win.run(`return document.querySelector('.cal-title').textContent`), `${next.getFullYear()} / ${next.getMonth() + 1}`)
  await win.click('.cal-today')
  await win.waitFor(`return !!document.querySelector('.cal-cell.is-today.is-chosen[data-date="${today}"]')`)
})

test('opening a listed note shows it in the editor', async () => {
  await win.click('.cal-file[data-path="notes/idea.md"]')
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.ui.view === 'editor'`)
  assert.equal((await win.store('editor')).activePath, 'notes/idea.md')
  await openCalendar()
})

test('the template manager makes, edits, chooses, renames and deletes journal templates', async () => {
  await win.stubDialogs({ prompt: ['  Team  ', 'Crew'], confirm: [true] })
  await win.click('.cal-tpl-button')
  await win.click('.dm-item:last-of-type')
  await win.waitFor(`return !!document.querySelector('.cal-manager')`)
  await win.click('.cal-tpl-new')
  await win.waitFor(`return !!document.querySelector('.cal-tpl-entry[data-path="log-templates/Team.md"].is-shown')`)
  assert.equal(
    readFileSync(join(vault, 'log-templates/Team.md'), 'utf8'),
    '# 日志生成规则\n\n（整个文件会作为生成规则发给 AI，可以写很长的公司规范；支持占位符 {{date}} 和 {{items}}）\n\n## 输出格式\n\n' +
      '## {{date}} 日志\n\n### 今日完成\n{{items}}\n\n### 明日计划\n\n### 备注\n\n## 要求\n\n- 用简体中文，语气客观\n- 只输出 Markdown 正文，不要解释\n',
  )
  await win.fill('.cal-manager-text', '规则 {{DATE}}\n{{items}}\n')
  await win.click('.cal-tpl-save')
  await win.waitFor(`return true`)
  await sleep(300)
  assert.equal(readFileSync(join(vault, 'log-templates/Team.md'), 'utf8'), '规则 {{DATE}}\n{{items}}\n')
  win.screenshot(join(shots, 'calendar-manager-dark.png'))
  await win.click('.cal-manager-close')
  await win.click('.cal-tpl-button')
  await win.waitFor(`return [...document.querySelectorAll('.dm-item')].some((b) => b.textContent.trim() === 'Team')`)
  await win.run(`[...document.querySelectorAll('.dm-item')].find((b) => b.textContent.trim() === 'Team').click()`)
  let saved
  for (let i = 0; i < 50 && saved?.log_template_name !== 'Team'; i++, await sleep(100)) saved = readSettings(home)
  assert.equal(saved.log_template_name, 'Team')
  assert.equal(await win.run(`return document.querySelector('.cal-tpl-button').textContent.trim()`), '日志模板：Team')
})

test('generate, adjust and save a journal; the second save replaces it', async () => {
  answers = ['JOURNAL v1', 'JOURNAL v2', 'JOURNAL v3']
  const before = chat.requests.length
  await win.click('.cal-generate')
  await win.waitFor(`return document.querySelector('.cal-result-text')?.value === 'JOURNAL v1'`)
  const generated = chat.requests[before].body
  const material =
    '### notes/idea.md\nIdea: cost $& and $1\n\n\n### daily/d.md\ndaily entry\n\n\n### notes/小计-0930.md\nquick jot\n'
  assert.deepEqual(generated.messages, [
    { content: GENERATE_SYSTEM, role: 'system' },
    { content: `《生成规则》\n规则 ${today}\n${material}\n`, role: 'user' },
  ])
  await win.fill('.cal-input', 'shorter please')
  await win.run(`document.querySelector('.cal-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))`)
  await win.waitFor(`return document.querySelector('.cal-result-text')?.value === 'JOURNAL v2'`)
  assert.deepEqual(chat.requests[before + 1].body.messages, [
    {
      content:
        '你是日志调整助手，必须继续遵守《生成规则》。\n《生成规则》：\n规则 {{DATE}}\n{{items}}\n\n\n当前生成的日志：\nJOURNAL v1\n\n根据用户的要求修改日志内容，直接输出修改后的完整日志，不要解释。',
      role: 'system',
    },
    { content: 'shorter please', role: 'user' },
  ])
  win.screenshot(join(shots, 'calendar-journal-dark.png'))
  const journal = join(vault, `日志-${today}.md`)
  await win.click('.cal-save')
  await win.waitFor(`return true`)
  for (let i = 0; i < 50 && !existsSync(journal); i++) await sleep(100)
  assert.equal(readFileSync(journal, 'utf8'), 'JOURNAL v2')
  await win.fill('.cal-result-text', 'JOURNAL v2 edited')
  await win.stubDialogs()
  await win.click('.cal-save')
  for (let i = 0; i < 50 && readFileSync(journal, 'utf8') !== 'JOURNAL v2 edited'; i++) await sleep(100)
  assert.equal(readFileSync(journal, 'utf8'), 'JOURNAL v2 edited')
  assert.deepEqual(await win.dialogs(), [], 'replacing its own journal asks nothing')
  assert.equal(await win.run(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.ui.view`), 'calendar')
})

test('a journal edited by hand is replaced only after the user agrees', async () => {
  const journal = join(vault, `日志-${today}.md`)
  writeFileSync(journal, 'written by hand\n')
  await win.stubDialogs({ confirm: [false, true] })
  await win.click('.cal-save')
  await win.waitFor(`return (window.__kvlDialogs ?? []).length === 1`)
  await sleep(300)
  assert.equal(readFileSync(journal, 'utf8'), 'written by hand\n')
  assert.deepEqual(await win.dialogs(), [
    { kind: 'confirm', text: `「日志-${today}.md」已有其他内容，要用生成的日志替换吗？` },
  ])
  await win.click('.cal-save')
  for (let i = 0; i < 50 && readFileSync(journal, 'utf8') !== 'JOURNAL v2 edited'; i++) await sleep(100)
  assert.equal(readFileSync(journal, 'utf8'), 'JOURNAL v2 edited')
})

test('an answer that arrives after another date was chosen is dropped', async () => {
  answers = [{ delay: 1500, text: 'LATE' }]
  await win.click('.cal-generate')
  await win.waitFor(`return !!document.querySelector('.cal-busy')`)
  const other = dateOf(at(12, 0, now.getDate() > 1 ? -1 : 1))
  await win.click(`.cal-cell[data-date="${other}"]`)
  await win.click(`.cal-cell[data-date="${today}"]`)
  await sleep(2200)
  assert.equal(await win.run(`return document.querySelector('.cal-result-text')?.value ?? null`), null)
  assert.equal(await win.run(`return !!document.querySelector('.cal-busy')`), false)
  assert.ok(await win.run(`return !!document.querySelector('.cal-generate')`))
})

test('renaming the chosen template keeps it chosen; deleting it sends it to the Trash', async () => {
  await win.stubDialogs({ prompt: ['Crew'], confirm: [true] })
  await win.click('.cal-tpl-button')
  await win.click('.dm-item:last-of-type')
  await win.waitFor(`return !!document.querySelector('.cal-tpl-entry[data-path="log-templates/Team.md"].is-shown')`)
  await win.click('.cal-tpl-rename')
  await win.waitFor(`return !!document.querySelector('.cal-tpl-entry[data-path="log-templates/Crew.md"].is-shown')`)
  assert.ok(existsSync(join(vault, 'log-templates/Crew.md')))
  let saved
  for (let i = 0; i < 50 && saved?.log_template_name !== 'Crew'; i++, await sleep(100)) saved = readSettings(home)
  assert.equal(saved.log_template_name, 'Crew')
  await win.click('.cal-tpl-delete')
  await win.waitFor(`return !document.querySelector('.cal-tpl-entry[data-path="log-templates/Crew.md"]')`)
  assert.ok(!existsSync(join(vault, 'log-templates/Crew.md')))
  assert.ok(existsSync(join(home.data, 'Trash/files/Crew.md')))
  for (let i = 0; i < 50 && saved?.log_template_name !== ''; i++, await sleep(100)) saved = readSettings(home)
  assert.equal(saved.log_template_name, '')
  await win.click('.cal-manager-close')
})

test('the calendar in the light theme', async () => {
  await win.call('settings', 'setTheme', 'light')
  await sleep(2500)
  win.screenshot(join(shots, 'calendar-light.png'))
})
