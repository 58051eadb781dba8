// Note lists crossing into the real window: open_vault and get_all_notes of the seeded
// 10,000-note vault called from the page, from the call to the resolved promise, each beside
// JSON.parse of the same reply text in the same page. For comparison, get_all_notes is also
// asked for the way calls went before large replies had a way of their own: posted without
// `bulk`, answered whole through the message reply and parsed in the page. Run under X after
// building:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/notes_reply.bench.mjs
import { execFileSync } from 'node:child_process'
import { join, resolve } from 'node:path'
import { launch, makeHome, tempDir, writeVaults } from '../tests/e2e/lib/frontend.mjs'

const build = process.env.KORVEL_BUILD_DIR ?? resolve(new URL('..', import.meta.url).pathname, 'build')
const root = join(tempDir('kvl-bench-'), 'vault')
execFileSync(join(build, 'korvel-vault-gen'), [root, '10000', '42'], { stdio: 'ignore' })

const home = makeHome()
writeVaults(home, [])
const win = await launch(home)
await win.driver.manage().setTimeouts({ script: 600_000 })

// Runs in the page: `runs` timings of the call and of JSON.parse of its reply text. With `whole`
// the call is posted straight to the message handler without `bulk`, so its answer comes whole
// through the message reply.
const measure = (cmd, args, runs, { whole = false } = {}) =>
  win.driver.executeAsyncScript(
    `const [cmd, args, runs, whole, done] = arguments;
     const call = whole
       ? async () => {
           const handler = window.webkit.messageHandlers.korvel
           const envelope = JSON.parse(await handler.postMessage(JSON.stringify({ cmd, args })))
           if (!('ok' in envelope)) throw new Error(envelope.err)
           return envelope.ok
         }
       : () => window.__KORVEL__.invoke(cmd, args);
     (async () => {
       const calls = [], parse = []
       let bytes = 0
       for (let i = 0; i < runs; i++) {
         const t0 = performance.now()
         const value = await call()
         calls.push(performance.now() - t0)
         const text = JSON.stringify(value)
         bytes = text.length
         const t1 = performance.now()
         JSON.parse(text)
         parse.push(performance.now() - t1)
       }
       const median = (v) => v.sort((a, b) => a - b)[v.length >> 1]
       return { call: median(calls), parse: median(parse), bytes }
     })().then(done, (e) => done({ error: String(e) }))`,
    cmd,
    args,
    runs,
    whole,
  )

try {
  await measure('open_vault', { path: root }, 1) // builds the cache
  const open = await measure('open_vault', { path: root }, 5)
  const all = await measure('get_all_notes', {}, 7)
  const whole = await measure('get_all_notes', {}, 5, { whole: true })
  for (const [name, r] of [
    ['open_vault (valid cache)', open],
    ['get_all_notes', all],
    ['get_all_notes (whole reply)', whole],
  ]) {
    if (r.error) throw new Error(r.error)
    console.log(
      `${name.padEnd(28)} ${r.call.toFixed(1).padStart(8)} ms   JSON.parse of its reply ${r.parse
        .toFixed(1)
        .padStart(8)} ms   ratio ${(r.call / r.parse).toFixed(2)}   (target <= 2x; ${(r.bytes / 1e6).toFixed(1)} MB)`,
    )
  }
} finally {
  await win.quit()
}
