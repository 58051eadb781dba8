// The note editor in the real window: typing is saved once after a pause, the modes switch the body,
// completions offer notes and tags, outside changes reach a clean editor, and no text typed is lost by
// leaving the note.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { Key } from 'selenium-webdriver'
import { launch, makeHome, makeVault, sleep, writeVaults } from './lib/frontend.mjs'

let home
let win
let root
let second
before(async () => {
  home = makeHome()
  second = makeVault({ 'z.md': 'zed\n' }, undefined, 'Second')
  root = makeVault({
    'a.md': '# Alpha\n\nfirst line\n',
    'Other.md': '---\naliases: [Second]\n---\n# Other\n\n#project text\n',
    'c.md': 'see\n',
    'typing.md': 'one two three\nsee [[Plan]] now\n',
    'templates/.keep': '',
    'Zebra marks the wide name, as ample as any list can take.md': 'wide\n',
    'long.md': 'word '.repeat(80) + '\n' + Array.from({ length: 200 }, (_, i) => `line ${i + 1}`).join('\n') + '\n',
  })
  writeVaults(home, [root, second])
  win = await launch(home)
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`)
})
after(async () => {
  // The last test closes the window itself.
  await win?.quit().catch(() => {})
  home?.remove()
})

const onDisk = (rel) => readFileSync(join(root, rel), 'utf8')

async function open(path) {
  const result = await win.call('editor', 'openNote', path)
  assert.equal(result.ok, true, result.error)
  await win.waitFor(`return document.querySelector('.cm-content')?.textContent.length >= 0 && !!document.querySelector('.cm-editor')`)
}

// Puts the cursor at the end of the document and types text with the keyboard.
async function typeAtEnd(text) {
  // A view or menu that is still leaving may cover the editor for a moment: wait until a click
  // at the editor's centre would reach it.
  await win.waitFor(`const el = document.querySelector('.cm-content'); if (!el) return false;
    const r = el.getBoundingClientRect();
    return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))`)
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  if (text) await content.sendKeys(text)
}

test('typing writes the file 400 ms after the last key, or 2 s after the first when typing goes on', async () => {
  await open('a.md')
  await win.run(`window.__firstKey = 0; window.__lastKey = 0; window.addEventListener('keydown', () => {
    window.__lastKey = Date.now(); if (!window.__firstKey) window.__firstKey = window.__lastKey }, true)`)
  const before = onDisk('a.md')
  await typeAtEnd('typed here')
  const seen = []
  const until = Date.now() + 4000
  while (Date.now() < until) {
    const text = onDisk('a.md')
    if (text !== (seen.at(-1)?.text ?? before)) seen.push({ text, at: Date.now() })
    await sleep(5)
  }
  const [firstKey, lastKey] = await win.run('return [window.__firstKey, window.__lastKey]')
  const last = seen.at(-1)
  assert.equal(last?.text, '# Alpha\n\nfirst line\ntyped here')
  // Ctrl+End is the first key: the first change comes after it.
  assert.ok(
    last.at - lastKey >= 400 || last.at - firstKey >= 2000,
    `written ${last.at - lastKey} ms after the last key, ${last.at - firstKey} ms after the first`,
  )
  // Typing that took well under 2 s is written once.
  if (lastKey - firstKey < 1500) assert.equal(seen.length, 1, `file contents seen: ${JSON.stringify(seen.map((s) => s.text))}`)
  assert.equal((await win.store('editor')).savedContent, last.text)
})

test('typed keys replace the selection, go in mid-line, and one undo takes the typed run back', async () => {
  await open('typing.md')
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  const keys = () => win.driver.actions()
  await keys().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys(Key.END).perform()
  await keys().keyDown(Key.SHIFT).sendKeys(Key.HOME).keyUp(Key.SHIFT).perform()
  await content.sendKeys('fresh')
  // Into a wiki link on the next line, after "[[Pl".
  await keys().sendKeys(Key.DOWN, Key.HOME).perform()
  for (let i = 0; i < 8; i++) await keys().sendKeys(Key.RIGHT).perform()
  await content.sendKeys('xy')
  const text = () => win.run(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('editor').content`)
  await win.waitFor(`return document.querySelector('.cm-content').textContent.includes('Plxyan')`)
  assert.equal(await text(), 'fresh\nsee [[Plxyan]] now\n')
  assert.equal(await win.run(`return document.querySelector('.cm-wikilink')?.textContent`), '[[Plxyan]]')
  await keys().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform()
  await win.waitFor(`return !document.querySelector('.cm-content').textContent.includes('xy')`)
  assert.equal(await text(), 'fresh\nsee [[Plan]] now\n')
  await win.call('editor', 'flush')
  assert.equal(onDisk('typing.md'), 'fresh\nsee [[Plan]] now\n')
})

