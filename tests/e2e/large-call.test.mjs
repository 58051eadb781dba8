// Calls too long for the script message (a long note being written) reach the shell by another
// way; they must do exactly what the same call does through the headless driver, answer with the
// same errors, and keep their order with the short calls around them.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { createHash } from 'node:crypto'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launch, makeHome, makeVault, program, writeVaults } from './lib/frontend.mjs'

let home
let win
let root

const piece = `行 'single' "double" \\ \u2028\u2029 \u0001 😀 𝄞 </script> [[Link]]\n`
const long = (tag) => `# ${tag}\n` + piece.repeat(Math.ceil(300_000 / piece.length))

before(async () => {
  home = makeHome()
  root = makeVault({ 'a.md': '# a\n' })
  writeVaults(home, [root])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
})

after(async () => {
  await win?.quit()
  home?.remove()
})

// The answers of the headless driver to the same calls in the same vault, one envelope each.
function invokeHeadless(calls) {
  const lines = [{ cmd: 'open_vault', args: { path: root } }, ...calls]
  const run = spawnSync(join(program, '..', 'korvel-invoke'), [], {
    input: lines.map((c) => JSON.stringify(c)).join('\n') + '\n',
    maxBuffer: 64 * 1024 * 1024,
    env: { ...process.env, XDG_CONFIG_HOME: home.config, XDG_DATA_HOME: home.data, XDG_RUNTIME_DIR: home.runtime },
  })
  assert.equal(run.status, 0, String(run.stderr))
  return String(run.stdout)
    .split('\n')
    .filter((line) => line.startsWith('{"ok"') || line.startsWith('{"err"'))
    .map((line) => JSON.parse(line))
    .slice(1)
}
const largeCalls = () => win.run('return window.__KORVEL__._largeReplies.calls()')
const onDisk = (rel) => readFileSync(join(root, rel), 'utf8')

test('a long write reaches the file whole, the long way', async () => {
  const before = await largeCalls()
  const text = long('whole')
  const [answer] = await win.invokeAll([{ cmd: 'write_text_file', args: { path: 'long.md', content: text } }])
  assert.deepEqual(answer, { ok: null })
  assert.ok(onDisk('long.md') === text, 'the file holds the text')
  assert.equal(await largeCalls(), before + 1)
})

test('a long text holding NUL characters reaches the file whole; one holding a lone surrogate is refused and writes nothing', async () => {
  const withNul = long('nul').replace(/\n/g, '\u0000\n')
  const calls = [{ cmd: 'write_text_file', args: { path: 'nul.md', content: withNul } }]
  const answers = await win.invokeAll(calls)
  assert.deepEqual(answers, [{ ok: null }])
  assert.ok(onDisk('nul.md') === withNul, 'the file holds the text with its NUL characters')
  assert.deepEqual(answers, invokeHeadless(calls))
  // Not a text of UTF-8: the call is refused, as a shorter one is, and no file is made.
  const [lone] = await win.invokeAll([
    { cmd: 'write_text_file', args: { path: 'lone.md', content: long('lone') + '\ud800 end\n' } },
  ])
  assert.equal(typeof lone.err, 'string', JSON.stringify(lone))
  assert.equal(existsSync(join(root, 'lone.md')), false)
})

