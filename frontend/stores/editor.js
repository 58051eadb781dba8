// The one open note: its path, live text, the text last saved and the editor mode.
//
// Text typed into a note is never dropped: before the store leaves a note (another note opens, the
// editor resets, the vault closes or switches, the window closes) it writes the pending text to that
// note's own path, after any write already in flight. A failed write keeps the note open and dirty and
// puts the error in `saveError`. Writes never outlive their note: a write only marks its text saved
// while the same note is still open.
import { defineStore } from 'pinia'
import { api } from '../api.js'
import { translate } from '../i18n/index.js'

const MODES = ['source', 'split', 'preview']
export const SAVE_DELAY_MS = 400

// Word count of a note: each CJK character (U+4E00-U+9FFF, U+3400-U+4DBF) counts one, and so does each
// run of other characters between white space, the Markdown marks # * ` ~ [ ] ( ) ! > - and CJK
// characters. One pass without copies: the status bar asks for it on every keystroke.
// ASCII codes that end a word: white space and the Markdown marks.
const ASCII_BREAK = new Uint8Array(128)
for (const c of ' \t\n\v\f\r#*`~[]()!>-') ASCII_BREAK[c.charCodeAt(0)] = 1

function isWideSpace(code) {
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  )
}

export function countWords(content) {
  let count = 0
  let inWord = false
  for (let i = 0; i < content.length; i++) {
    const code = content.charCodeAt(i)
    if (code < 128) {
      if (ASCII_BREAK[code] === 1) inWord = false
      else if (!inWord) {
        count++
        inWord = true
      }
    } else if ((code >= 0x4e00 && code <= 0x9fff) || (code >= 0x3400 && code <= 0x4dbf)) {
      count++
      inWord = false
    } else if (isWideSpace(code)) {
      inWord = false
    } else if (!inWord) {
      count++
      inWord = true
    }
  }
  return count
}

// The word count of `after` from that of `before`, given the one span where they differ: before
// [fromA, toA) became after [fromB, toB). A line feed always ends a word, so only the lines the
// span touches are counted again; the rest of a long note is not read.
export function countWordsAfterEdit(before, beforeCount, after, { fromA, toA, fromB, toB }) {
  const start = fromA === 0 ? 0 : before.lastIndexOf('\n', fromA - 1) + 1
  let endA = before.indexOf('\n', toA)
  if (endA === -1) endA = before.length
  const endB = endA - toA + toB
  return beforeCount - countWords(before.slice(start, endA)) + countWords(after.slice(start, endB))
}

// The one span where two texts differ, for an edit seen only as the text before and after it (a
// text area's input): the common head and tail are left out.
export function spanBetween(before, after) {
  const shorter = Math.min(before.length, after.length)
  let from = 0
  while (from < shorter && before.charCodeAt(from) === after.charCodeAt(from)) from++
  let tail = 0
  while (
    tail < shorter - from &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  )
    tail++
  return { fromA: from, toA: before.length - tail, fromB: from, toB: after.length - tail }
}

// Whether `span` can describe the edit from a text of length `beforeLength` to one of `afterLength`.
function fitsEdit(span, beforeLength, afterLength) {
  if (!span) return false
  const { fromA, toA, fromB, toB } = span
  return (
    [fromA, toA, fromB, toB].every(Number.isInteger) &&
    fromA === fromB &&
    fromA >= 0 &&
    toA >= fromA &&
    toB >= fromB &&
    toA <= beforeLength &&
    toB <= afterLength &&
    beforeLength - toA === afterLength - toB
  )
}

// Per store: the save timer, the write in flight, the latest open request and the rename hold.
// Kept out of the reactive state: none of it is shown.
const privates = new WeakMap()
function own(store) {
  let p = privates.get(store)
  if (!p) {
    p = { timer: undefined, inflight: null, opening: 0, hold: null, words: { text: '', count: 0 } }
    privates.set(store, p)
  }
  return p
}

