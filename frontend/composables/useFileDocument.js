// Ties a view to the file documents it edits (stores/fileDocuments.js): it holds each one with the
// view's callbacks, tells of conflict copies in the page's one notice, and writes the pending text
// when the view goes: when it is unmounted, as soon as the main view changes (before what caused
// the change, a vault close say, reaches the backend), and with the window (the store's flushAll).
//
//   const files = useFileDocument({ shown: () => ui.view === 'canvas' })
//   const doc = files.hold(path, kind, { onText, onSaved, onError, onConflict, onDirty })
//   await doc.load(); doc.edited(getText); …; await files.release(doc)   // writes first
//
//   const board = files.slot(kind, listeners)   // one file at a time, replaced by open(path)
//   const text = await board.open(path)          // rejects with the read's error (board.doc is
//                                                 // then held, unloaded); STALE when a later
//                                                 // open or close came first
//   board.doc; board.flush(); board.close({ write })
//
//   const form = files.form(path, kind, { getText, setText })   // a field saved by its button
//   await form.load(); setText(form.latest()); await form.save(); form.close()  // documentForm.js
//
// A failed write is the view's onError to show; flush here never rejects, the text stays pending.
import { onBeforeUnmount, watch } from 'vue'
import { useEditorStore } from '../stores/editor.js'
import { useFileDocumentsStore } from '../stores/fileDocuments.js'
import { createDocumentForm } from '../documents/documentForm.js'

export const STALE = Symbol('stale')

// The page's notice of conflict copies (ConflictNotice) lists each copy once, whichever view of
// the file heard of it.
export function noticeConflictCopy(editor, copyPath) {
  if (!editor.conflictCopies.includes(copyPath)) editor.conflictCopies = [...editor.conflictCopies, copyPath]
}

const quietly = (promise) => promise.catch(() => {})

export function useFileDocument({ shown = null } = {}) {
  const store = useFileDocumentsStore()
  const editor = useEditorStore()
  const held = new Set()

  function hold(path, kind, listeners = {}) {
    const doc = store.acquire(path, kind, {
      ...listeners,
      onConflict: (conflict) => {
        noticeConflictCopy(editor, conflict.copyPath)
        listeners.onConflict?.(conflict)
      },
    })
    held.add(doc)
    return doc
  }

  // Lets the document go, after writing its pending text unless write is false (the file is gone).
  async function release(doc, { write = true } = {}) {
    if (!doc || !held.has(doc)) return
    held.delete(doc)
    if (write) await quietly(doc.flush())
    doc.dispose()
  }

  function flush() {
    return Promise.all([...held].map((doc) => quietly(doc.flush()))).then(() => {})
  }

  function slot(kind, listeners = {}) {
    let current = null
    let token = 0
    // The previous file's pending text is written before it is let go.
    function set(next) {
      const previous = current
      current = next
      if (previous && previous !== next) release(previous)
    }
    return {
      get doc() {
        return current
      },
      async open(path) {
        const mine = ++token
        let next = null
        // Callbacks reach the view only while the document is the slot's current one.
        const only = {}
        for (const [name, fn] of Object.entries(listeners)) only[name] = (...args) => (next !== null && next === current ? fn(...args) : undefined)
        next = hold(path, kind, only)
        let text
        try {
          text = await next.load()
        } catch (error) {
          if (mine !== token) {
            release(next, { write: false })
            return STALE
          }
          set(next)
          throw error
        }
        if (mine !== token) {
          release(next, { write: false })
          return STALE
        }
        set(next)
        return text
      },
      flush() {
        return current ? quietly(current.flush()) : Promise.resolve()
      },
      close({ write = true } = {}) {
        token++
        const previous = current
        current = null
        return release(previous, { write })
      },
    }
  }

  // A field that writes the file only when saved: closing it writes nothing.
  function form(path, kind, field) {
    const edits = createDocumentForm(field)
    const doc = hold(path, kind, edits.listeners)
    edits.attach(doc)
    return {
      doc,
      load: edits.load,
      latest: edits.latest,
      save: edits.save,
      close: () => release(doc, { write: false }),
    }
  }

  if (shown) {
    watch(shown, (isShown) => {
      if (!isShown) flush()
    }, { flush: 'sync' })
  }

  onBeforeUnmount(() => {
    for (const doc of [...held]) release(doc)
  })

  return { hold, release, flush, slot, form }
}
