// The open vault's note index and tag counts as the page sees them. The note list is replaced
// whole on every change and never edited in place, so it is held raw: a vault of 10,000 notes
// must not become 10,000 reactive proxies. Reassigning `notes` is what readers react to.
import { defineStore } from 'pinia'
import { markRaw } from 'vue'
import { api } from '../api.js'

// Note lists this store has sorted by path. A change that brings only new versions of notes
// already in such a list (what saving a note does) leaves every note in its place, so the list is
// not built and sorted again: in a vault of 10,000 notes that took about 16 ms of the page's thread
// at every save, half of it locale comparisons.
const sortedLists = new WeakSet()

const byPathOrder = (a, b) => a.path.localeCompare(b.path)

// The notes of a list sorted by this store, with each of `updated` in place of the note of its path;
// null when one of them is not in the list.
function replacedInPlace(notes, updated) {
  if (!sortedLists.has(notes)) return null
  const next = notes.slice()
  for (const note of updated) {
    const at = next.findIndex((known) => known.path === note.path)
    if (at < 0) return null
    next[at] = note
  }
  return next
}

// The note list after a vault change: updated notes replace those of their paths or are added,
// removed paths go, and the list comes out sorted by path.
export function notesAfterChange(notes, updated = [], removed = []) {
  let next = removed.length === 0 ? replacedInPlace(notes, updated) : null
  if (next === null) {
    const map = new Map(notes.map((note) => [note.path, note]))
    for (const note of updated) map.set(note.path, note)
    for (const path of removed) map.delete(path)
    next = [...map.values()].sort(byPathOrder)
  }
  sortedLists.add(next)
  return next
}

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
      this.notes = markRaw(notesAfterChange(this.notes, change.updated ?? [], change.removed ?? []))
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
