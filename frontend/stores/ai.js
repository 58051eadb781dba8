// The AI assistant's store, reduced to opening it with a selection until the assistant itself lands.
import { defineStore } from 'pinia'

export const useAiStore = defineStore('ai', {
  state: () => ({
    open: false,
    selection: '',
    prompt: '',
    result: '',
    running: false,
    error: '',
  }),
  actions: {
    openWith(selection = '') {
      this.selection = selection
      this.prompt = ''
      this.result = ''
      this.error = ''
      this.open = true
    },
  },
})
