// The one open note: its path, live text, the text last saved and the editor mode.
//
// Text typed into a note is never dropped: before the store leaves a note (another note opens, the
// editor resets, the vault closes or switches, the window closes) it writes the pending text to that
// note's own path, after any write already in flight. A failed write keeps the note open and dirty and
// puts the error in `saveError`. Writes never outlive their note: a write only marks its text saved
// while the same note is still open.
//
// The note is a file document (documents/fileDocument.js): it writes in order, 400 ms after the last
// change and at the latest 2 s after the first unsaved one, recognises its own writes by content and
// merges another program's change into the note, or keeps the file's version in a conflict copy.
//
// Where the text lives: while a view edits the note (the source editor), the text is that view's
// document; the view registers itself with `attachText` and reports every change with `changed`, and
// `content` asks it for the text only when read (cached per `textVersion`). Without such a view the
// store holds the text. `isDirty` is a comparison of counters inside the document, not of texts.
import { defineStore } from 'pinia'
import { toRaw } from 'vue'
import { api } from '../api.js'
import { NOTE_FILE, useFileDocumentsStore } from './fileDocuments.js'
import { readVaultFileChanged } from '../documents/vaultIo.js'
import { countWords, createWordCounter } from '../editor/wordCount.js'

const MODES = ['source', 'split', 'preview']
// At most this many new notes of one change report are read to find where the open note was moved.
const MOVE_CANDIDATES = 16

const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1)

// The path the open note was moved to by another program, when one change report removed it and
// brought a new note holding exactly its base text (found by size first, then by the backend's
// digest of the file, so a long note is not sent back); null when none does. knownBefore: the
// paths the index held before the report; a note already known there is not a moved one.
export async function movedNotePath(change, path, base, knownBefore = null) {
  const size = new TextEncoder().encode(base).length
  const name = nameOf(path)
  const candidates = (change?.updated ?? []).filter(
    (note) =>
      note.path !== path &&
      !knownBefore?.has(note.path) &&
      (typeof note.size !== 'number' || note.size === size),
  )
  // A folder moved or a note moved to another folder keeps the name: those are tried first.
  candidates.sort((a, b) => (nameOf(b.path) === name) - (nameOf(a.path) === name))
  for (const note of candidates.slice(0, MOVE_CANDIDATES)) {
    try {
      if ((await readVaultFileChanged(note.path, base)) === null) return note.path
    } catch {
      // Gone again or unreadable: not where the note went.
    }
  }
  return null
}
export { SAVE_QUIET_MS as SAVE_DELAY_MS, SAVE_LATEST_MS } from '../documents/fileDocument.js'
export { countWords, countWordsAfterEdit, spanBetween } from '../editor/wordCount.js'

// Per store: the open note's document, where its text lives, the latest open request and the
// listeners of text changes. Kept out of the reactive state: none of it is shown.
const privates = new WeakMap()
function own(store) {
  let p = privates.get(store)
  if (!p) {
    p = {
      doc: null,
      // The text while no view holds it, and the view that holds it ({ getText, setText }) otherwise.
      text: '',
      live: null,
      cache: { version: -1, text: '' },
      opening: 0,
      words: { text: '', count: 0 },
      // The count of the view's document, carried through its changes.
      docWords: createWordCounter(),
      listeners: new Set(),
    }
    p.read = () => (p.live ? p.live.getText() : p.text)
    privates.set(store, p)
  }
  return p
}

