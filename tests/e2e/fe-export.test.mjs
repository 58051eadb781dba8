// Export of the open note through the more menu: the native save dialog is
// answered through the X server, the files are read back from disk.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readdirSync, readFileSync, unlinkSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { launch, makeHome, makeVault, sleep, tempDir, writeVaults } from './lib/frontend.mjs'

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
)
const NOTE = [
  '---',
  'tags: [x]',
  '---',
  '# Plan',
  '',
  'See [[Other Note|the other]] and #todo, ==key==.',
  '',
  '![shot](<assets/Pasted image 1.png>)',
  '',
  '![[pic.png]]',
  '',
  '![[Other Note]]',
  '',
  '![gone](assets/missing.png)',
  '',
  '```',
  '#include <x>',
  'a == b == c',
  '```',
  '',
].join('\n')

let home
let vault
let win
let out
before(async () => {
  home = makeHome()
  vault = makeVault({ 'work/Plan.md': NOTE, 'Other Note.md': 'Embedded **text**.' })
  mkdirSync(join(vault, 'assets'))
  writeFileSync(join(vault, 'assets', 'Pasted image 1.png'), PNG)
  writeFileSync(join(vault, 'assets', 'pic.png'), PNG)
  out = tempDir('kvl-export-')
  writeVaults(home, [vault])
  win = await launch(home)
  await win.click('.vp-row')
  await win.call('editor', 'openNote', 'work/Plan.md')
  await win.waitFor(`return document.querySelector('.ep-name')?.textContent === 'Plan'`)
})
after(async () => {
  await win?.quit()
  home?.remove()
})

const exportItem = (label) => async () => {
  await win.click('.ep-more')
  await win.waitFor(`return !!document.querySelector('.dm-menu')`)
  await win.run(`[...document.querySelectorAll('.dm-menu .dm-item')].find((b) => b.textContent.includes(arguments[0])).click()`, label)
}

async function fileAppears(path) {
  const until = Date.now() + 10_000
  while (!existsSync(path) && Date.now() < until) await sleep(100)
  // the write is one call; give it a moment to finish
  await sleep(200)
  return readFileSync(path, 'utf8')
}

test('Markdown export writes the note as it is', async () => {
  const target = join(out, 'plan-copy.md')
  await win.answerFileDialog(exportItem('导出 Markdown'), target)
  assert.equal(await fileAppears(target), NOTE)
})

test('HTML export is one file with its images inlined', async () => {
  const target = join(out, 'plan.html')
  await win.answerFileDialog(exportItem('导出 HTML'), target)
  const html = await fileAppears(target)
  const lines = html.split('\n')
  assert.deepEqual(lines.slice(0, 6), [
    '<!DOCTYPE html>',
    '<html lang="zh-CN">',
    '<head>',
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    '<title>Plan</title>',
  ])
  assert.ok(html.includes('<h1 class="export-title">Plan</h1>'))
  assert.equal(html.includes('kvlasset'), false)
  const images = [...html.matchAll(/<img src="([^"]*)" alt="([^"]*)"/g)].map((m) => [m[2], m[1].slice(0, 22)])
  assert.deepEqual(images, [
    ['shot', 'data:image/png;base64,'],
    ['pic.png', 'data:image/png;base64,'],
    ['gone', 'assets/missing.png'],
  ])
  assert.ok(html.includes('data:image/png;base64,' + PNG.toString('base64')))
  assert.ok(html.includes('<a href="Other%20Note.html">the other</a>'))
  assert.ok(html.includes('<code>#todo</code>') && html.includes('<strong>key</strong>'))
  assert.ok(html.includes('<p>Embedded <strong>text</strong>.</p>'))
  assert.ok(html.includes('<pre><code>#include &lt;x&gt;\na == b == c\n</code></pre>'))
  assert.ok(html.includes('background: #1e1e1e'))
  assert.equal(html.includes('tags: [x]'), false)
})

test('a cancelled dialog writes nothing', async () => {
  const before = readdirSync(out).sort()
  await exportItem('导出 Markdown')()
  await sleep(1000)
  execFileSync('xdotool', ['key', 'Escape'])
  await sleep(800)
  assert.deepEqual(readdirSync(out).sort(), before)
  assert.equal(await win.run(`return document.querySelectorAll('.kvl-modal, .dm-menu').length`), 0)
})

// The visible X window named name, once it is there.
async function xWindowNamed(name, timeout = 10_000) {
  const until = Date.now() + timeout
  while (Date.now() < until) {
    let ids = []
    try {
      ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${name}$`], { encoding: 'utf8' }).split('\n').filter(Boolean)
    } catch {
      // none yet
    }
    if (ids.length) return ids[0]
    await sleep(100)
  }
  throw new Error(`no window named ${name}`)
}

// Once no visible X window is named name.
async function xWindowGone(name, timeout = 10_000) {
  const until = Date.now() + timeout
  while (Date.now() < until) {
    try {
      execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${name}$`])
    } catch {
      return
    }
    await sleep(100)
  }
  throw new Error(`the window named ${name} stays`)
}

test('PDF export prints the filled print root through the print dialog', async () => {
  await win.call('editor', 'openNote', 'Other Note.md')
  await win.waitFor(`return document.querySelector('.ep-name')?.textContent === 'Other Note'`)
  await exportItem('导出 PDF')()
  await win.waitFor(`return document.body.classList.contains('is-printing') && document.querySelector('#print-root h1')?.textContent === 'Other Note'`)
  // Under WebDriver the page's window.print() is ignored; the dialog is opened as the page
  // would, and answered as a person would: "Print to File" chosen by a double click, which prints.
  const pdf = join(process.cwd(), 'output.pdf')
  if (existsSync(pdf)) unlinkSync(pdf)
  await win.run(`setTimeout(() => document.execCommand('print'), 500)`)
  const dialog = await xWindowNamed('Print')
  await sleep(800)
  execFileSync('xdotool', ['mousemove', '--window', dialog, '82', '86'])
  execFileSync('xdotool', ['click', '--repeat', '2', '--delay', '80', '1'])
  const until = Date.now() + 15_000
  while (!existsSync(pdf) && Date.now() < until) await sleep(200)
  await sleep(1000)
  try {
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' })
    assert.deepEqual(text.split('\n').map((l) => l.trim()).filter((l) => l !== '' && l !== '\f'), ['Other Note', 'Embedded text.'])
  } finally {
    unlinkSync(pdf)
  }
  await win.waitFor(`return !document.body.classList.contains('is-printing') && document.getElementById('print-root').innerHTML === ''`)
})

test('a cancelled PDF print dialog leaves the window as it was', async () => {
  await win.call('editor', 'openNote', 'Other Note.md')
  await win.waitFor(`return document.querySelector('.ep-name')?.textContent === 'Other Note'`)
  const layout = `const body = getComputedStyle(document.body)
    return [body.maxWidth, body.paddingTop, body.backgroundColor, document.getElementById('app').getBoundingClientRect().width, innerWidth]`
  const before = await win.run(layout)
  assert.equal(before[3], before[4])
  await exportItem('导出 PDF')()
  await win.waitFor(`return document.querySelector('#print-root h1')?.textContent === 'Other Note'`)
  assert.deepEqual(await win.run(layout), before)
  // The dialog is opened as the page would, and closed with Escape: no "afterprint" follows.
  await win.run(`setTimeout(() => document.execCommand('print'), 500)`)
  const dialog = await xWindowNamed('Print')
  await sleep(500)
  execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', 'Escape'])
  await xWindowGone('Print')
  assert.deepEqual(await win.run(layout), before)
})
