// The user's settings as the page works with them, and how they are applied to
// the document (theme attribute, language, font scale).
import { defineStore } from 'pinia'
import { api } from '../api.js'
import { applyLanguage } from '../i18n/index.js'

// The same 21 keys and defaults as the backend's settings record; a test holds both to
// tests/fixtures/settings_default.json.
export function defaultSettings() {
  return {
    theme: 'dark',
    attachments_dir: 'assets',
    templates_dir: 'templates',
    daily_dir: 'daily',
    daily_format: 'YYYY-MM-DD',
    daily_template: null,
    daily_tag: '',
    last_vault: null,
    mcp_configs: [],
    active_mcp: null,
    sync_interval_minutes: 0,
    css_snippets: [],
    ai_provider: 'openai',
    ai_base_url: 'https://api.openai.com/v1',
    ai_api_key: '',
    ai_model: 'gpt-4o-mini',
    language: 'zh',
    font_scale: 'sm',
    log_template: '',
    log_templates_dir: 'log-templates',
    log_template_name: '',
  }
}

// Opening a vault makes the backend write last_vault into settings.json. A save sent while the
// opening's reply is still on its way would carry the old last_vault and undo that write, so
// saves wait until every opening in flight has ended and the page has taken its root.
let openingsInFlight = Promise.resolve()

const FONT_SCALES = { xs: '0.85', sm: '0.925', md: '1', lg: '1.1', xl: '1.2' }

export function fontScaleValue(scale) {
  return Object.hasOwn(FONT_SCALES, scale) ? FONT_SCALES[scale] : '0.925'
}

function prefersReducedMotion() {
  return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false
}

export const useSettingsStore = defineStore('settings', {
  state: () => ({
    loaded: false,
    data: defaultSettings(),
    configDir: '',
    snippetsDir: '',
  }),
  actions: {
    async init() {
      if (this.loaded || this.initStarted) return
      this.initStarted = true
      // Both asked at once: the page's first frame waits for the theme, which comes after both.
      const settings = api.getSettings()
      const folders = api.getConfigDirs()
      folders.catch(() => {})
      try {
        this.data = { ...defaultSettings(), ...(await settings) }
      } catch {
        this.data = defaultSettings()
      }
      try {
        const dirs = await folders
        this.configDir = dirs.config_dir
        this.snippetsDir = dirs.snippets_dir
      } catch {
        // The folders only show in the settings dialog; they stay empty.
      }
      this.loaded = true
      this.applyTheme()
      applyLanguage(this.data.language === 'en' ? 'en' : 'zh')
      this.applyFontScale()
    },
    // Runs `task` (an opening that ends with noteVaultOpened) and holds saves until it ends.
    holdSavesWhile(task) {
      const ended = task.then(
        () => {},
        () => {},
      )
      openingsInFlight = Promise.all([openingsInFlight, ended])
      return task
    },
    async persist() {
      await openingsInFlight
      return api.saveSettings(this.data)
    },
    applyTheme(animate = false) {
      const root = document.documentElement
      const theme = this.data.theme === 'light' ? 'light' : 'dark'
      const set = () => root.setAttribute('data-theme', theme)
      if (animate && typeof document.startViewTransition === 'function' && !prefersReducedMotion())
        document.startViewTransition(set)
      else set()
    },
    setTheme(theme) {
      this.data.theme = theme
      this.applyTheme(true)
      this.persist().catch(() => {})
    },
    toggleTheme() {
      this.setTheme(this.data.theme === 'dark' ? 'light' : 'dark')
    },
    setLanguage(lang) {
      this.data.language = lang
      applyLanguage(lang)
      this.persist().catch(() => {})
    },
    applyFontScale() {
      document.documentElement.style.setProperty('--font-scale', fontScaleValue(this.data.font_scale))
    },
    setFontScale(scale) {
      this.data.font_scale = scale
      this.applyFontScale()
      this.persist().catch(() => {})
    },
    // The backend records the opened vault as last_vault by itself; the page's
    // copy follows it so that a later persist does not write an old value back.
    noteVaultOpened(root) {
      this.data.last_vault = root
    },
    // Mirrors the backend's forget rule: when the forgotten vault was the last
    // one, the most recent remaining vault (or none) takes its place.
    noteVaultForgotten(path, remaining) {
      if (this.data.last_vault !== null && this.data.last_vault === path)
        this.data.last_vault = remaining.length > 0 ? remaining[0].path : null
    },
  },
})
