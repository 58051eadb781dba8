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
    // The tag chosen in the tag panel ('' for none); the preview chooses one when a tag is clicked.
    selectedTag: '',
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
      this.selectedTag = ''
    },
    openSearch(mode) {
      this.searchMode = mode
      this.searchOpen = true
    },
    // Shows the tag panel with the tag chosen, as a click on a tag in a note does.
    showTag(tag) {
      this.leftVisible = true
      this.leftTab = 'tags'
      this.selectedTag = tag
    },
    openNewNote(folder = null) {
      this.newNoteFolder = folder
      this.newNoteOpen = true
    },
  },
})
