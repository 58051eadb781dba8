// Replies too large for the message reply reach the page by another way; the page must still
// receive exactly what the command table answers (the same values through korvel-invoke),
// errors must still reject with their plain text, and calls must not mix up their answers.
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launch, makeHome, program, tempDir } from './lib/frontend.mjs'

const build = join(program, '..')
let home
let win
let vault
let bigFile
let tricky

// The answers of the headless driver to the given calls, one parsed envelope per call.
function invokeHeadless(calls) {
  const input = calls.map((c) => JSON.stringify(c)).join('\n') + '\n'
  const run = spawnSync(join(build, 'korvel-invoke'), [], {
    input,
    maxBuffer: 256 * 1024 * 1024,
    env: {
      ...process.env,
      XDG_CONFIG_HOME: home.config,
      XDG_DATA_HOME: home.data,
      XDG_RUNTIME_DIR: home.runtime,
    },
  })
  assert.equal(run.status, 0, String(run.stderr))
  return String(run.stdout)
    .split('\n')
    .filter((line) => line.startsWith('{"ok"') || line.startsWith('{"err"'))
    .map((line) => JSON.parse(line))
}


before(async () => {
  home = makeHome()
  const dir = tempDir('kvl-large-')
  vault = join(dir, 'vault')
  execFileSync(join(build, 'korvel-vault-gen'), [vault, '400', '7'], { stdio: 'ignore' })
  // Every kind of character a string literal must carry: quotes, backslashes, line and
  // paragraph separators, controls, characters outside the basic plane, CJK.
  tricky = `---\ntitle: "引号 ' \\" \\\\ 𝄞"\ntags: [中文, emoji😀]\n---\n# 标题 'a' "b" \\n \u2028 \u2029 \t end 😀\n`
  writeFileSync(join(vault, 'tricky.md'), tricky)
  mkdirSync(join(vault, 'files'))
  bigFile = join(vault, 'files', 'big.txt')
  const piece = `行 ${'x'.repeat(10)} '单' "双" \\ \u2028\u2029 \u0001 😀 𝄞 </script>\n`
  writeFileSync(bigFile, piece.repeat(Math.ceil(200_000 / piece.length)))
  win = await launch(home)
  await win.waitFor(`return document.documentElement.getAttribute('data-theme')`)
})

after(async () => {
  await win?.quit()
  home?.remove()
})

test('large replies arrive in the page equal to the headless answers, small ones too', async () => {
  const calls = [
    { cmd: 'open_vault', args: { path: vault } },
    { cmd: 'get_all_notes', args: {} },
    { cmd: 'read_text_file', args: { path: 'files/big.txt' } },
    { cmd: 'read_text_file', args: { path: 'tricky.md' } },
    { cmd: 'get_tags', args: {} },
  ]
  const page = []
  for (const call of calls) page.push(...(await win.invokeAll([call])))
  const headless = invokeHeadless(calls)
  assert.equal(page.length, calls.length)
  for (let i = 0; i < calls.length; i++) {
    assert.ok('ok' in page[i], `${calls[i].cmd}: ${JSON.stringify(page[i]).slice(0, 200)}`)
    assert.equal(JSON.stringify(page[i]), JSON.stringify(headless[i]), calls[i].cmd)
  }
  // The lists are big enough to take the other way, and they did.
  assert.ok(JSON.stringify(page[1]).length > 256 * 1024)
  assert.ok(JSON.stringify(page[2]).length > 128 * 1024)
  assert.equal(page[3].ok, tricky)
  assert.ok((await redeemedTokens()).length >= 3, 'the large replies came by token')
})

// The tokens the page redeemed so far (kept by the test build of the page script only).
const redeemedTokens = () =>
  win.driver.executeScript('return [...window.__KORVEL__._largeReplies.tokens]')

// Redeems a token directly; the outcome as JSON text.
const redeem = (token) =>
  win.driver
    .executeAsyncScript(
      `const [token, done] = arguments;
       window.__KORVEL__._largeReplies.take(token).then(
         (v) => done(JSON.stringify({ ok: v })), (e) => done(JSON.stringify({ err: String(e) })))`,
      token,
    )
    .then((text) => JSON.parse(text))

test('a token is redeemed once; used, unknown and malformed tokens are refused', async () => {
  const before = (await redeemedTokens()).length
  const [answer] = await win.invokeAll([{ cmd: 'read_text_file', args: { path: 'files/big.txt' } }])
  assert.ok('ok' in answer)
  const tokens = await redeemedTokens()
  assert.equal(tokens.length, before + 1)
  const used = tokens.at(-1)
  assert.match(used, /^[0-9a-f]{32}$/)
  for (const token of [used, '0'.repeat(32), '', 'x'.repeat(5000)])
    assert.deepEqual(await redeem(token), { err: 'unknown reply token' }, token.slice(0, 40))
})

test('a reply kept for a document is gone once the page reloads', async () => {
  // The token of a large reply, asked for by hand and never redeemed.
  const token = await win.driver.executeAsyncScript(
    `const done = arguments[0];
     window.webkit.messageHandlers.korvel
       .postMessage(JSON.stringify({ cmd: 'read_text_file', args: { path: 'files/big.txt' }, bulk: true }))
       .then((text) => done(JSON.parse(text).bulk))`,
  )
  assert.match(token, /^[0-9a-f]{32}$/)
  await win.driver.navigate().refresh()
  await win.waitFor(`return document.documentElement.getAttribute('data-theme')`)
  assert.deepEqual(await redeem(token), { err: 'unknown reply token' })
  // The new document still gets its large replies.
  await win.invokeAll([{ cmd: 'open_vault', args: { path: vault } }])
  const [text] = await win.invokeAll([{ cmd: 'read_text_file', args: { path: 'files/big.txt' } }])
  assert.equal(text.ok, invokeHeadless([
    { cmd: 'open_vault', args: { path: vault } },
    { cmd: 'read_text_file', args: { path: 'files/big.txt' } },
  ])[1].ok)
})

test('several large calls at once each get their own answer', async () => {
  const calls = [
    { cmd: 'read_text_file', args: { path: 'files/big.txt' } },
    { cmd: 'get_all_notes', args: {} },
    { cmd: 'read_text_file', args: { path: 'tricky.md' } },
    { cmd: 'get_all_notes', args: {} },
    { cmd: 'read_text_file', args: { path: 'files/big.txt' } },
  ]
  const page = await win.invokeAll(calls)
  const headless = invokeHeadless([{ cmd: 'open_vault', args: { path: vault } }, ...calls]).slice(1)
  assert.ok(page.every((r) => 'ok' in r))
  assert.deepEqual(page, headless)
})

test('errors still reject with their plain text', async () => {
  const calls = [
    { cmd: 'read_text_file', args: { path: 'missing.md' } },
    { cmd: 'no_such_command', args: {} },
    { cmd: 'read_text_file', args: {} },
  ]
  const page = await win.invokeAll(calls)
  const headless = invokeHeadless([{ cmd: 'open_vault', args: { path: vault } }, ...calls]).slice(1)
  for (let i = 0; i < calls.length; i++) {
    assert.equal(typeof page[i].err, 'string', JSON.stringify(page[i]))
    assert.equal(page[i].err, headless[i].err)
  }
})
