// The one open note: its path, live text, the text last saved and the editor mode.
import { defineStore } from 'pinia'
import { api } from '../api.js'

const MODES = ['source', 'split', 'preview']
const STRIPPED = /[#*`~[\]()!>-]/g
const CJK = /[\u4e00-\u9fff\u3400-\u4dbf]/g

export function countWords(content) {
  const text = content.replace(STRIPPED, ' ').replace(/\s+/g, ' ').trim()
  if (text === '') return 0
  const cjk = (text.match(CJK) ?? []).length
  const words = text.replace(CJK, ' ').split(/\s+/).filter((w) => w !== '').length
  return cjk + words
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
  }),
  getters: {
    isOpen: (state) => state.activePath !== '',
    isDirty: (state) => state.content !== state.savedContent,
    wordCount: (state) => countWords(state.content),
  },
  actions: {
    async openNote(path, jump = null) {
      const text = await api.readTextFile(path)
      this.activePath = path
      this.content = text
      this.savedContent = text
      this.pendingJump = jump
      this.openToken++
    },
    setContent(text) {
      this.content = text
      this.scheduleSave()
    },
    scheduleSave() {
      clearTimeout(this.saveTimer)
      this.saveTimer = setTimeout(() => this.save().catch(() => {}), 400)
    },
    async save() {
      if (!this.isOpen || !this.isDirty) return
      const text = this.content
      this.saving = true
      try {
        await api.writeTextFile(this.activePath, text)
        this.savedContent = text
      } finally {
        this.saving = false
      }
    },
    cycleMode() {
      this.mode = MODES[(MODES.indexOf(this.mode) + 1) % MODES.length]
    },
    setMode(mode) {
      this.mode = mode
    },
    reset() {
      clearTimeout(this.saveTimer)
      this.saveTimer = undefined
      this.activePath = ''
      this.content = ''
      this.savedContent = ''
      this.pendingJump = null
      this.openToken++
    },
    renameSelf(newPath) {
      if (this.isOpen) this.activePath = newPath
    },
  },
})
