// The AI assistant: what the dialog works on (the selection or the whole open
// note), the request under way and its answer. Only the answer to the latest
// request of the latest openWith is kept: a late answer about other text is
// dropped, so it can never be inserted into the note.
import { defineStore } from 'pinia'
import { nextTick } from 'vue'
import { api } from '../api.js'
import { buildPrompt, contextLabel, systemPrompt } from '../ai/prompt.js'
import { currentLanguage, translate, translateWith } from '../i18n/index.js'
import { useEditorStore } from './editor.js'
import { PAGE_EVENTS, sendPageEvent } from '../events.js'

// How long the source editor is given to mount after leaving the preview.
const SOURCE_MOUNT_MS = 80

let lastRequest = 0

function errorText(error) {
  return error instanceof Error ? error.message : String(error)
}

export const useAiStore = defineStore('ai', {
  state: () => ({
    open: false,
    selection: '',
    prompt: '',
    result: '',
    running: false,
    error: '',
    // the request whose answer the dialog waits for; 0 = none
    request: 0,
  }),
  getters: {
    contextLabel: (state) => contextLabel(state.selection, translateWith),
  },
  actions: {
    openWith(selection = '') {
      this.selection = typeof selection === 'string' ? selection : ''
      this.prompt = ''
      this.result = ''
      this.error = ''
      // a request still under way belongs to the text of the last opening
      this.request = 0
      this.running = false
      this.open = true
    },
    close() {
      this.open = false
    },
    async run(task) {
      const editor = useEditorStore()
      const question = this.prompt.trim() === '' ? '' : this.prompt
      const text = buildPrompt({ task, selection: this.selection, note: editor.content, question, tr: translate })
      if (text === null) {
        this.result = ''
        this.error = translate('ai.noContent')
        return
      }
      const id = ++lastRequest
      this.request = id
      this.running = true
      this.error = ''
      this.result = ''
      try {
        const answer = await api.aiChat(text, systemPrompt(currentLanguage.value))
        if (this.request === id) this.result = typeof answer === 'string' ? answer : String(answer ?? '')
      } catch (error) {
        if (this.request === id) this.error = errorText(error)
      } finally {
        if (this.request === id) this.running = false
      }
    },
    // The source editor carries out insertions; in the preview mode none is
    // mounted, so the pane is switched to split first and given time to mount.
    async sendToEditor(event, text) {
      const editor = useEditorStore()
      if (editor.mode === 'preview') {
        editor.setMode('split')
        await nextTick()
        await new Promise((resolve) => setTimeout(resolve, SOURCE_MOUNT_MS))
      }
      sendPageEvent(event, text)
    },
    async insertResult() {
      if (!this.result) return
      const text = '\n' + this.result + '\n'
      this.close()
      await this.sendToEditor(PAGE_EVENTS.insertText, text)
    },
    async replaceSelection() {
      if (!this.result) return
      const text = this.result
      this.close()
      await this.sendToEditor(PAGE_EVENTS.replaceSelection, text)
    },
    async copyResult() {
      if (!this.result) return
      try {
        await navigator.clipboard.writeText(this.result)
      } catch {
        // a failed clipboard write is silent
      }
    },
  },
})