const defineEditorStore = defineStore('editor', {
  state: () => ({
    activePath: '',
    savedContent: '',
    mode: 'split',
    saving: false,
    openToken: 0,
    pendingJump: null,
    // The error of the last failed write; empty once a write succeeds.
    saveError: '',
    // Bumped on every change of the open note's text: `content` is derived from it.
    textVersion: 0,
    dirty: false,
    // The conflict copies made since the notice about them was last dismissed.
    conflictCopies: [],
    // What another program did to the open note's file, for the notice: null, { kind: 'gone', path }
    // (removed; the text stays in the editor and the next edit writes it back) or { kind: 'moved',
    // from, to } (the editor followed it).
    fileNotice: null,
  }),
  getters: {
    isOpen: (state) => state.activePath !== '',
    isDirty: (state) => state.dirty,
    // The length of the open note's text, without a copy of it while a view holds it.
    textLength() {
      void this.textVersion
      const doc = own(this).live?.getDoc?.()
      return doc ? doc.length : this.content.length
    },
    // Counted from the view's document while a view holds the text (the lines each change touched
    // again, never a copy of the note), else from the text.
    wordCount() {
      void this.textVersion
      const p = own(this)
      const doc = p.live?.getDoc?.()
      if (doc) return p.docWords.count(doc)
      const text = this.content
      if (p.words.text !== text) p.words = { text, count: countWords(text) }
      return p.words.count
    },
  },
  actions: {
    // The note's file document, shared with any other view of the same file (a canvas card): the
    // page has one per file (stores/fileDocuments.js). `dispose` lets this store's hold go.
    makeDocument(path) {
      const p = own(this)
      const doc = useFileDocumentsStore().acquire(path, NOTE_FILE, {
        onText: (text, from) => {
          if (p.doc !== doc) return
          if (p.live) p.live.setText(text, { fromFile: true, from })
          else {
            p.text = text
            this.changed(null)
          }
        },
        onSaved: (text) => {
          if (p.doc !== doc) return
          this.savedContent = text
          this.saveError = ''
        },
        onError: (error) => {
          if (p.doc === doc) this.saveError = String(error)
        },
        onDirty: (dirty) => {
          if (p.doc === doc) this.dirty = dirty
        },
        onWriting: (writing) => {
          if (p.doc === doc) this.saving = writing
        },
        // Every view of the file is told; the notice lists each copy once.
        onConflict: ({ copyPath }) => {
          if (!this.conflictCopies.includes(copyPath)) this.conflictCopies = [...this.conflictCopies, copyPath]
        },
        onGone: ({ path: gonePath }) => {
          if (p.doc === doc) this.fileNotice = { kind: 'gone', path: gonePath }
        },
        onMoved: ({ from, to }) => {
          if (p.doc !== doc) return
          this.activePath = to
          this.fileNotice = { kind: 'moved', from, to }
        },
        onBack: () => {
          if (p.doc === doc && this.fileNotice?.kind === 'gone') this.fileNotice = null
        },
      })
      return doc
    },
    async openNote(path, jump = null) {
      const p = own(this)
      const request = ++p.opening
      await this.flush()
      const doc = this.makeDocument(path)
      const text = await doc.load()
      // A later open replaced this one, or text typed while the file was read must be written first.
      if (request !== p.opening) return doc.dispose()
      while (this.hasPendingWork()) {
        await this.flush()
        if (request !== p.opening) return doc.dispose()
      }
      p.doc?.dispose()
      p.doc = doc
      p.live = null
      p.text = text
      this.activePath = path
      // Another view of the same file may have pending edits: the text is theirs, not yet on disk.
      this.savedContent = doc.base ?? text
      this.dirty = doc.dirty
      this.pendingJump = jump
      this.saveError = ''
      this.fileNotice = null
      this.textVersion++
      this.openToken++
    },
    // A view takes over the open note's text (after building its state from `content`): from now on
    // `content` asks getText(), and a text set from elsewhere goes to setText(text, { fromFile, from }),
    // which must report its change with `changed`; fromFile marks the file's text or a merge with it,
    // which the user's undo must not take back; from, when given, is { text, changes }: changes that
    // turn text (a string getText gave) into the new text, for a view that still holds text. Returns the function that hands the text back.
    attachText({ getText, setText, getDoc = null }) {
      const p = own(this)
      const live = { getText, setText, getDoc }
      p.live = live
      p.docWords = createWordCounter()
      return () => {
        if (p.live !== live) return
        p.text = getText()
        p.live = null
      }
    },
    // Every change of the open note's text. changes: the view's change set, or null when unknown;
    // handed to the listeners of onTextChange.
    changed(changes = null) {
      const p = own(this)
      this.textVersion++
      p.docWords.changed(changes)
      p.doc?.edited(p.read)
      for (const listener of p.listeners) listener(changes)
    },
    // Calls listener(changes) after every change of the open note's text; returns the unsubscribe.
    onTextChange(listener) {
      const p = own(this)
      p.listeners.add(listener)
      return () => p.listeners.delete(listener)
    },
    // The open note's text now (the same as `content`, without making the caller reactive to it).
    getText() {
      return own(this).read()
    },
    // The view's document (a CodeMirror Text: lines and length without a copy of the note), or null
    // while no view holds the text.
    getDoc() {
      return own(this).live?.getDoc?.() ?? null
    },
    // A whole new text from outside the view (properties panel, tag menu, jot editor).
    setContent(text) {
      const p = own(this)
      if (p.live) {
        if (p.live.getText() !== text) p.live.setText(text)
        return
      }
      if (p.text === text) return
      p.text = text
      this.changed(null)
    },
    // True while a write is due: the timer runs, a write is in flight or the text differs from the file.
    hasPendingWork() {
      const p = own(this)
      return this.isOpen && p.doc !== null && p.doc.pending
    },
    // Writes the open note's pending text now; rejects with the write's error.
    async save() {
      const p = own(this)
      if (!this.isOpen || !p.doc) return
      await p.doc.flush()
    },
    // Writes the open note's pending text now. Resolves once the note's text is on disk (or there was
    // nothing to write); rejects with the write's error, the note staying open and dirty.
    async flush() {
      const p = own(this)
      if (!p.doc) return
      const doc = p.doc
      try {
        await doc.flush()
      } catch (error) {
        // A file found gone has its notice instead.
        if (p.doc === doc && !error?.gone) this.saveError = String(error)
        throw error
      }
    },
    cycleMode() {
      this.mode = MODES[(MODES.indexOf(this.mode) + 1) % MODES.length]
    },
    setMode(mode) {
      this.mode = mode
    },
    // Closes the note after writing its pending text; a failed write rejects and leaves it open.
    async reset() {
      await this.flush()
      this.clear()
    },
    // Closes the note WITHOUT writing (the note or its folder is gone): the pending save is cancelled.
    discard() {
      this.clear()
    },
    clear() {
      const p = own(this)
      p.doc?.dispose()
      p.doc = null
      p.opening++
      p.live = null
      p.text = ''
      this.activePath = ''
      this.savedContent = ''
      this.dirty = false
      this.saving = false
      this.pendingJump = null
      this.saveError = ''
      this.fileNotice = null
      this.textVersion++
      this.openToken++
    },
    renameSelf(newPath) {
      if (!this.isOpen) return
      this.activePath = newPath
      const p = own(this)
      if (p.doc) p.doc.path = newPath
    },
    // Renames the open note: its pending text is written first and no write starts until the rename
    // has answered, so none lands on the old path after the file moved. Resolves with the new path.
    async renameOpen(newName) {
      const p = own(this)
      await this.flush()
      const doc = p.doc
      const path = this.activePath
      if (!doc) return api.renamePath(path, newName)
      return doc.exclusive(async () => {
        const newPath = await api.renamePath(path, newName)
        if (p.doc === doc) this.renameSelf(newPath)
        return newPath
      })
    },
    // Renames a folder around the open note with move(), which resolves with the folder's new path:
    // the pending text is written first, no write starts until the rename has answered, and the note
    // takes its new path (notePathAfter(new folder path)) before any later write, so none is refused
    // at the old path or taken for the note gone. Resolves with move()'s answer.
    async moveHoldingOpen(move, notePathAfter) {
      const p = own(this)
      await this.flush()
      const doc = p.doc
      if (!doc) return move()
      return doc.exclusive(async () => {
        const moved = await move()
        if (p.doc === doc) this.renameSelf(notePathAfter(moved))
        return moved
      })
    },
    // Deletes what holds the open note, its file or a folder around it, with remove(): the pending
    // text is written first (it goes to the Trash with the file), no write starts until the delete
    // has answered, and only a delete that succeeded lets the note go. A failed one rejects and
    // leaves the note open with its text, dirty if it was.
    async deleteHoldingOpen(remove) {
      const p = own(this)
      const doc = p.doc
      if (!doc) return remove()
      // A write that fails here leaves the text in the editor for a delete that fails too.
      if (!doc.gone) await doc.flush().catch(() => {})
      await doc.exclusive(async () => {
        await remove()
        if (p.doc === doc) this.discard()
      })
    },
    // A "vault-changed" event that lists the open note: the document takes the file's text when the
    // note is clean, merges it into the note when it is dirty, or keeps it in a conflict copy. Its own
    // writes leave the file equal to the text last written and change nothing. The note's file
    // removed: followed to where it was moved when the same report shows that (knownBefore: the
    // paths of the index before the report), else the text stays and the notice says so.
    async applyOutsideChange(change, knownBefore = null) {
      const path = this.activePath
      const p = own(this)
      if (!path || !p.doc) return
      const doc = p.doc
      if ((change?.removed ?? []).includes(path)) {
        // The vault's own folder moved or deleted takes every note with it: writes go on and answer
        // that, making nothing, and the note's save error says so.
        if (!(await api.pathExists('').catch(() => true))) return
        if (p.doc !== doc) return
        await doc.fileRemoved((base) => movedNotePath(change, path, base, knownBefore))
        return
      }
      if (!(change?.updated ?? []).some((note) => note.path === path)) return
      await doc.diskChanged()
    },
    dismissFileNotice() {
      this.fileNotice = null
    },
    dismissConflicts() {
      this.conflictCopies = []
    },
  },
})

// `content`: the open note's text, asked of the view that holds it once per change (cached per
// `textVersion`, which makes readers reactive to it); assigning it is `setContent`.
const contentProperty = {
  configurable: true,
  enumerable: true,
  get() {
    const version = this.textVersion
    const p = own(this)
    if (!p.live) return p.text
    if (p.cache.version !== version) p.cache = { version, text: p.live.getText() }
    return p.cache.text
  },
  set(text) {
    this.setContent(text)
  },
}

export function useEditorStore(pinia) {
  const store = defineEditorStore(pinia)
  const raw = toRaw(store)
  if (!Object.getOwnPropertyDescriptor(raw, 'content')) Object.defineProperty(raw, 'content', contentProperty)
  return store
}
useEditorStore.$id = defineEditorStore.$id
