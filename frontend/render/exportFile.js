// Export of the open note to files the user picks: Markdown as it is, one
// self-contained HTML file, or PDF through the webview's print dialog.
import { api } from '../api.js'
import { saveDialog } from '../shell.js'
import { translateWith } from '../i18n/index.js'
import { useEditorStore } from '../stores/editor.js'
import { useNotesIndexStore } from '../stores/notesIndex.js'
import { useSettingsStore } from '../stores/settings.js'
import { exportDocument, exportName, inlineImages, printRootHtml, renderExportHtml } from './export.js'

function openNote() {
  const editor = useEditorStore()
  return editor.isOpen ? editor : null
}

// The open note's HTML body with embeds filled and images inlined.
async function exportedBody(editor) {
  const notesIndex = useNotesIndexStore()
  const settings = useSettingsStore()
  const html = await renderExportHtml(editor.content, {
    notes: notesIndex.notes,
    readNote: (path) => api.readTextFile(path),
    attachmentsDir: settings.data.attachments_dir,
    translateWith,
  })
  return inlineImages(html)
}

export async function exportMarkdownFile() {
  const editor = openNote()
  if (!editor) return
  const content = editor.content
  const path = await saveDialog({
    defaultPath: exportName(editor.activePath) + '.md',
    filters: [{ name: 'Markdown', extensions: ['md'] }],
  })
  if (!path) return
  await api.writeExternal(path, content)
}

export async function exportHtmlFile() {
  const editor = openNote()
  if (!editor) return
  const name = exportName(editor.activePath)
  const path = await saveDialog({
    defaultPath: name + '.html',
    filters: [{ name: 'HTML', extensions: ['html'] }],
  })
  if (!path) return
  const body = await exportedBody(editor)
  await api.writeExternal(path, exportDocument(name, body, useSettingsStore().data.theme))
}

export async function exportPdf() {
  const editor = openNote()
  if (!editor) return
  const name = exportName(editor.activePath)
  const body = await exportedBody(editor)
  const root = document.getElementById('print-root')
  if (!root) return
  root.innerHTML = printRootHtml(name, body, useSettingsStore().data.theme)
  document.body.classList.add('is-printing')
  const cleanUp = () => {
    document.body.classList.remove('is-printing')
    root.innerHTML = ''
    window.removeEventListener('afterprint', cleanUp)
  }
  window.addEventListener('afterprint', cleanUp)
  window.print()
}
