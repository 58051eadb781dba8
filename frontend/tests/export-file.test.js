// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend } from './support/backend-fake.js'
import { exportHtmlFile, exportMarkdownFile, exportPdf } from '../render/exportFile.js'
import { useEditorStore } from '../stores/editor.js'
import { useNotesIndexStore } from '../stores/notesIndex.js'
import { useSettingsStore } from '../stores/settings.js'
import { applyLanguage } from '../i18n/index.js'

let backend
let answer
beforeEach(() => {
  setActivePinia(createPinia())
  applyLanguage('en')
  backend = installBackend()
  answer = '/out/file'
  backend.commands['plugin:dialog|save'] = () => answer
  backend.commands.write_external = () => null
  backend.state.files['emb.md'] = 'embedded text'
  backend.state.root = '/vault'
  document.body.innerHTML = '<div id="app"></div><div id="print-root"></div>'
  document.body.className = ''
  vi.stubGlobal('fetch', async (url) =>
    url === 'kvlasset://vault/assets%2Fa.png'
      ? new Response(new Uint8Array([1, 2]), { headers: { 'Content-Type': 'image/png' } })
      : new Response('', { status: 404 }),
  )
})
afterEach(() => vi.unstubAllGlobals())

function openNote(path, content) {
  const editor = useEditorStore()
  editor.activePath = path
  editor.content = content
  editor.savedContent = content
  useNotesIndexStore().notes = [{ path: 'emb.md', title: 'emb', aliases: [] }]
}

describe('export to files', () => {
  it('writes the note as it stands to the chosen Markdown file', async () => {
    openNote('work/Plan.md', '# Plan\n[[x]] #t')
    await exportMarkdownFile()
    expect(backend.argsOf('plugin:dialog|save')).toEqual([
      { options: { defaultPath: 'Plan.md', filters: [{ name: 'Markdown', extensions: ['md'] }] } },
    ])
    expect(backend.argsOf('write_external')).toEqual([{ path: '/out/file', content: '# Plan\n[[x]] #t' }])
  })

  it('a cancelled dialog writes nothing', async () => {
    openNote('Plan.md', 'x')
    answer = null
    await exportMarkdownFile()
    await exportHtmlFile()
    expect(backend.names()).not.toContain('write_external')
  })

  it('nothing happens without an open note', async () => {
    await exportMarkdownFile()
    await exportHtmlFile()
    await exportPdf()
    expect(backend.names()).toEqual([])
  })

  it('writes one HTML document with embeds filled and images inlined', async () => {
    useSettingsStore().data.theme = 'light'
    openNote('a <i>b.md', '![[emb]]\n\n![](assets/a.png) ![](missing.png)')
    await exportHtmlFile()
    expect(backend.argsOf('plugin:dialog|save')[0].options).toEqual({
      defaultPath: 'a <i>b.html',
      filters: [{ name: 'HTML', extensions: ['html'] }],
    })
    const doc = backend.argsOf('write_external')[0].content
    expect(doc).toContain('<title>a &lt;i&gt;b</title>')
    expect(doc).toContain('<p>embedded text</p>')
    expect(doc).toContain('<img src="data:image/png;base64,AQI=" alt="">')
    expect(doc).toContain('<img src="missing.png" alt="">')
    expect(doc).toContain('color: #222; background: #fff')
  })

  it('a failing write rejects to the caller', async () => {
    openNote('Plan.md', 'x')
    backend.fail('write_external', '写入失败：Permission denied (os error 13)')
    await expect(exportMarkdownFile()).rejects.toBe('写入失败：Permission denied (os error 13)')
  })

  it('prints the filled print root and cleans up after printing', async () => {
    const print = vi.fn()
    vi.stubGlobal('print', print)
    openNote('Plan.md', 'Hello #t')
    await exportPdf()
    const root = document.getElementById('print-root')
    expect(print).toHaveBeenCalledOnce()
    expect(document.body.classList.contains('is-printing')).toBe(true)
    expect(root.innerHTML).toContain('<h1>Plan</h1><p>Hello <code>#t</code></p>')
    window.dispatchEvent(new Event('afterprint'))
    expect(document.body.classList.contains('is-printing')).toBe(false)
    expect(root.innerHTML).toBe('')
  })
})
