// The page script's ordering of backend events: an event whose payload comes by token (large) is
// handed to its listeners before every event sent after it, and before the answers of calls that
// arrive after it, however long its payload takes; a payload that cannot be taken holds nothing
// up. The script is the one the shell injects, run here with a stand-in for the web view's
// message handler and for the web process module's take function, so that the test decides when
// each payload and answer arrives.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { test } from 'node:test'
import vm from 'node:vm'
import { fileURLToPath } from 'node:url'

const source = readFileSync(fileURLToPath(new URL('../../src/shell/page_script.cpp', import.meta.url)), 'utf8')
const script = source.match(/R"JS\(([\s\S]*?)\)JS"/)[1].replaceAll('TOKENS_KEPT', 'true')

// A page with the script loaded: `answers` are the envelopes the shell gives the calls, in
// order; `takes` holds each take request until the test settles it.
function page() {
  const posted = []
  const takes = new Map()
  const errors = []
  const window = {
    webkit: {
      messageHandlers: {
        korvel: {
          postMessage(message) {
            return new Promise((resolve) => posted.push({ call: JSON.parse(message), resolve }))
          },
        },
      },
    },
    __korvelTakeReply(token, resolve, reject) {
      takes.set(token, { resolve, reject })
    },
  }
  const context = vm.createContext({
    window,
    document: { addEventListener() {} },
    Element: class {},
    ArrayBuffer,
    console: { error: (...args) => errors.push(args.join(' ')) },
  })
  vm.runInContext(script, context)
  const bridge = window.__KORVEL__
  const settle = () => new Promise((r) => setImmediate(r))
  // Answers the oldest call that is waiting.
  const answer = async (envelope) => {
    await settle()
    const next = posted.shift()
    assert.ok(next, 'a call is waiting')
    next.resolve(JSON.stringify(envelope))
    await settle()
    return next.call
  }
  return { bridge, takes, errors, settle, answer }
}

async function listening(p, seen) {
  const ready = p.bridge.listen('vault-changed', (e) => seen.push(e.payload))
  const call = await p.answer({ ok: 41 })
  assert.equal(call.cmd, 'plugin:event|listen')
  await ready
  return call.args.handler
}

test('a small event and an answer that come after a large one wait for it', async () => {
  const p = page()
  const seen = []
  const handler = await listening(p, seen)
  const order = []
  p.bridge._dispatchLarge([[handler, 41]], 'vault-changed', 'tok-1')
  p.bridge._dispatch([[handler, 41]], 'vault-changed', { n: 2 })
  const reply = p.bridge.invoke('get_tags').then((tags) => order.push(`reply ${tags} after ${seen.length}`))
  await p.answer({ ok: 'tags' })
  await p.settle()
  assert.deepEqual(seen, [], 'nothing overtakes the large event')
  assert.deepEqual(order, [])
  p.takes.get('tok-1').resolve({ n: 1 })
  await reply
  await p.settle()
  assert.deepEqual(seen, [{ n: 1 }, { n: 2 }])
  assert.deepEqual(order, ['reply tags after 2'])
  assert.deepEqual([...p.bridge._largeReplies.eventTokens], ['tok-1'])
  // With nothing waiting, an event is handed on at once.
  p.bridge._dispatch([[handler, 41]], 'vault-changed', { n: 3 })
  assert.deepEqual(seen.at(-1), { n: 3 })
})

test('large events keep their order whichever payload is taken first', async () => {
  const p = page()
  const seen = []
  const handler = await listening(p, seen)
  p.bridge._dispatchLarge([[handler, 41]], 'vault-changed', 'a')
  p.bridge._dispatchLarge([[handler, 41]], 'vault-changed', 'b')
  p.bridge._dispatch([[handler, 41]], 'vault-changed', 'c')
  p.takes.get('b').resolve('b')
  await p.settle()
  assert.deepEqual(seen, [])
  p.takes.get('a').resolve('a')
  await p.settle()
  assert.deepEqual(seen, ['a', 'b', 'c'])
})

test('an answer that came before a large event does not wait for it', async () => {
  const p = page()
  const seen = []
  const handler = await listening(p, seen)
  const reply = p.bridge.invoke('get_tags')
  await p.answer({ ok: 'early' })
  p.bridge._dispatchLarge([[handler, 41]], 'vault-changed', 'late')
  assert.equal(await reply, 'early')
  assert.deepEqual(seen, [])
})

test('a payload that cannot be taken is reported and holds nothing up', async () => {
  const p = page()
  const seen = []
  const handler = await listening(p, seen)
  p.bridge._dispatchLarge([[handler, 41]], 'vault-changed', 'gone')
  p.bridge._dispatch([[handler, 41]], 'vault-changed', 'next')
  const reply = p.bridge.invoke('get_tags')
  await p.answer({ err: '尚未打开知识库' })
  p.takes.get('gone').reject('unknown reply token')
  await assert.rejects(reply, (e) => e === '尚未打开知识库')
  await p.settle()
  assert.deepEqual(seen, ['next'])
  assert.equal(p.errors.length, 1)
  assert.match(p.errors[0], /vault-changed.*unknown reply token/)
})

test('a large answer still comes by its token', async () => {
  const p = page()
  const reply = p.bridge.invoke('read_text_file', { path: 'a.md' })
  const call = await p.answer({ bulk: 'r1' })
  assert.equal(call.bulk, true)
  p.takes.get('r1').resolve({ ok: 'text' })
  assert.equal(await reply, 'text')
  assert.deepEqual([...p.bridge._largeReplies.tokens], ['r1'])
})
