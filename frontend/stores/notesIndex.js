// The open vault's note index and tag counts as the page sees them. The note list is replaced
// whole on every change and never edited in place, so it is held raw: a vault of 10,000 notes
// must not become 10,000 reactive proxies. Reassigning `notes` is what readers react to.
import { defineStore } from 'pinia'
import { markRaw } from 'vue'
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
      this.notes = markRaw(list)
      this.refreshTags()
    },
    applyVaultChanged(change) {
      const map = new Map(this.notes.map((note) => [note.path, note]))
      for (const note of change.updated ?? []) map.set(note.path, note)
      for (const path of change.removed ?? []) map.delete(path)
      this.notes = markRaw([...map.values()].sort((a, b) => a.path.localeCompare(b.path)))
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
      this.notes = markRaw(list)
      this.refreshTags()
      return list
    },
    backlinksOf(path) {
      return api.getBacklinks(path)
    },
  },
})