export const useEditorStore = defineStore('editor', {
  state: () => ({
    activePath: '',
    content: '',
    savedContent: '',
    mode: 'split',
    saving: false,
    openToken: 0,
    pendingJump: null,
    // The error of the last write that had to happen before leaving the note; empty once a write succeeds.
    saveError: '',
  }),
  getters: {
    isOpen: (state) => state.activePath !== '',
    isDirty: (state) => state.content !== state.savedContent,
    // Counted once per text; after an edit described to setContent, only the edited lines again.
    wordCount() {
      const p = own(this)
      const text = this.content
      if (p.words.text !== text) p.words = { text, count: countWords(text) }
      return p.words.count
    },
  },
  actions: {
    async openNote(path, jump = null) {
      const p = own(this)
      const request = ++p.opening
      await this.flush()
      const text = await api.readTextFile(path)
      // A later open replaced this one, or text typed while the file was read must be written first.
      if (request !== p.opening) return
      while (this.hasPendingWork()) {
        await this.flush()
        if (request !== p.opening) return
      }
      this.activePath = path
      this.content = text
      this.savedContent = text
      this.pendingJump = jump
      this.saveError = ''
      this.openToken++
    },
    // span (optional): {fromA, toA, fromB, toB}, where the old text [fromA, toA) became the new
    // text [fromB, toB) and everything else stayed; it spares a long note's word count a full pass.
    setContent(text, span = null) {
      const p = own(this)
      if (p.words.text === this.content && fitsEdit(span, this.content.length, text.length))
        p.words = { text, count: countWordsAfterEdit(this.content, p.words.count, text, span) }
      this.content = text
      this.scheduleSave()
    },
    scheduleSave() {
      const p = own(this)
      clearTimeout(p.timer)
      p.timer = setTimeout(() => {
        p.timer = undefined
        this.save().catch(() => {})
      }, SAVE_DELAY_MS)
    },
    cancelTimer() {
      const p = own(this)
      clearTimeout(p.timer)
      p.timer = undefined
    },
    // True while a write is due: the timer runs, a write is in flight or the text differs from the file.
    hasPendingWork() {
      const p = own(this)
      return p.timer !== undefined || p.inflight !== null || (this.isOpen && this.isDirty)
    },
    async save() {
      const p = own(this)
      // One write at a time, in order; a rename under way goes first.
      while (p.inflight || p.hold) await (p.inflight ?? p.hold).catch(() => {})
      if (!this.isOpen || !this.isDirty) return
      const path = this.activePath
      const text = this.content
      this.saving = true
      const write = api.writeTextFile(path, text)
      p.inflight = write
      try {
        await write
        if (this.activePath === path) {
          this.savedContent = text
          this.saveError = ''
        }
      } finally {
        p.inflight = null
        this.saving = false
      }
    },
    // Writes the open note's pending text now. Resolves once the note's text is on disk (or there was
    // nothing to write); rejects with the write's error, the note staying open and dirty.
    async flush() {
      const p = own(this)
      this.cancelTimer()
      while (p.inflight) await p.inflight.catch(() => {})
      if (!this.isOpen || !this.isDirty) return
      try {
        await this.save()
      } catch (error) {
        this.saveError = String(error)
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
      this.cancelTimer()
      p.opening++
      this.activePath = ''
      this.content = ''
      this.savedContent = ''
      this.pendingJump = null
      this.saveError = ''
      this.openToken++
    },
    renameSelf(newPath) {
      if (this.isOpen) this.activePath = newPath
    },
    // Renames the open note: its pending text is written first and no write starts until the rename
    // has answered, so none lands on the old path after the file moved. Resolves with the new path.
    async renameOpen(newName) {
      const p = own(this)
      await this.flush()
      const path = this.activePath
      const rename = api.renamePath(path, newName)
      p.hold = rename
      try {
        const newPath = await rename
        if (this.activePath === path) this.renameSelf(newPath)
        return newPath
      } finally {
        if (p.hold === rename) p.hold = null
      }
    },
    // A "vault-changed" event: when it lists the open note and the file no longer holds the text last
    // read or written here, a clean editor takes the file's text; a dirty one asks first and keeps its
    // own text when the user declines. The store's own writes leave the file equal to savedContent.
    async applyOutsideChange(change) {
      const path = this.activePath
      if (!path || !(change?.updated ?? []).some((note) => note.path === path)) return
      const p = own(this)
      while (p.inflight) await p.inflight.catch(() => {})
      let text
      try {
        text = await api.readTextFile(path)
      } catch {
        return
      }
      if (this.activePath !== path || text === this.savedContent) return
      if (text === this.content) {
        this.savedContent = text
        return
      }
      if (this.isDirty && !globalThis.confirm?.(translate('ed.outsideChanged'))) return
      this.cancelTimer()
      this.savedContent = text
      this.content = text
    },
  },
})
