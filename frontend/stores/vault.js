// The known vaults, the open vault and the folder listings the file tree loaded.
import { defineStore } from 'pinia'
import { api } from '../api.js'
import { translate } from '../i18n/index.js'
import { useNotesIndexStore } from './notesIndex.js'
import { useSettingsStore } from './settings.js'
import { useEditorStore } from './editor.js'
import { useFileDocumentsStore } from './fileDocuments.js'
import { useUiStore } from './ui.js'
import { ancestorFolders, changedFolders } from '../panels/changedFolders.js'

export { ancestorFolders } from '../panels/changedFolders.js'

// The open note's and the open canvas's or graph's pending text, written before the vault goes.
async function flushOpenFiles() {
  await useEditorStore().flush()
  await useFileDocumentsStore().flushAll()
}

export const useVaultStore = defineStore('vault', {
  state: () => ({
    opened: false,
    root: '',
    vaultList: [],
    dirCache: {},
    expanded: {},
  }),
  actions: {
    async loadVaultList() {
      this.vaultList = await api.listVaults()
    },
    async open(path) {
      // Pending text goes to the vault it belongs to before another vault replaces it.
      await this.openWith(flushOpenFiles().then(() => api.openVault(path)))
      await this.loadDir('')
      await this.loadVaultList()
    },
    async create(path) {
      await this.openWith(flushOpenFiles().then(() => api.createVault(path)))
      await this.loadDir('')
      await this.loadVaultList()
    },
    // Takes the reply of an opening command; settings saves wait for it (see holdSavesWhile).
    openWith(request) {
      return useSettingsStore().holdSavesWhile(
        request.then((reply) => {
          this.markOpened(reply.root, reply.notes)
          return reply
        }),
      )
    },
    applyOpened(root, notes) {
      this.markOpened(root, notes)
      this.loadDir('').catch(() => {})
      this.loadVaultList().catch(() => {})
    },
    markOpened(root, notes) {
      // A note of the vault that was open before has no file in this one.
      if (this.opened && root !== this.root) useEditorStore().discard()
      this.root = root
      this.opened = true
      useNotesIndexStore().setNotes(notes)
      this.dirCache = {}
      this.expanded = {}
      useSettingsStore().noteVaultOpened(root)
    },
    async close() {
      const editor = useEditorStore()
      // A failed write of the open note keeps the vault open, with the note dirty and the error shown.
      await editor.flush()
      await useFileDocumentsStore().flushAll()
      await api.closeVault()
      this.opened = false
      this.root = ''
      this.dirCache = {}
      this.expanded = {}
      // Written just above; the vault is closed now, so nothing more could be written.
      editor.discard()
      useUiStore().reset()
    },
    async forget(path) {
      await api.forgetVault(path)
      await this.loadVaultList()
      useSettingsStore().noteVaultForgotten(path, this.vaultList)
    },
    async loadDir(dir) {
      if (Object.hasOwn(this.dirCache, dir)) return this.dirCache[dir]
      return this.refreshDir(dir)
    },
    async refreshDir(dir) {
      const entries = await api.listDir(dir === '' ? null : dir)
      this.dirCache = { ...this.dirCache, [dir]: entries }
      return entries
    },
    toggleExpand(dir) {
      const open = !this.expanded[dir]
      this.expanded = { ...this.expanded, [dir]: open }
      if (open) this.loadDir(dir).catch(() => {})
    },
    async newNote(folder, title, content) {
      const path = await api.createNote(folder, title, content ? content : '')
      await this.refreshParents(path)
      await useEditorStore().openNote(path)
      return path
    },
    async refreshParents(path) {
      for (const folder of ancestorFolders(path)) {
        if (Object.hasOwn(this.dirCache, folder)) await this.refreshDir(folder)
      }
    },
    // The folders of the tree holding any of paths (one change report), each listed once, side by
    // side; the listings that answered replace theirs in one change of `dirCache`. A folder that
    // cannot be listed (gone with the change) keeps its entry, as a failed refreshDir does.
    async refreshFoldersOf(paths) {
      const folders = changedFolders(paths, (folder) => Object.hasOwn(this.dirCache, folder))
      if (folders.length === 0) return
      const answers = await Promise.allSettled(folders.map((dir) => api.listDir(dir === '' ? null : dir)))
      const next = { ...this.dirCache }
      answers.forEach((answer, i) => {
        if (answer.status === 'fulfilled') next[folders[i]] = answer.value
      })
      this.dirCache = next
    },
    async newCanvas(folder, name) {
      const base = name ?? translate('cv.newCanvasName')
      const prefix = folder ? folder + '/' : ''
      // The backend takes the first free name of "NAME.canvas", "NAME 2.canvas"… and makes the
      // file in the same step, so a file another program makes meanwhile is never written over.
      const path = await api.writeTextFile(prefix + base + '.canvas', JSON.stringify({ nodes: [], edges: [] }), { free_name: true })
      await this.refreshParents(path)
      const ui = useUiStore()
      ui.canvasPath = path
      ui.view = 'canvas'
      return path
    },
  },
})
