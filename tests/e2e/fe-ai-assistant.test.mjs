// The AI assistant against a loopback service that speaks both dialects: the
// exact prompt and system text arrive, the answer lands in the note, slow and
// failing answers show as the user should see them.
import { after, before, beforeEach, test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

const ZH_SYSTEM = '你是 Korvel 笔记软件里的 AI 助手。回答使用简体中文（除非笔记内容是其它语言），输出纯文本或 Markdown，不要输出无关内容。'

// The service: every request is recorded; `reply` decides the answer.
const requests = []
let reply = () => ({ status: 200, body: {} })
const server = createServer((req, res) => {
  let body = ''
  req.on('data', (chunk) => (body += chunk))
  req.on('end', async () => {
    const request = { url: req.url, headers: req.headers, body: JSON.parse(body) }
    requests.push(request)
    const answer = await reply(request)
    res.writeHead(answer.status, { 'Content-Type': 'application/json' })
    res.end(JSON.stringify(answer.body))
  })
})

const openai = (text) => () => ({ status: 200, body: { choices: [{ message: { role: 'assistant', content: text } }] } })
const anthropic = (text) => () => ({ status: 200, body: { content: [{ type: 'text', text }] } })

let home
let vault
let win
let base
before(async () => {
  process.env.NO_PROXY = '127.0.0.1,localhost'
  process.env.no_proxy = '127.0.0.1,localhost'
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  base = `http://127.0.0.1:${server.address().port}`
  home = makeHome()
  vault = makeVault({ 'a.md': 'first line\nsecond line\n', 'empty.md': '', 'b.md': 'alpha beta\ngamma\n', 'c.md': 'one\n' })
  writeVaults(home, [vault])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return document.querySelector('.ws') !== null`)
})
after(async () => {
  await win?.quit()
  home?.remove()
  server.close()
})
beforeEach(() => {
  requests.length = 0
})

async function useService(provider, model = 'test-model') {
  await win.patch('settings', { data: { ai_provider: provider, ai_base_url: base + '/v1/', ai_api_key: 'sk-test', ai_model: model } })
  const saved = await win.call('settings', 'persist')
  assert.equal(saved.ok, true, saved.error)
}

const text = (selector) => win.run(`return document.querySelector(arguments[0])?.textContent ?? null`, selector)

test('summarising a selection sends the exact prompt, OpenAI style', async () => {
  await useService('openai')
  reply = openai('- 要点一\n- 要点二')
  await win.call('editor', 'openNote', 'a.md')
  await win.call('ai', 'openWith', 'second line')
  await win.waitFor(`return !!document.querySelector('.ai-modal')`)
  assert.equal(await text('.ai-context'), '已选中 11 字')
  await win.click('.ai-task[data-task="summarize"]')
  await win.waitFor(`return !!document.querySelector('.ai-answer')`)
  assert.equal(requests.length, 1)
  const [request] = requests
  assert.equal(request.url, '/v1/chat/completions')
  assert.equal(request.headers.authorization, 'Bearer sk-test')
  assert.deepEqual(request.body, {
    messages: [
      { content: ZH_SYSTEM, role: 'system' },
      {
        content:
          '以下是我笔记中选中的一段内容：\n\n<<<\nsecond line\n>>>\n\n请用要点（Markdown 无序列表）总结这段内容，控制在 8 条以内，每条一句话。',
        role: 'user',
      },
    ],
    model: 'test-model',
    stream: false,
  })
  assert.equal(await text('.ai-answer'), '- 要点一\n- 要点二')
  assert.ok(await win.run(`return !!document.querySelector('.ai-replace') && !!document.querySelector('.ai-insert')`))
  if (process.env.KVL_SHOT_DIR) {
    await sleep(600)
    win.screenshot(join(process.env.KVL_SHOT_DIR, 'ai-dialog.png'))
  }
})

test('asking about the whole note, Anthropic style, in English', async () => {
  await useService('anthropic', 'claude-x')
  await win.call('settings', 'setLanguage', 'en')
  reply = anthropic('It is about lines.')
  try {
    await win.call('editor', 'openNote', 'a.md')
    await win.call('ai', 'openWith', '')
    await win.waitFor(`return !!document.querySelector('.ai-question')`)
    assert.equal(await text('.ai-context'), 'Whole note')
    await win.run(`const el = document.querySelector('.ai-question'); el.value = 'What is it?'; el.dispatchEvent(new Event('input'))`)
    await win.click('.ai-ask-btn')
    await win.waitFor(`return !!document.querySelector('.ai-answer')`)
    const [request] = requests
    assert.equal(request.url, '/v1/messages')
    assert.equal(request.headers['x-api-key'], 'sk-test')
    assert.equal(request.headers['anthropic-version'], '2023-06-01')
    assert.deepEqual(request.body, {
      max_tokens: 4096,
      messages: [
        { content: 'Here is my full note:\n\n<<<\nfirst line\nsecond line\n\n>>>\n\nMy question: What is it?', role: 'user' },
      ],
      model: 'claude-x',
      system:
        'You are the AI assistant inside Korvel, a note-taking app. Answer in English unless the note content is in another language. Output plain text or Markdown only.',
    })
    assert.equal(await text('.ai-answer'), 'It is about lines.')
    // without a selection there is nothing to replace
    assert.equal(await win.run(`return !!document.querySelector('.ai-replace')`), false)
  } finally {
    await win.call('settings', 'setLanguage', 'zh')
  }
})

test('Enter in the question row asks the default question; the answer shows as text', async () => {
  await useService('openai')
  reply = openai('<b>bold?</b> <img src=x onerror=alert(1)>')
  await win.call('editor', 'openNote', 'a.md')
  await win.call('ai', 'openWith', 'first line')
  await win.waitFor(`return !!document.querySelector('.ai-question')`)
  const input = await win.driver.findElement({ css: '.ai-question' })
  await input.sendKeys('\uE007')
  await win.waitFor(`return !!document.querySelector('.ai-answer')`)
  assert.match(requests[0].body.messages[1].content, /\n\n请分析这段内容$/)
  assert.equal(await text('.ai-answer'), '<b>bold?</b> <img src=x onerror=alert(1)>')
  assert.equal(await win.run(`return document.querySelectorAll('.ai-result b, .ai-result img').length`), 0)
})

test('Enter that confirms an input method\'s composition does not send the question', async () => {
  await useService('openai')
  reply = openai('答案')
  await win.call('editor', 'openNote', 'a.md')
  await win.call('ai', 'openWith', 'first line')
  await win.waitFor(`return !!document.querySelector('.ai-question')`)
  const input = await win.driver.findElement({ css: '.ai-question' })
  await input.sendKeys('这是什么')
  for (const init of [{ isComposing: true }, { keyCode: 229 }]) {
    const seen = await win.run(
      `const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...arguments[0] });
       document.querySelector('.ai-question').dispatchEvent(event);
       return { isComposing: event.isComposing, keyCode: event.keyCode }`,
      init,
    )
    assert.deepEqual(seen, { isComposing: false, keyCode: 0, ...init })
  }
  await sleep(300)
  assert.equal(requests.length, 0)
  assert.equal((await win.store('ai')).running, false)
  // the plain Enter after it sends the composed question
  await input.sendKeys(Key.ENTER)
  await win.waitFor(`return !!document.querySelector('.ai-answer')`)
  assert.equal(requests.length, 1)
  assert.match(requests[0].body.messages[1].content, /这是什么$/)
})

test('summarising an empty note sends nothing and says so', async () => {
  await useService('openai')
  await win.call('editor', 'openNote', 'empty.md')
  await win.call('ai', 'openWith', '')
  await win.click('.ai-task[data-task="summarize"]')
  await win.waitFor(`return document.querySelector('.ai-error')?.textContent === '没有可用的内容'`)
  await sleep(300)
  assert.equal(requests.length, 0)
})

test('a slow answer shows the thinking line and locks the tasks', async () => {
  await useService('openai')
  let release
  reply = () => new Promise((r) => (release = () => r(openai('done')())))
  await win.call('editor', 'openNote', 'a.md')
  await win.call('ai', 'openWith', 'first line')
  await win.click('.ai-task[data-task="explain"]')
  await win.waitFor(`return document.querySelector('.ai-thinking')?.textContent.includes('思考中…')`)
  assert.equal(await win.run(`return [...document.querySelectorAll('.ai-task')].every((b) => b.disabled)`), true)
  while (!release) await sleep(50)
  release()
  await win.waitFor(`return document.querySelector('.ai-answer')?.textContent === 'done'`)
})

test('an error status shows the backend text', async () => {
  await useService('openai')
  reply = () => ({ status: 401, body: { error: { message: 'invalid key' } } })
  await win.call('editor', 'openNote', 'a.md')
  await win.call('ai', 'openWith', 'first line')
  await win.click('.ai-task[data-task="polish"]')
  await win.waitFor(`return document.querySelector('.ai-error')?.textContent === 'AI 服务返回 401：invalid key'`)
})

test('the backdrop closes the dialog', async () => {
  await win.call('ai', 'openWith', 'x')
  await win.waitFor(`return !!document.querySelector('.ai-modal')`)
  await win.run(`document.querySelector('.kvl-modal-bg').dispatchEvent(new MouseEvent('click', { bubbles: true }))`)
  await win.waitFor(`return !document.querySelector('.ai-modal')`)
  assert.equal((await win.store('ai')).open, false)
})

test('Escape closes the dialog opened on a selection and gives the editor back its focus and selection', async () => {
  await win.call('editor', 'setMode', 'split')
  await win.call('editor', 'openNote', 'a.md')
  await win.waitFor(`return document.querySelector('.cm-content')?.textContent.includes('first line')`)
  await win.driver.findElement({ css: '.cm-content' }).click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).perform()
  await win.waitFor(`return !!document.querySelector('.se-ai')`)
  await win.click('.se-ai')
  await win.waitFor(`return !!document.querySelector('.ai-modal')`)
  await win.driver.actions().sendKeys(Key.ESCAPE).perform()
  await win.waitFor(`return !document.querySelector('.ai-modal')`)
  assert.equal((await win.store('ai')).open, false)
  const editor = await win.run(
    `const view = document.querySelector('.cm-content').cmTile.root.view;
     const { from, to } = view.state.selection.main;
     return { selected: view.state.sliceDoc(from, to), focused: view.hasFocus }`,
  )
  assert.deepEqual(editor, { selected: 'first line', focused: true })
})

// Waits until the file on disk holds text (the autosave runs 400 ms after the last change).
async function onDisk(rel, text) {
  const until = Date.now() + 5000
  let now
  while ((now = readFileSync(join(vault, rel), 'utf8')) !== text && Date.now() < until) await sleep(100)
  assert.equal(now, text)
}

const moreItem = async (label) => {
  await win.click('.ep-more')
  await win.waitFor(`return !!document.querySelector('.dm-menu')`)
  await win.run(`[...document.querySelectorAll('.dm-menu .dm-item')].find((b) => b.textContent.includes(arguments[0])).click()`, label)
}

test('select text, "AI", summarise, replace the selection, then insert a whole-note answer', async () => {
  await useService('openai')
  await win.call('editor', 'setMode', 'split')
  await win.call('editor', 'openNote', 'b.md')
  await win.waitFor(`return document.querySelector('.cm-content')?.textContent.includes('alpha beta')`)
  await win.driver.findElement({ css: '.cm-content' }).click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).perform()
  await win.waitFor(`return !!document.querySelector('.se-ai')`)
  await win.click('.se-ai')
  await win.waitFor(`return document.querySelector('.ai-context')?.textContent === '已选中 10 字'`)
  reply = openai('ALPHA')
  await win.click('.ai-task[data-task="summarize"]')
  await win.waitFor(`return !!document.querySelector('.ai-replace')`)
  assert.match(requests[0].body.messages[1].content, /^以下是我笔记中选中的一段内容：\n\n<<<\nalpha beta\n>>>\n\n/)
  await win.click('.ai-replace')
  await onDisk('b.md', 'ALPHA\ngamma\n')

  await moreItem('问 AI')
  await win.waitFor(`return document.querySelector('.ai-context')?.textContent === '整篇笔记'`)
  reply = openai('SUM')
  await win.click('.ai-task[data-task="summarize"]')
  await win.waitFor(`return !!document.querySelector('.ai-insert')`)
  assert.equal(
    requests[1].body.messages[1].content,
    '以下是我的整篇笔记：\n\n<<<\nALPHA\ngamma\n\n>>>\n\n请用要点（Markdown 无序列表）总结这段内容，控制在 8 条以内，每条一句话。',
  )
  await win.click('.ai-insert')
  await onDisk('b.md', 'ALPHA\nSUM\n\ngamma\n')
})

test('the more menu\'s summary on an empty note sends nothing', async () => {
  await useService('openai')
  await win.call('editor', 'openNote', 'empty.md')
  await moreItem('AI 总结本笔记')
  await win.waitFor(`return document.querySelector('.ai-error')?.textContent === '没有可用的内容'`)
  await sleep(300)
  assert.equal(requests.length, 0)
  await win.call('ai', 'close')
})

test('insert from the reading mode switches to split and lands in the note', async () => {
  await useService('openai')
  await win.call('editor', 'openNote', 'c.md')
  await win.call('editor', 'setMode', 'preview')
  await win.waitFor(`return !document.querySelector('.cm-content')`)
  reply = openai('INSERTED')
  await moreItem('AI 总结本笔记')
  await win.waitFor(`return !!document.querySelector('.ai-insert')`)
  await win.click('.ai-insert')
  await win.waitFor(`return document.querySelector('.cm-content')?.textContent.includes('INSERTED')`)
  assert.equal((await win.store('editor')).mode, 'split')
  await onDisk('c.md', '\nINSERTED\none\n')
})
