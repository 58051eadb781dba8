import { launch, makeHome, makeVault, sleep, writeVaults } from './e2e/lib/frontend.mjs'
const home = makeHome()
const root = makeVault({ 'a.md': '# Alpha\n\nfirst line with [[Other]] and ![[pic.png]] and #tag and ==mark==\n\n- [ ] task\n\n```js\nconst x = 1\n```\n' })
writeVaults(home, [root])
const win = await launch(home)
try {
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
  console.log(await win.call('editor', 'openNote', 'a.md'))
  await sleep(800)
  win.screenshot('/tmp/ce/dark.png')
  await win.call('settings', 'setTheme', 'light')
  await sleep(800)
  win.screenshot('/tmp/ce/light.png')
  await win.click('.ep-more')
  await sleep(400)
  win.screenshot('/tmp/ce/more.png')
} finally { await win.quit() }
