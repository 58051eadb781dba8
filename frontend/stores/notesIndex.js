// The open vault's note index and tag counts as the page sees them.
import { defineStore } from 'pinia'
import { api } from '../api.js'

export const useNotesIndexStore = defineStore('notesIndex', {
  state: () => ({
    notes: [],
    tags: [],
  }),
  getters: {
    linkSuggestions(state) {
      const out = []
      for (const note of state.notes) {
        out.push({ label: note.title, path: note.path })
        for (const alias of note.aliases ?? []) out.push({ label: alias, path: note.path })
      }
      return out
    },
    byPath(state) {
      const map = new Map()
      for (const note of state.notes) map.set(note.path, note)
      return map
    },
  },
  actions: {
    setNotes(list) {
      this.notes = list
      this.refreshTags()
    },
    applyVaultChanged(change) {
      const map = new Map(this.notes.map((note) => [note.path, note]))
      for (const note of change.updated ?? []) map.set(note.path, note)
      for (const path of change.removed ?? []) map.delete(path)
      this.notes = [...map.values()].sort((a, b) => a.path.localeCompare(b.path))
      this.refreshTags()
    },
    async refreshTags() {
      try {
        this.tags = await api.getTags()
      } catch {
        this.tags = []
      }
    },
    async rebuild() {
      const list = await api.rebuildIndex()
      this.notes = list
      this.refreshTags()
      return list
    },
    backlinksOf(path) {
      return api.getBacklinks(path)
    },
  },
})
