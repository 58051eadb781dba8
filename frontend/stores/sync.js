// Progress and outcome of the vault synchronisation through the MCP server.
import { defineStore } from 'pinia'
import { api } from '../api.js'
import { listen } from '../shell.js'
import { translate, translateWith } from '../i18n/index.js'

export const useSyncStore = defineStore('sync', {
  state: () => ({
    running: false,
    message: '',
    done: 0,
    total: 0,
    lastReport: '',
    lastError: '',
    // When the last synchronisation began (ms since 1970), 0 before the first.
    lastStartedAt: 0,
  }),
  actions: {
    async init() {
      await listen('mcp-sync-progress', (event) => this.onProgress(event.payload))
      await listen('mcp-sync-done', (event) => this.onDone(event.payload))
      await listen('mcp-sync-error', (event) => this.onError(event.payload))
    },
    onProgress(progress) {
      this.running = true
      this.message = progress.message
      this.done = progress.done
      this.total = progress.total
    },
    onDone(result) {
      this.running = false
      this.lastReport = translateWith('sy.done', {
        u: result.uploaded.length,
        d: result.downloaded.length,
        e: result.errors.length,
        l: result.local_files,
        r: result.remote_files,
      })
      this.lastError = result.errors.length > 0 ? result.errors.slice(0, 5).join('\n') : ''
    },
    onError(text) {
      this.running = false
      this.lastError = text
      this.lastReport = translate('sy.fail')
    },
    async syncNow() {
      if (this.running) return
      this.running = true
      this.message = translate('sy.connecting')
      this.lastError = ''
      this.lastStartedAt = Date.now()
      try {
        await api.mcpSync()
      } catch (error) {
        this.running = false
        this.lastError = String(error)
        this.lastReport = translate('sy.fail')
      }
    },
  },
})
