// The file documents of the page: one per file, shared by every view that edits it (the note
// editor, the canvas's board and its note cards, the graph view's graph file, the template
// editors), so that writes to one file are ordered and another program's change is taken by one
// rule. Whatever takes the vault or the window away writes their pending text first, as it does
// the note's: closing the window, closing the vault, opening another one.
import { defineStore } from 'pinia'
import { translateWith } from '../i18n/index.js'
import { createDocumentRegistry } from '../documents/documentRegistry.js'
import { createFileDocument } from '../documents/fileDocument.js'
import { noteConflictCopyWriter, readVaultFile, readVaultFileChanged, writeVaultFile } from '../documents/vaultIo.js'

// A Markdown note (or any text file of the vault): conflict copies are made as new notes, named in
// the interface's language.
export const NOTE_FILE = {
  io: {
    read: readVaultFile,
    readChanged: readVaultFileChanged,
    write: writeVaultFile,
    writeConflictCopy: noteConflictCopyWriter((name, time) => translateWith('ed.conflictCopyName', { name, time })),
    comparesOnWrite: true,
  },
}

// Not state: documents are plain objects with timers and queues, never rendered.
const registries = new WeakMap()
function registryOf(store) {
  let registry = registries.get(store)
  if (!registry) {
    registry = createDocumentRegistry((path, kind, callbacks) => createFileDocument({ path, ...kind, ...callbacks }))
    registries.set(store, registry)
  }
  return registry
}

export const useFileDocumentsStore = defineStore('fileDocuments', {
  state: () => ({}),
  actions: {
    // This view's handle on the document of path (made with kind when no view holds it yet); see
    // documents/documentRegistry.js. Dispose the handle when the view lets the file go.
    acquire(path, kind, listeners = {}) {
      return registryOf(this).acquire(path, kind, listeners)
    },
    // The document now at path, or null.
    find(path) {
      return registryOf(this).find(path)
    },
    holders(path) {
      return registryOf(this).holders(path)
    },
    // Writes every document's pending text; rejects with the first failure (the view that holds
    // the document has shown it), so that what would take the files away does not go on.
    flushAll() {
      return registryOf(this).flushAll()
    },
  },
})
