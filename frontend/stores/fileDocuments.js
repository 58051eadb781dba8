// The file documents the views hold open beside the note (the canvas's board, the graph view's
// graph file). Whatever takes the vault or the window away writes their pending text first, as it
// does the note's: closing the window, closing the vault, opening another one.
import { defineStore } from 'pinia'

// Not state: documents are plain objects with timers and queues, never rendered.
const held = new WeakMap()
const docsOf = (store) => {
  if (!held.has(store)) held.set(store, new Set())
  return held.get(store)
}

export const useFileDocumentsStore = defineStore('fileDocuments', {
  state: () => ({}),
  actions: {
    hold(doc) {
      docsOf(this).add(doc)
    },
    release(doc) {
      docsOf(this).delete(doc)
    },
    // Writes every held document's pending text; rejects with the first failure (the view that
    // holds the document has shown it), so that what would take the files away does not go on.
    async flushAll() {
      for (const doc of [...docsOf(this)]) await doc.flush()
    },
  },
})