test('Ctrl+E and the mode buttons switch the body class', async () => {
  await open('a.md')
  const bodyClass = () => win.run(`return document.querySelector('.ep-body').className`)
  assert.match(await bodyClass(), /\bep-split\b/)
  await win.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'e', ctrlKey: true }))`)
  await win.waitFor(`return document.querySelector('.ep-body').classList.contains('ep-preview')`)
  await win.click('.ep-mode[data-mode="source"]')
  await win.waitFor(`return document.querySelector('.ep-body').classList.contains('ep-source')`)
  assert.equal(await win.run(`return !!document.querySelector('.ep-divider')`), false)
  await win.click('.ep-mode[data-mode="split"]')
  await win.waitFor(`return document.querySelector('.ep-body').classList.contains('ep-split')`)
})

const optionLabels = () =>
  win.run(`return [...document.querySelectorAll('.cm-tooltip-autocomplete li .cm-completionLabel')].map((e) => e.textContent)`)

test('"[[" lists note titles and aliases and completes to [[Other]]; "#" lists tags', async () => {
  await open('c.md')
  await win.waitFor(`const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    return p.state.value.notesIndex.tags.some((t) => t.tag === 'project')`)
  await typeAtEnd('[[')
  await win.waitFor(`return document.querySelectorAll('.cm-tooltip-autocomplete li').length > 0`)
  const labels = await optionLabels()
  for (const label of ['a', 'Other', 'Second']) assert.ok(labels.includes(label), `${label} in ${labels}`)
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.sendKeys('Oth')
  // The list takes Enter only once it has been shown for a moment (a guard against accepting an
  // option the user has not seen): wait until one option has stayed on screen that long.
  await win.waitFor(`const one = document.querySelectorAll('.cm-tooltip-autocomplete li').length === 1
    if (!one) { window.__oneOptionSince = 0; return false }
    window.__oneOptionSince ||= performance.now()
    return performance.now() - window.__oneOptionSince > 150`)
  await content.sendKeys(Key.ENTER)
  await win.waitFor(`return document.querySelector('.cm-content').textContent.includes('[[Other]]')`)
  await content.sendKeys(' #pro')
  await win.waitFor(`return document.querySelectorAll('.cm-tooltip-autocomplete li').length > 0`)
  assert.deepEqual(await optionLabels(), ['#project'])
  await content.sendKeys(Key.ESCAPE)
  await win.waitFor(`return document.querySelector('.cm-content').textContent.includes('see[[Other]] #pro')`)
  await sleep(600)
  assert.equal(onDisk('c.md'), 'see\n[[Other]] #pro')
})

test('the completion list at the editor\'s right edge is shown whole, over the preview beside it', async () => {
  await win.call('editor', 'setMode', 'split')
  await open('long.md')
  await win.waitFor(`const box = document.querySelector('.ep-src .cm-scroller').getBoundingClientRect();
    return !!document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('.cm-content')`)
  const scroller = await win.driver.findElement({ css: '.ep-src .cm-scroller' })
  await win.driver.actions().move({ origin: scroller }).click().perform()
  // The cursor goes 40 px short of the editor's right edge, in the wrapped first line, where a list
  // of note names is wider than the room left.
  await win.run(`const view = document.querySelector('.ep-src .cm-content').cmTile.root.view;
    const box = view.contentDOM.getBoundingClientRect();
    const first = view.coordsAtPos(0);
    view.dispatch({ selection: { anchor: view.posAtCoords({ x: box.right - 40, y: first.top + 2 }) } })`)
  await win.driver.actions().sendKeys('[[').perform()
  await win.waitFor(`return document.querySelectorAll('.cm-tooltip-autocomplete li').length > 0`)
  // Shown whole: its corners lie in the window and on the list itself, not cut off at the editor's
  // edge.
  const seen = await win.waitFor(`const list = document.querySelector('.cm-tooltip-autocomplete');
    const r = list.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const inset = 3;
    const corners = [[r.left + inset, r.top + inset], [r.right - inset, r.top + inset],
      [r.left + inset, r.bottom - inset], [r.right - inset, r.bottom - inset]];
    const whole = corners.every(([x, y]) => x >= 0 && y >= 0 && x <= innerWidth && y <= innerHeight &&
      list.contains(document.elementFromPoint(x, y)));
    if (!whole) return false;
    const view = document.querySelector('.ep-src .cm-content').cmTile.root.view;
    const at = view.coordsAtPos(view.state.selection.main.head);
    const editor = view.dom.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, right: r.right, caretTop: at.top, caretBottom: at.bottom, editorRight: editor.right }`)
  assert.ok(seen.right > seen.editorRight, `the list (right edge ${seen.right}) reaches past the editor (${seen.editorRight})`)
  assert.ok(
    Math.abs(seen.top - seen.caretBottom) < 12 || Math.abs(seen.bottom - seen.caretTop) < 12,
    `the list (${seen.top}-${seen.bottom}) is beside the cursor line (${seen.caretTop}-${seen.caretBottom})`,
  )
  await win.driver.actions().sendKeys(Key.ESCAPE).perform()
  await win.waitFor(`return !document.querySelector('.cm-tooltip-autocomplete')`)
})

// A 1x1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='

test('a pasted PNG lands in assets as a Pasted image and its reference goes in at the cursor', async () => {
  writeFileSync(join(root, 'paste.md'), 'pasted:\n')
  await open('paste.md')
  await typeAtEnd('')
  await win.run(`
    const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
    const file = new File([bytes], 'image.png', { type: 'image/png' });
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: { items: [{ type: 'image/png', getAsFile: () => file }], getData: () => '' } });
    document.querySelector('.cm-content').dispatchEvent(event);`, PNG)
  await win.waitFor(`return document.querySelector('.cm-content').textContent.includes('![](<assets/Pasted image ')`)
  const names = readdirSync(join(root, 'assets'))
  assert.equal(names.length, 1)
  assert.match(names[0], /^Pasted image \d{14}\.png$/)
  assert.deepEqual(readFileSync(join(root, 'assets', names[0])), Buffer.from(PNG, 'base64'))
  await sleep(600)
  assert.equal(onDisk('paste.md'), `pasted:\n![](<assets/${names[0]}>)`)
  const shown = await win.waitFor(
    `const img = document.querySelector('.md-preview img');
     return img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null`,
  )
  assert.equal(shown, 'kvlasset://vault/' + encodeURIComponent(`assets/${names[0]}`))
})

test('the cite, tag and template menus insert into the open note', async () => {
  writeFileSync(join(root, 'templates', 'Meeting.md'), '## {{title}} meeting\n')
  writeFileSync(join(root, 'menus.md'), 'menus\n')
  await open('menus.md')
  await typeAtEnd('')
  await win.click('.ep-cite')
  await win.waitFor(`return document.activeElement?.placeholder === ${JSON.stringify('搜索笔记名或路径…')}`)
  const cite = await win.driver.findElement({ css: '.ep-cite-menu input' })
  await cite.sendKeys('secon')
  await win.waitFor(`return document.querySelectorAll('.ep-cite-row').length === 1`)
  await cite.sendKeys(Key.ENTER)
  await win.waitFor(`return document.querySelector('.cm-content').textContent.includes('menus[[Second]]')`)

  await win.click('.ep-tpl')
  await win.click('.ep-menu-row')
  await win.waitFor(`return document.querySelector('.cm-content').textContent.includes('## menus meeting')`)

  await win.click('.ep-tag')
  await win.waitFor(`return document.activeElement?.closest('.ep-tag-menu')`)
  const tag = await win.driver.findElement({ css: '.ep-tag-menu input' })
  await tag.sendKeys('#work/a', Key.ENTER)
  await win.waitFor(`return !document.querySelector('.ep-tag-menu')`)
  await sleep(700)
  assert.equal(onDisk('menus.md'), '---\ntags:\n  - work/a\n---\nmenus\n[[Second]]## menus meeting\n')
})

test('screenshots of the pane in both themes, with a selection and its AI button', async () => {
  writeFileSync(join(root, 'look.md'), '# Look\n\nA line with [[Other]], ![[pic.png]], #project and ==marked== text.\n\n- [ ] a task\n- item\n\n```js\nconst x = 1\n```\n')
  await open('look.md')
  const content = await win.driver.findElement({ css: '.cm-content' })
  await content.click()
  await win.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).perform()
  await win.waitFor(`return !!document.querySelector('.se-ai')`)
  for (const theme of ['dark', 'light']) {
    await win.run(
      `const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
       const settings = pinia._s.get('settings'); settings.data.theme = arguments[0]; settings.applyTheme(false); return true`,
      theme,
    )
    await sleep(400)
    win.screenshot(join(process.env.KORVEL_SHOTS ?? home.root, `editor-${theme}.png`))
  }
  await win.click('.se-ai')
  await win.waitFor(`return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.ai.open`)
  assert.equal((await win.store('ai')).selection, '# Look')
  assert.equal(await win.run(`return !!document.querySelector('.se-ai')`), false)
  await win.run(`document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('ai').close(); return true`)
  await win.waitFor(`return !document.querySelector('.kvl-modal-bg')`)
})

test('the outline follows the typed text once typing pauses, and shows the opened note headings', async () => {
  await win.patch('ui', { rightVisible: true, rightTab: 'outline' })
  await open('c.md')
  await win.waitFor(`return !!document.querySelector('.ol-empty')`)
  writeFileSync(join(root, 'heads.md'), '# Alpha\n\ntext\n')
  await open('heads.md')
  await win.waitFor(`return [...document.querySelectorAll('.ol-row')].map((r) => r.textContent.trim()).join('|') === 'Alpha'`)
  await typeAtEnd('## Beta')
  await win.waitFor(`return [...document.querySelectorAll('.ol-row')].map((r) => r.textContent.trim()).join('|') === 'Alpha|Beta'`)
  assert.equal(await win.run(`return document.querySelector('.ol-row:last-child').dataset.line`), '3')
  await win.call('editor', 'flush')
})

test('the title renames the note', async () => {
  writeFileSync(join(root, 'ren.md'), 'to rename\n')
  await open('ren.md')
  await win.click('.ep-title')
  await win.waitFor(`return document.activeElement?.classList.contains('ep-rename')`)
  const input = await win.driver.findElement({ css: '.ep-rename' })
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'))
  await input.sendKeys('Renamed', Key.ENTER)
  await win.waitFor(`const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    return p.state.value.editor.activePath === 'Renamed.md'`)
  assert.equal(existsSync(join(root, 'ren.md')), false)
  assert.equal(onDisk('Renamed.md'), 'to rename\n')
  assert.equal(await win.run(`return document.querySelector('.ep-name').textContent`), 'Renamed')
})

test('the divider stops at 20 and 80 percent and a double click restores 50', async () => {
  await open('a.md')
  const share = () =>
    win.run(`const b = document.querySelector('.ep-body').getBoundingClientRect();
      return Math.round(document.querySelector('.ep-src').getBoundingClientRect().width / b.width * 100)`)
  const divider = await win.driver.findElement({ css: '.ep-divider' })
  const body = await win.run(`const b = document.querySelector('.ep-body').getBoundingClientRect(); return { left: b.left, right: b.right, y: b.top + b.height / 2 }`)
  const drag = (x) =>
    win.driver.actions().move({ origin: divider }).press().move({ origin: 'viewport', x: Math.round(x), y: Math.round(body.y) }).release().perform()
  await drag(body.left + 2)
  assert.equal(await share(), 20)
  await drag(body.right - 2)
  assert.equal(await share(), 80)
  assert.equal(await win.run(`return document.body.classList.contains('is-col-resizing')`), false)
  await win.driver.actions().doubleClick(divider).perform()
  assert.equal(await share(), 50)
})

test('a file written by another program reloads a clean editor', async () => {
  await open('a.md')
  writeFileSync(join(root, 'a.md'), '# Alpha\n\nchanged outside\n')
  await win.waitFor(`return document.querySelector('.cm-content').textContent.includes('changed outside')`, { timeout: 15_000 })
  const editor = await win.store('editor')
  assert.equal(editor.savedContent, '# Alpha\n\nchanged outside\n')
  await sleep(800)
  assert.equal(onDisk('a.md'), '# Alpha\n\nchanged outside\n')
})

test('text typed just before another note opens is kept', async () => {
  await open('a.md')
  await typeAtEnd('kept on switch')
  await open('c.md')
  assert.ok(onDisk('a.md').endsWith('kept on switch'), onDisk('a.md'))
})

test('text typed just before the vault switches is kept', async () => {
  await open('a.md')
  await typeAtEnd(' and on vault switch')
  await win.click('.tb-vault')
  await win.click(`.tb-switch-item[data-path="${second}"]`)
  await win.waitFor(`const p = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    return p.state.value.vault.root === ${JSON.stringify(second)}`)
  assert.ok(onDisk('a.md').endsWith('kept on switch and on vault switch'), onDisk('a.md'))
  assert.equal((await win.store('editor')).activePath, '')
})

test('text typed just before the window closes is kept', async () => {
  const result = await win.call('editor', 'openNote', 'z.md')
  assert.equal(result.ok, true, result.error)
  await win.waitFor(`return !!document.querySelector('.cm-editor')`)
  await typeAtEnd('closing')
  await win.run(`document.querySelector('.tb-close').click()`)
  const until = Date.now() + 5000
  while (Date.now() < until && !readFileSync(join(second, 'z.md'), 'utf8').endsWith('closing')) await sleep(50)
  assert.equal(readFileSync(join(second, 'z.md'), 'utf8'), 'zed\nclosing')
})
