// What the root component does besides drawing: the start-up sequence, the
// backend's "vault-changed" and "os-open-file" events, the CSS snippets, the
// automatic synchronisation check and the global Ctrl shortcuts.
import { reactive } from 'vue'
import { api } from './api.js'
import { translate } from './i18n/index.js'
import { useSettingsStore } from './stores/settings.js'
import { useSyncStore } from './stores/sync.js'
import { useVaultStore } from './stores/vault.js'
import { useNotesIndexStore } from './stores/notesIndex.js'
import { useEditorStore } from './stores/editor.js'
import { useFileDocumentsStore } from './stores/fileDocuments.js'
import { useUiStore } from './stores/ui.js'
import { PAGE_EVENTS, sendPageEvent } from './events.js'

export const SYNC_CHECK_MS = 60_000
// Interval timers fire a little late or early; a pass due within this margin counts as due.
const SYNC_JITTER_MS = 1_000

// The last path segment after backslashes are turned into "/".
export function lastSegment(path) {
  const parts = path.replaceAll('\\', '/').split('/')
  return parts[parts.length - 1]
}

// hooks.openToday: opens or creates today's daily note (Ctrl+D), when the page has one.
export function createAppRuntime(hooks = {}) {
  const settings = useSettingsStore()
  const sync = useSyncStore()
  const vault = useVaultStore()
  const notesIndex = useNotesIndexStore()
  const editor = useEditorStore()
  const ui = useUiStore()

  const openChoice = reactive({ visible: false, path: '', fileName: '' })
  let syncTimer = null
  const onSnippetsChanged = () => applySnippets()

  function showOpenChoice(path) {
    openChoice.visible = true
    openChoice.path = path
    openChoice.fileName = lastSegment(path) || translate('oc.file')
  }

  async function reopenLastVault() {
    const last = settings.data.last_vault
    if (!last || vault.opened) return
    try {
      await vault.open(last)
    } catch {
      // The start screen stays; the setting is left as it is.
    }
  }

  async function chooseOpenMode(choice) {
    const path = openChoice.path
    openChoice.visible = false
    if (choice === 'cancel') return reopenLastVault()
    try {
      // The open note's pending text is written before another vault may replace this one.
      await editor.flush()
      await useFileDocumentsStore().flushAll()
      const request = choice === 'vault' ? api.openPathFromOs(path) : api.openAsTemp(path)
      const reply = await vault.openWith(request)
      vault.loadDir('').catch(() => {})
      vault.loadVaultList().catch(() => {})
      if (reply.rel.toLowerCase().endsWith('.canvas')) {
        ui.canvasPath = reply.rel
        ui.view = 'canvas'
      } else {
        await editor.openNote(reply.rel)
        ui.view = 'editor'
      }
    } catch (error) {
      console.error('打开文件失败：', error)
      await reopenLastVault()
    }
  }

  async function applySnippets() {
    for (const el of document.querySelectorAll('style[data-kvl-snippet]')) el.remove()
    try {
      const files = await api.snippetFiles()
      const entries = settings.data.css_snippets
      for (const name of files) {
        if (!entries.some((entry) => entry.name === name)) entries.push({ name, enabled: false })
      }
      settings.data.css_snippets = entries.filter((entry) => files.includes(entry.name))
      for (const entry of settings.data.css_snippets) {
        if (!entry.enabled) continue
        const text = await api.readSnippetFile(entry.name)
        const style = document.createElement('style')
        style.setAttribute('data-kvl-snippet', entry.name)
        style.textContent = text
        document.head.appendChild(style)
      }
      await settings.persist()
    } catch {
      // Snippets are the user's decoration: a failure leaves what was applied so far.
    }
  }

  function handleVaultChanged(change) {
    // The open note removed: the notes known before this report tell a note moved here from one
    // that was there already.
    const openRemoved = editor.isOpen && (change.removed ?? []).includes(editor.activePath)
    const knownBefore = openRemoved ? new Set(notesIndex.notes.map((note) => note.path)) : null
    notesIndex.applyVaultChanged(change)
    editor.applyOutsideChange(change, knownBefore).catch(() => {})
    const paths = [
      ...(change.updated ?? []).map((note) => note.path),
      ...(change.removed ?? []),
      ...(change.canvas_changed ?? []),
      ...(change.graph_changed ?? []),
    ]
    vault.refreshFoldersOf(paths).catch(() => {})
    for (const path of change.canvas_changed ?? []) sendPageEvent(PAGE_EVENTS.canvasChanged, path)
    for (const path of change.graph_changed ?? []) sendPageEvent(PAGE_EVENTS.graphChanged, path)
  }

  // Starts a pass when automatic synchronisation is on, a vault is open, a
  // server is chosen, none runs, and the set number of minutes has passed since
  // the last pass began.
  function autoSyncTick() {
    const minutes = Number(settings.data.sync_interval_minutes)
    if (!(minutes > 0) || !vault.opened || sync.running || !settings.data.active_mcp) return
    const since = Date.now() - sync.lastStartedAt
    if (sync.lastStartedAt > 0 && since + SYNC_JITTER_MS < minutes * 60_000) return
    sync.syncNow()
  }

  const SHORTCUTS = {
    e: () => editor.cycleMode(),
    p: () => ui.openSearch('file'),
    f: () => ui.openSearch('content'),
    n: () => ui.openNewNote(),
    d: () => hooks.openToday?.(),
    g: () => {
      if (editor.isDirty) editor.save().catch(() => {})
      ui.view = ui.view === 'graph' ? 'editor' : 'graph'
    },
    ',': () => {
      ui.settingsOpen = true
    },
    s: () => editor.save().catch(() => {}),
  }

  function handleShortcut(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return
    const key = event.key.toLowerCase()
    if (!Object.hasOwn(SHORTCUTS, key)) return
    if (key === 'p' && event.shiftKey) return
    if (key === 'f' && !event.shiftKey) return
    event.preventDefault()
    SHORTCUTS[key]()
  }

  async function start() {
    await settings.init()
    try {
      await sync.init()
    } catch {
      // A refused subscription costs the sync progress display only.
    }
    applySnippets()
    window.addEventListener(PAGE_EVENTS.snippetsChanged, onSnippetsChanged)
    syncTimer = setInterval(autoSyncTick, SYNC_CHECK_MS)
    api.onVaultChanged(handleVaultChanged).catch(() => {})
    api.onOsOpenFile(showOpenChoice).catch(() => {})
    let pending = null
    try {
      pending = await api.getPendingFile()
    } catch {
      // Without the handed-over file the last vault opens as usual.
    }
    if (pending) {
      showOpenChoice(pending)
      return
    }
    const last = settings.data.last_vault
    if (!last) return
    try {
      await vault.open(last)
    } catch {
      if (vault.opened) return
      settings.data.last_vault = null
      await settings.persist().catch(() => {})
    }
  }

  return {
    openChoice,
    start,
    showOpenChoice,
    chooseOpenMode,
    reopenLastVault,
    applySnippets,
    handleVaultChanged,
    handleShortcut,
    autoSyncTick,
    // The page never calls this (its timer and listener live as long as it does); tests do.
    dispose() {
      clearInterval(syncTimer)
      window.removeEventListener(PAGE_EVENTS.snippetsChanged, onSnippetsChanged)
    },
  }
}
