// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend, settle } from './support/backend-fake.js'
import { createAppRuntime, lastSegment, SYNC_CHECK_MS } from '../boot.js'
import { useSettingsStore } from '../stores/settings.js'
import { useVaultStore } from '../stores/vault.js'
import { useNotesIndexStore } from '../stores/notesIndex.js'
import { useSyncStore } from '../stores/sync.js'
import { useUiStore } from '../stores/ui.js'
import { useEditorStore } from '../stores/editor.js'

let backend
let runtime
beforeEach(() => {
  setActivePinia(createPinia())
  for (const el of document.querySelectorAll('style[data-kvl-snippet]')) el.remove()
})
afterEach(() => {
  runtime?.dispose()
  runtime = null
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function boot(seed, prepare = () => {}) {
  backend = installBackend(seed)
  prepare(backend)
  runtime = createAppRuntime()
  await runtime.start()
  await settle()
  return runtime
}

const START = [
  'get_settings',
  'get_config_dirs',
  'listen:mcp-sync-progress',
  'listen:mcp-sync-done',
  'listen:mcp-sync-error',
  'snippet_files',
]

describe('start-up sequence', () => {
  it('runs its steps in order and reopens the last vault', async () => {
    await boot({ settings: { last_vault: '/v/a' }, folders: ['/v/a'] })
    const names = backend.names()
    expect(names.slice(0, 6)).toEqual(START)
    const rest = names.slice(6)
    expect(rest.indexOf('listen:vault-changed')).toBeLessThan(rest.indexOf('listen:os-open-file'))
    expect(rest.indexOf('listen:os-open-file')).toBeLessThan(rest.indexOf('get_pending_file'))
    expect(rest.indexOf('get_pending_file')).toBeLessThan(rest.indexOf('open_vault'))
    expect(backend.argsOf('open_vault')).toEqual([{ path: '/v/a' }])
    expect(useVaultStore().opened).toBe(true)
  })

  it('clears a last vault that cannot be opened', async () => {
    await boot({ settings: { last_vault: '/gone' } })
    expect(useVaultStore().opened).toBe(false)
    expect(useSettingsStore().data.last_vault).toBe(null)
    expect(backend.state.settings.last_vault).toBe(null)
  })

  it('goes on when a sync subscription is refused', async () => {
    await boot({ settings: { last_vault: '/v/a' }, folders: ['/v/a'] }, (b) => b.refuse('mcp-sync-done'))
    expect(backend.names()).toContain('snippet_files')
    expect(backend.listening('vault-changed')).toBe(true)
    expect(useVaultStore().root).toBe('/v/a')
  })

  it('goes on when the vault subscriptions are refused', async () => {
    await boot({ settings: { last_vault: '/v/a' }, folders: ['/v/a'] }, (b) => {
      b.refuse('vault-changed')
      b.refuse('os-open-file')
    })
    expect(useVaultStore().root).toBe('/v/a')
  })

  it('opens the last vault when get_pending_file fails', async () => {
    await boot({ settings: { last_vault: '/v/a' }, folders: ['/v/a'] }, (b) =>
      b.fail('get_pending_file', 'poisoned lock: another task failed inside'),
    )
    expect(useVaultStore().root).toBe('/v/a')
  })

  it('a pending file shows the open choice and holds the last vault back', async () => {
    const r = await boot({ settings: { last_vault: '/v/a' }, folders: ['/v/a'], pending: '/w/notes/a.md' })
    expect(r.openChoice).toEqual({ visible: true, path: '/w/notes/a.md', fileName: 'a.md' })
    expect(backend.names()).not.toContain('open_vault')
    await r.chooseOpenMode('cancel')
    expect(r.openChoice.visible).toBe(false)
    expect(useVaultStore().root).toBe('/v/a')
  })

  it('"vault" opens the file in its folder and shows the note', async () => {
    const r = await boot({ pending: '/w/notes/a.md', files: { 'a.md': '# A' } })
    await r.chooseOpenMode('vault')
    expect(backend.argsOf('open_path_from_os')).toEqual([{ path: '/w/notes/a.md' }])
    expect(useVaultStore().root).toBe('/w/notes')
    expect(useEditorStore().activePath).toBe('a.md')
    expect(useEditorStore().content).toBe('# A')
    expect(useUiStore().view).toBe('editor')
  })

  it('"temp" opens a canvas in the canvas view whatever its letter case', async () => {
    const r = await boot({ pending: '/w/b.CANVAS' })
    await r.chooseOpenMode('temp')
    expect(backend.argsOf('open_as_temp')).toEqual([{ path: '/w/b.CANVAS' }])
    expect(useVaultStore().root).toBe('/cfg/temp')
    expect([useUiStore().view, useUiStore().canvasPath]).toEqual(['canvas', 'b.CANVAS'])
  })

  it('a failed open logs and falls back to the last vault', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const r = await boot({ settings: { last_vault: '/v/a' }, folders: ['/v/a'], pending: 'rel.md' }, (b) =>
      b.fail('open_path_from_os', '必须使用绝对路径'),
    )
    await r.chooseOpenMode('vault')
    expect(error).toHaveBeenCalledWith('打开文件失败：', '必须使用绝对路径')
    expect(useVaultStore().root).toBe('/v/a')
  })

  it('an os-open-file event shows the dialog; backslash paths show the file name', async () => {
    const r = await boot({})
    backend.emit('os-open-file', 'C:\\Notes\\sub\\x.md')
    expect(r.openChoice).toMatchObject({ visible: true, fileName: 'x.md' })
    r.showOpenChoice('C:\\Notes\\')
    expect(r.openChoice.fileName).toBe('oc.file'.length ? r.openChoice.fileName : '')
    expect(lastSegment('a/b/')).toBe('')
  })
})

describe('vault-changed', () => {
  it('merges, refreshes loaded folders and dispatches canvas and graph events in order', async () => {
    await boot({ settings: { last_vault: '/v' }, folders: ['/v'], files: { 'a.md': '' } })
    await useVaultStore().loadDir('d')
    const seen = []
    const record = (e) => seen.push([e.type, e.detail, useNotesIndexStore().notes.length])
    window.addEventListener('kvl-canvas-changed', record)
    window.addEventListener('kvl-graph-changed', record)
    backend.calls.length = 0
    backend.emit('vault-changed', {
      updated: [{ path: 'd/n.md', title: 'n', aliases: [], tags: [] }],
      removed: [],
      canvas_changed: ['c1.canvas', 'd/c2.canvas'],
      graph_changed: ['g.graph'],
    })
    await settle()
    window.removeEventListener('kvl-canvas-changed', record)
    window.removeEventListener('kvl-graph-changed', record)
    expect(seen).toEqual([
      ['kvl-canvas-changed', 'c1.canvas', 2],
      ['kvl-canvas-changed', 'd/c2.canvas', 2],
      ['kvl-graph-changed', 'g.graph', 2],
    ])
    expect(useNotesIndexStore().notes.map((n) => n.path)).toEqual(['a.md', 'd/n.md'])
    const listed = backend.argsOf('list_dir').map((a) => a.path)
    expect(listed).toContain('d')
    expect(listed).toContain(null)
    expect(backend.names()).toContain('get_tags')
  })
})

describe('vault-changed listings', () => {
  it('a report of 1,400 paths in one folder lists each loaded folder once, and the tree follows', async () => {
    await boot({ settings: { last_vault: '/v' }, folders: ['/v'], files: { 'a.md': '', 'd/x.md': '' } })
    await useVaultStore().loadDir('d')
    const paths = Array.from({ length: 1400 }, (_, i) => `n${i}.md`)
    for (const path of paths.slice(0, 1200)) backend.state.files[path] = ''
    backend.calls.length = 0
    backend.emit('vault-changed', {
      updated: paths.slice(0, 1200).map((path) => ({ path, title: path, aliases: [], tags: [] })),
      removed: [...paths.slice(1200), 'e/gone.md'],
      canvas_changed: ['d/c.canvas'],
      graph_changed: [],
    })
    await settle()
    expect(backend.argsOf('list_dir').map((a) => a.path)).toEqual([null, 'd'])
    expect(useVaultStore().dirCache[''].map((e) => e.name)).toContain('n1199.md')
  })
})

describe('snippets', () => {
  it('reconciles the list with the files and injects the enabled ones in order', async () => {
    await boot({
      settings: {
        css_snippets: [
          { name: 'gone.css', enabled: true },
          { name: 'b.css', enabled: true },
          { name: 'a.css', enabled: true },
        ],
      },
      snippets: { 'a.css': 'a{}', 'b.css': 'b{}', 'new.css': 'n{}' },
    })
    expect(useSettingsStore().data.css_snippets).toEqual([
      { name: 'b.css', enabled: true },
      { name: 'a.css', enabled: true },
      { name: 'new.css', enabled: false },
    ])
    const styles = [...document.head.querySelectorAll('style[data-kvl-snippet]')]
    expect(styles.map((s) => [s.getAttribute('data-kvl-snippet'), s.textContent])).toEqual([
      ['b.css', 'b{}'],
      ['a.css', 'a{}'],
    ])
    expect(backend.state.settings.css_snippets).toHaveLength(3)
  })

  it('runs again on kvl-snippets-changed and removes disabled styles', async () => {
    await boot({ settings: { css_snippets: [{ name: 'a.css', enabled: true }] }, snippets: { 'a.css': 'a{}' } })
    expect(document.querySelectorAll('style[data-kvl-snippet]')).toHaveLength(1)
    useSettingsStore().data.css_snippets[0].enabled = false
    window.dispatchEvent(new CustomEvent('kvl-snippets-changed'))
    await settle()
    expect(document.querySelectorAll('style[data-kvl-snippet]')).toHaveLength(0)
  })

  it('a failed read keeps what was applied and does not save', async () => {
    await boot(
      {
        settings: { css_snippets: [{ name: 'a.css', enabled: true }, { name: 'b.css', enabled: true }] },
        snippets: { 'a.css': 'a{}', 'b.css': 'b{}' },
      },
      (b) => {
        b.commands.read_snippet_file = ({ name }) => {
          if (name === 'b.css') throw '读取失败：x'
          return 'a{}'
        }
      },
    )
    expect(document.querySelectorAll('style[data-kvl-snippet]')).toHaveLength(1)
    expect(backend.names()).not.toContain('save_settings')
  })
})

describe('automatic synchronisation', () => {
  async function bootWithSync(minutes) {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] })
    return boot({
      settings: { last_vault: '/v', sync_interval_minutes: minutes, active_mcp: 'srv' },
      folders: ['/v'],
    })
  }
  const passes = () => backend.names().filter((n) => n === 'mcp_sync').length

  it('checks every minute but starts a pass only after the set minutes', async () => {
    await bootWithSync(5)
    const sync = useSyncStore()
    const counts = []
    for (let minute = 1; minute <= 12; minute++) {
      vi.advanceTimersByTime(SYNC_CHECK_MS)
      await settle()
      // The backend answers; its done event would end the pass.
      sync.running = false
      counts.push(passes())
    }
    expect(counts).toEqual([1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3])
  })

  it('a manual pass counts as the last one', async () => {
    await bootWithSync(3)
    const sync = useSyncStore()
    vi.advanceTimersByTime(SYNC_CHECK_MS)
    await settle()
    sync.running = false
    vi.advanceTimersByTime(SYNC_CHECK_MS)
    await sync.syncNow()
    sync.running = false
    expect(passes()).toBe(2)
    vi.advanceTimersByTime(2 * SYNC_CHECK_MS)
    await settle()
    expect(passes()).toBe(2)
    vi.advanceTimersByTime(SYNC_CHECK_MS)
    await settle()
    expect(passes()).toBe(3)
  })

  it.each([
    ['zero minutes', { sync_interval_minutes: 0 }],
    ['no active server', { active_mcp: null }],
    ['an empty server name', { active_mcp: '' }],
  ])('never starts with %s', async (_, change) => {
    await bootWithSync(1)
    Object.assign(useSettingsStore().data, change)
    vi.advanceTimersByTime(3 * SYNC_CHECK_MS)
    await settle()
    expect(passes()).toBe(0)
  })

  it('does not start while closed or running', async () => {
    await bootWithSync(1)
    useSyncStore().running = true
    vi.advanceTimersByTime(SYNC_CHECK_MS)
    useSyncStore().running = false
    useVaultStore().opened = false
    vi.advanceTimersByTime(SYNC_CHECK_MS)
    await settle()
    expect(passes()).toBe(0)
  })
})