// A long text given beside the call as its UTF-8 bytes (encoded off the page's thread) travels as
// those bytes: a write of them lands as the text; bytes that are not UTF-8 are refused as a text
// with a lone surrogate is, and make no file.
test('a long text given as its UTF-8 bytes reaches the file whole; bytes that are not UTF-8 are refused', async () => {
  const before = await largeCalls()
  const text = long('bytes')
  const answers = JSON.parse(await win.driver.executeAsyncScript(
    `const [text, done] = arguments;
     const call = (path, bytes) => window.__KORVEL__.invoke('write_text_file', { path, content: text }, { content: bytes })
       .then((ok) => ({ ok: ok === undefined ? null : ok }), (err) => ({ err }));
     const bad = new TextEncoder().encode(text);
     bad[10] = 0xff;
     Promise.all([call('bytes.md', new TextEncoder().encode(text)), call('bad-bytes.md', bad)])
       .then((r) => done(JSON.stringify(r)), (e) => done(JSON.stringify({ failed: String(e) })))`,
    text,
  ))
  assert.deepEqual(answers[0], { ok: null })
  assert.ok(onDisk('bytes.md') === text, 'the file holds the text')
  assert.equal(typeof answers[1].err, 'string', JSON.stringify(answers[1]))
  assert.equal(existsSync(join(root, 'bad-bytes.md')), false)
  assert.equal(await largeCalls(), before + 2)
})

test('a call with two long texts puts each under its own key; a long call without one goes the long way too', async () => {
  const first = long('first')
  writeFileSync(join(root, 'two.md'), first)
  const before = await largeCalls()
  const second = long('second')
  const answers = await win.invokeAll([
    // The text it expects is long as well: a mix-up of the two would refuse the write or write
    // the wrong one.
    { cmd: 'write_text_file', args: { path: 'two.md', content: second, expected: first } },
    { cmd: 'write_text_file', args: { path: 'two.md', content: long('third'), expected: first } },
  ])
  assert.deepEqual(answers, [{ ok: null }, { err: '写入失败：文件已被其他程序改动' }])
  assert.ok(onDisk('two.md') === second, 'the file holds the second text')
  // Long only by its many small values.
  const calls = [{ cmd: 'no_such_command', args: { values: Array.from({ length: 40_000 }, (_, i) => i % 10) } }]
  const [odd] = await win.invokeAll(calls)
  assert.deepEqual([odd], invokeHeadless(calls))
  assert.equal(await largeCalls(), before + 3)
})

test('a long call answers errors with their exact text', async () => {
  writeFileSync(join(root, 'theirs.md'), 'their text\n')
  const stale = createHash('sha256').update('what the editor read\n').digest('hex')
  const calls = [
    { cmd: 'write_text_file', args: { path: '../outside.md', content: long('outside') } },
    { cmd: 'write_text_file', args: { path: 'theirs.md', content: long('mine'), expected_sha256: stale } },
    { cmd: 'write_text_file', args: { content: long('no path') } },
    { cmd: 'no_such_command', args: { content: long('x') } },
  ]
  const answers = await win.invokeAll(calls)
  const headless = invokeHeadless(calls)
  assert.ok(answers.every((a) => typeof a.err === 'string'), JSON.stringify(answers))
  assert.deepEqual(answers, headless)
  assert.equal(answers[1].err, '写入失败：文件已被其他程序改动')
  assert.equal(onDisk('theirs.md'), 'their text\n', 'the other program\'s text stays')
})

test('long and short writes of one note land in the order they were made', async () => {
  for (const [first, second] of [
    [long('long first'), '# short second\n'],
    ['# short first\n', long('long second')],
  ]) {
    const answers = await win.invokeAll([
      { cmd: 'write_text_file', args: { path: 'order.md', content: first } },
      { cmd: 'write_text_file', args: { path: 'order.md', content: second } },
    ])
    assert.deepEqual(answers, [{ ok: null }, { ok: null }])
    assert.ok(onDisk('order.md') === second, `the later write stands: ${onDisk('order.md').slice(0, 40)}`)
  }
  // A write that expects the text of the one before it, sent at once behind it.
  const one = long('one')
  const digest = createHash('sha256').update(one).digest('hex')
  const answers = await win.invokeAll([
    { cmd: 'write_text_file', args: { path: 'chain.md', content: one } },
    { cmd: 'write_text_file', args: { path: 'chain.md', content: long('two'), expected_sha256: digest } },
  ])
  assert.deepEqual(answers, [{ ok: null }, { ok: null }])
  assert.ok(onDisk('chain.md') === long('two'))
})
