// Which view, panels and dialogs the workspace shows.
import { defineStore } from 'pinia'

export const useUiStore = defineStore('ui', {
  state: () => ({
    view: 'editor',
    leftVisible: true,
    leftTab: 'notes',
    rightVisible: true,
    rightTab: 'outline',
    searchOpen: false,
    searchMode: 'file',
    settingsOpen: false,
    newNoteOpen: false,
    newNoteFolder: null,
    canvasPath: '',
    graphPath: '',
  }),
  actions: {
    reset() {
      this.view = 'editor'
      this.leftTab = 'notes'
      this.rightTab = 'outline'
      this.searchOpen = false
      this.settingsOpen = false
      this.newNoteOpen = false
      this.canvasPath = ''
      this.graphPath = ''
    },
    openSearch(mode) {
      this.searchMode = mode
      this.searchOpen = true
    },
    openNewNote(folder = null) {
      this.newNoteFolder = folder
      this.newNoteOpen = true
    },
  },
})