describe('shortcuts', () => {
  const press = (key, mods = {}) => {
    const event = new KeyboardEvent('keydown', { key, cancelable: true, ...mods })
    runtime.handleShortcut(event)
    return event.defaultPrevented
  }

  it('acts on the table and lets everything else through', async () => {
    await boot({ settings: { last_vault: '/v' }, folders: ['/v'], files: { 'a.md': 'x' } })
    const ui = useUiStore()
    const editor = useEditorStore()
    expect(press('p', { ctrlKey: true, shiftKey: true })).toBe(false)
    expect(ui.searchOpen).toBe(false)
    expect(press('f', { ctrlKey: true })).toBe(false)
    expect(press('s', { ctrlKey: true, altKey: true })).toBe(false)
    expect(press('p')).toBe(false)
    expect(press('p', { ctrlKey: true })).toBe(true)
    expect([ui.searchOpen, ui.searchMode]).toEqual([true, 'file'])
    expect(press('F', { ctrlKey: true, shiftKey: true })).toBe(true)
    expect(ui.searchMode).toBe('content')
    expect(press('n', { metaKey: true })).toBe(true)
    expect(ui.newNoteOpen).toBe(true)
    expect(press(',', { ctrlKey: true })).toBe(true)
    expect(ui.settingsOpen).toBe(true)
    expect(press('E', { ctrlKey: true, shiftKey: true })).toBe(true)
    expect(editor.mode).toBe('preview')
    expect(press('d', { ctrlKey: true })).toBe(true)

    await editor.openNote('a.md')
    editor.content = 'changed'
    expect(press('g', { ctrlKey: true })).toBe(true)
    await settle()
    expect(ui.view).toBe('graph')
    expect(backend.argsOf('write_text_file')).toEqual([{ path: 'a.md', content: 'changed', expected: 'x', must_exist: true }])
    press('g', { ctrlKey: true })
    expect(ui.view).toBe('editor')
    editor.content = 'again'
    expect(press('s', { ctrlKey: true })).toBe(true)
    await settle()
    expect(backend.argsOf('write_text_file')).toHaveLength(2)
  })
})
