// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { isProxy } from 'vue'
import { installBackend, settle } from './support/backend-fake.js'
import { defaultSettings, useSettingsStore } from '../stores/settings.js'
import { ancestorFolders, useVaultStore } from '../stores/vault.js'
import { notesAfterChange, useNotesIndexStore } from '../stores/notesIndex.js'
import { useUiStore } from '../stores/ui.js'
import { useSyncStore } from '../stores/sync.js'
import { countWords, useEditorStore } from '../stores/editor.js'
import { applyLanguage } from '../i18n/index.js'

const note = (path, extra = {}) => ({ path, title: path, aliases: [], tags: [], ...extra })

let backend
beforeEach(() => {
  setActivePinia(createPinia())
  document.documentElement.removeAttribute('data-theme')
  document.documentElement.removeAttribute('style')
})

describe('settings store', () => {
  it('init overlays the stored record on the defaults and applies it once', async () => {
    backend = installBackend({ settings: { theme: 'light', language: 'en', font_scale: 'xl' } })
    const settings = useSettingsStore()
    await settings.init()
    await settings.init()
    expect(backend.names()).toEqual(['get_settings', 'get_config_dirs'])
    expect(settings.loaded).toBe(true)
    expect(settings.configDir).toBe('/cfg')
    expect(settings.snippetsDir).toBe('/cfg/snippets')
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    expect(document.documentElement.getAttribute('data-lang')).toBe('en')
    expect(document.documentElement.style.getPropertyValue('--font-scale')).toBe('1.2')
  })

  it('init asks for the settings and the folders at once, not one after the other', async () => {
    backend = installBackend()
    const settings = useSettingsStore()
    const started = settings.init()
    expect(backend.names()).toEqual(['get_settings', 'get_config_dirs'])
    await started
    expect(settings.configDir).toBe('/cfg')
  })

  it('falls back to the defaults and tolerates unknown values', async () => {
    backend = installBackend()
    backend.fail('get_settings', '读取失败：x')
    backend.fail('get_config_dirs', 'boom')
    const settings = useSettingsStore()
    await settings.init()
    expect(settings.data).toEqual(defaultSettings())
    expect(settings.configDir).toBe('')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(document.documentElement.getAttribute('data-lang')).toBe('zh')
    expect(document.documentElement.style.getPropertyValue('--font-scale')).toBe('0.925')
  })

  it.each([
    [{ theme: 'sepia', language: 'fr', font_scale: 'huge' }, 'dark', 'zh', '0.925'],
    [{ font_scale: 'xs' }, 'dark', 'zh', '0.85'],
    [{ font_scale: 'md' }, 'dark', 'zh', '1'],
    [{ font_scale: 'lg', theme: 'light' }, 'light', 'zh', '1.1'],
  ])('applies %o as theme %s, language %s, scale %s', async (stored, theme, lang, scale) => {
    backend = installBackend({ settings: stored })
    await useSettingsStore().init()
    const root = document.documentElement
    expect([root.getAttribute('data-theme'), root.getAttribute('data-lang')]).toEqual([theme, lang])
    expect(root.style.getPropertyValue('--font-scale')).toBe(scale)
  })

  it('setters change the page at once and save the whole record', async () => {
    backend = installBackend()
    const settings = useSettingsStore()
    await settings.init()
    settings.toggleTheme()
    settings.setLanguage('en')
    settings.setFontScale('lg')
    await settle()
    const root = document.documentElement
    expect(root.getAttribute('data-theme')).toBe('light')
    expect(root.getAttribute('data-lang')).toBe('en')
    expect(root.style.getPropertyValue('--font-scale')).toBe('1.1')
    const saved = backend.argsOf('save_settings').map((a) => a.settings)
    expect(saved).toHaveLength(3)
    expect(Object.keys(saved[2])).toEqual(Object.keys(defaultSettings()))
    expect(saved[2]).toMatchObject({ theme: 'light', language: 'en', font_scale: 'lg' })
  })

  it('keeps last_vault in step with the vault the backend opened', async () => {
    backend = installBackend({
      settings: { last_vault: '/v/old' },
      folders: ['/v/old', '/v/new'],
    })
    const settings = useSettingsStore()
    await settings.init()
    await useVaultStore().open('/v/new')
    settings.setTheme('light')
    await settle()
    expect(backend.state.settings.last_vault).toBe('/v/new')
    expect(backend.state.settings.theme).toBe('light')
  })

  it('a save sent while a vault is opening does not undo its last_vault', async () => {
    backend = installBackend({ folders: ['/v/new'] })
    const settings = useSettingsStore()
    await settings.init()
    const opening = useVaultStore().open('/v/new')
    const saving = settings.persist()
    await Promise.all([opening, saving])
    expect(backend.state.settings.last_vault).toBe('/v/new')
    expect(backend.argsOf('save_settings').at(-1).settings.last_vault).toBe('/v/new')
  })

  it('follows the backend when the last vault is forgotten', async () => {
    backend = installBackend({
      settings: { last_vault: '/v/a' },
      vaults: [
        { path: '/v/a', name: 'a', last_opened: '3' },
        { path: '/v/b', name: 'b', last_opened: '2' },
      ],
    })
    const settings = useSettingsStore()
    await settings.init()
    const vault = useVaultStore()
    await vault.forget('/v/a')
    expect(settings.data.last_vault).toBe('/v/b')
    await vault.forget('/v/x')
    expect(settings.data.last_vault).toBe('/v/b')
    await vault.forget('/v/b')
    expect(settings.data.last_vault).toBe(null)
    await settings.persist()
    expect(backend.state.settings.last_vault).toBe(null)
  })
})

describe('vault store', () => {
  it('open calls open_vault, lists the root, then the vaults', async () => {
    backend = installBackend({ folders: ['/v/n'], files: { 'b.md': '', 'a.md': '' } })
    const vault = useVaultStore()
    vault.dirCache = { old: [] }
    vault.expanded = { old: true }
    await vault.open('/v/n')
    await settle()
    expect(backend.names()).toEqual(['open_vault', 'get_tags', 'list_dir', 'list_vaults'])
    expect(backend.argsOf('open_vault')).toEqual([{ path: '/v/n' }])
    expect(backend.argsOf('list_dir')).toEqual([{ path: null }])
    expect(vault.opened).toBe(true)
    expect(vault.root).toBe('/v/n')
    expect(Object.keys(vault.dirCache)).toEqual([''])
    expect(vault.expanded).toEqual({})
    expect(useNotesIndexStore().notes.map((n) => n.path)).toEqual(['a.md', 'b.md'])
    expect(vault.vaultList.map((v) => v.path)).toEqual(['/v/n'])
  })

  it('a refused open changes nothing', async () => {
    backend = installBackend()
    const vault = useVaultStore()
    await expect(vault.open('/nope')).rejects.toBe('无法访问文件夹：No such file or directory (os error 2)')
    expect(vault.opened).toBe(false)
    expect(backend.names()).toEqual(['open_vault'])
  })

  it('create goes through create_vault', async () => {
    backend = installBackend()
    const vault = useVaultStore()
    await vault.create('/v/new')
    expect(backend.argsOf('create_vault')).toEqual([{ path: '/v/new' }])
    expect(vault.root).toBe('/v/new')
    await expect(vault.create('/v/new')).rejects.toBe('目录已存在')
  })

  it('applyOpened does not wait for the listing', async () => {
    backend = installBackend({ files: { 'x.md': '' } })
    backend.state.root = '/t'
    const vault = useVaultStore()
    vault.applyOpened('/t', [note('x.md')])
    expect(vault.opened).toBe(true)
    expect(vault.dirCache).toEqual({})
    await settle()
    expect(vault.dirCache['']).toHaveLength(1)
    expect(useSettingsStore().data.last_vault).toBe('/t')
  })

  it('close resets the editor and ui but keeps the panels and the notes', async () => {
    backend = installBackend({ folders: ['/v'], files: { 'a.md': 'x' } })
    const vault = useVaultStore()
    const ui = useUiStore()
    const editor = useEditorStore()
    await vault.open('/v')
    await editor.openNote('a.md')
    Object.assign(ui, { view: 'graph', leftVisible: false, rightVisible: false, searchOpen: true, canvasPath: 'c' })
    await vault.close()
    expect(vault.opened).toBe(false)
    expect(vault.root).toBe('')
    expect(vault.dirCache).toEqual({})
    expect(editor.activePath).toBe('')
    expect(ui.view).toBe('editor')
    expect([ui.leftVisible, ui.rightVisible, ui.searchOpen, ui.canvasPath]).toEqual([false, false, false, ''])
    expect(useNotesIndexStore().notes).toHaveLength(1)
  })

  it('a failed close changes nothing', async () => {
    backend = installBackend({ folders: ['/v'] })
    const vault = useVaultStore()
    await vault.open('/v')
    backend.fail('close_vault', 'poisoned lock: another task failed inside')
    await expect(vault.close()).rejects.toBe('poisoned lock: another task failed inside')
    expect(vault.opened).toBe(true)
  })

  it('loadDir caches, refreshDir asks again', async () => {
    backend = installBackend({ folders: ['/v'] })
    const vault = useVaultStore()
    await vault.open('/v')
    const before = backend.argsOf('list_dir').length
    expect(await vault.loadDir('')).toEqual([])
    expect(backend.argsOf('list_dir').length).toBe(before)
    const cache = vault.dirCache
    await vault.refreshDir('')
    expect(backend.argsOf('list_dir').length).toBe(before + 1)
    expect(vault.dirCache).not.toBe(cache)
  })

  it('refreshParents refreshes loaded ancestors, nearest first', async () => {
    backend = installBackend({ folders: ['/v'] })
    const vault = useVaultStore()
    await vault.open('/v')
    await vault.loadDir('a')
    backend.calls.length = 0
    await vault.refreshParents('a/b/c.md')
    expect(backend.argsOf('list_dir')).toEqual([{ path: 'a' }, { path: null }])
    expect(ancestorFolders('x.md')).toEqual([''])
    expect(ancestorFolders('a/b/c.md')).toEqual(['a/b', 'a', ''])
  })

  it('toggleExpand flips and loads an opened folder', async () => {
    backend = installBackend({ folders: ['/v'] })
    const vault = useVaultStore()
    await vault.open('/v')
    vault.toggleExpand('d')
    await settle()
    expect(vault.expanded).toEqual({ d: true })
    expect(vault.dirCache.d).toEqual([])
    vault.toggleExpand('d')
    expect(vault.expanded).toEqual({ d: false })
  })

  it('newNote sends the empty text as content and opens the note', async () => {
    backend = installBackend({ folders: ['/v'] })
    const vault = useVaultStore()
    await vault.open('/v')
    const path = await vault.newNote('f', 'T')
    expect(path).toBe('f/T.md')
    expect(backend.argsOf('create_note')).toEqual([{ folder: 'f', title: 'T', content: '' }])
    expect(useEditorStore().activePath).toBe('f/T.md')
    expect(useUiStore().view).toBe('editor')
  })

  it('newCanvas has the backend make it under a free name and shows the canvas', async () => {
    backend = installBackend({
      folders: ['/v'],
      files: { 'x/新画布.canvas': '', 'x/新画布 2.canvas': '' },
    })
    const vault = useVaultStore()
    await vault.open('/v')
    await vault.loadDir('x')
    backend.calls.length = 0
    const path = await vault.newCanvas('x', '新画布')
    expect(path).toBe('x/新画布 3.canvas')
    expect(backend.names()).not.toContain('path_exists')
    expect(backend.argsOf('write_text_file')).toEqual([{ path: 'x/新画布.canvas', content: '{"nodes":[],"edges":[]}', free_name: true }])
    expect(backend.state.files[path]).toBe('{"nodes":[],"edges":[]}')
    expect([backend.state.files['x/新画布.canvas'], backend.state.files['x/新画布 2.canvas']]).toEqual(['', ''])
    expect(backend.argsOf('list_dir')).toEqual([{ path: 'x' }, { path: null }])
    expect([useUiStore().canvasPath, useUiStore().view]).toEqual([path, 'canvas'])
  })
})

describe('notesIndex store', () => {
  it('merges a vault change: replaces, adds, removes and re-sorts', async () => {
    backend = installBackend({ tags: [{ tag: 't', count: 1 }] })
    const index = useNotesIndexStore()
    index.setNotes([note('B.md'), note('c.md'), note('d.md', { title: 'old' })])
    await settle()
    backend.calls.length = 0
    index.applyVaultChanged({
      updated: [note('a.md'), note('d.md', { title: 'new' }), note('e.md')],
      removed: ['c.md', 'e.md'],
      canvas_changed: [],
      graph_changed: [],
    })
    expect(index.notes.map((n) => n.path)).toEqual(['a.md', 'B.md', 'd.md'])
    expect(index.byPath.get('d.md').title).toBe('new')
    await settle()
    expect(backend.names()).toEqual(['get_tags'])
    expect(index.tags).toEqual([{ tag: 't', count: 1 }])
  })

  it('an empty change still re-sorts and asks for the tags', async () => {
    backend = installBackend()
    const index = useNotesIndexStore()
    index.notes = [note('b.md'), note('A.md')]
    index.applyVaultChanged({ updated: [], removed: [], canvas_changed: [], graph_changed: [] })
    expect(index.notes.map((n) => n.path)).toEqual(['A.md', 'b.md'])
    await settle()
    expect(backend.names()).toEqual(['get_tags'])
  })

  it('link suggestions list titles then aliases; failed tags empty the list', async () => {
    backend = installBackend()
    backend.fail('get_tags', '尚未打开知识库')
    const index = useNotesIndexStore()
    index.tags = [{ tag: 'x', count: 2 }]
    index.setNotes([note('a.md', { title: 'A', aliases: ['α', 'alpha'] }), note('b.md', { title: 'B' })])
    await settle()
    expect(index.tags).toEqual([])
    expect(index.linkSuggestions).toEqual([
      { label: 'A', path: 'a.md' },
      { label: 'α', path: 'a.md' },
      { label: 'alpha', path: 'a.md' },
      { label: 'B', path: 'b.md' },
    ])
  })

  it('holds note lists raw, and its getters follow each new list', async () => {
    backend = installBackend({ files: { 'r.md': '' } })
    backend.state.root = '/v'
    const index = useNotesIndexStore()
    const seen = () => [isProxy(index.notes), isProxy(index.notes[0]), isProxy(index.notes[0].aliases)]
    index.setNotes([note('a.md', { aliases: ['x'] })])
    expect(seen()).toEqual([false, false, false])
    expect(index.byPath.has('a.md')).toBe(true)
    index.applyVaultChanged({ updated: [note('b.md', { aliases: ['y'] })], removed: ['a.md'] })
    expect(seen()).toEqual([false, false, false])
    expect([...index.byPath.keys()]).toEqual(['b.md'])
    expect(index.linkSuggestions.map((s) => s.label)).toEqual(['b.md', 'y'])
    await index.rebuild()
    expect(isProxy(index.notes)).toBe(false)
    expect([...index.byPath.keys()]).toEqual(['r.md'])
  })

  // Each case starts from a list the store has sorted (through an empty change) of B, c and d.
  it.each([
    ['a save of a known note', [note('c.md', { title: 'new' })], [], ['B.md', 'c.md', 'd.md'], false],
    ['saves of two known notes', [note('d.md'), note('B.md', { title: 'new' })], [], ['B.md', 'c.md', 'd.md'], false],
    ['a new note', [note('a.md')], [], ['a.md', 'B.md', 'c.md', 'd.md'], true],
    ['a save and a new note', [note('c.md'), note('e.md')], [], ['B.md', 'c.md', 'd.md', 'e.md'], true],
    ['a removal', [], ['c.md'], ['B.md', 'd.md'], true],
  ])('%s leaves the list sorted, and sorts it again only when paths come or go', (_, updated, removed, paths, sorts) => {
    const before = notesAfterChange([note('d.md'), note('c.md'), note('B.md')])
    const compare = vi.spyOn(String.prototype, 'localeCompare')
    try {
      const after = notesAfterChange(before, updated, removed)
      expect(after.map((n) => n.path)).toEqual(paths)
      for (const n of updated) expect(after.find((known) => known.path === n.path)).toBe(n)
      expect(compare.mock.calls.length > 0).toBe(sorts)
      expect(before.map((n) => n.path)).toEqual(['B.md', 'c.md', 'd.md'])
    } finally {
      compare.mockRestore()
    }
  })

  it('a list it did not sort itself is sorted at its first change, even one of known notes only', () => {
    const after = notesAfterChange([note('d.md'), note('B.md')], [note('d.md', { title: 'new' })])
    expect(after.map((n) => [n.path, n.title])).toEqual([['B.md', 'B.md'], ['d.md', 'new']])
  })

  it('rebuild keeps the notes when it fails', async () => {
    backend = installBackend()
    const index = useNotesIndexStore()
    index.notes = [note('a.md')]
    backend.fail('rebuild_index', '尚未打开知识库')
    await expect(index.rebuild()).rejects.toBe('尚未打开知识库')
    expect(index.notes).toHaveLength(1)
  })
})

describe('ui store', () => {
  it('opens the search and the new-note dialog', () => {
    const ui = useUiStore()
    ui.openSearch('content')
    ui.openNewNote()
    expect([ui.searchOpen, ui.searchMode, ui.newNoteOpen, ui.newNoteFolder]).toEqual([true, 'content', true, null])
    ui.openNewNote('d')
    expect(ui.newNoteFolder).toBe('d')
    ui.reset()
    expect([ui.searchOpen, ui.newNoteOpen, ui.searchMode, ui.newNoteFolder]).toEqual([false, false, 'content', 'd'])
  })

  it('shows a tag in the tag panel, chosen before the panel is there; closing the vault forgets it', () => {
    const ui = useUiStore()
    ui.leftVisible = false
    ui.showTag('work')
    expect([ui.leftVisible, ui.leftTab, ui.selectedTag]).toEqual([true, 'tags', 'work'])
    ui.reset()
    expect(ui.selectedTag).toBe('')
  })
})

describe('sync store', () => {
  it('subscribes to the three events in order and follows them', async () => {
    backend = installBackend()
    applyLanguage('en')
    const sync = useSyncStore()
    await sync.init()
    expect(backend.names()).toEqual(['listen:mcp-sync-progress', 'listen:mcp-sync-done', 'listen:mcp-sync-error'])
    backend.emit('mcp-sync-progress', { message: '上传 a.md（新增）', done: 3, total: 10 })
    expect([sync.running, sync.message, sync.done, sync.total]).toEqual([true, '上传 a.md（新增）', 3, 10])
    const errors = ['1：x', '2：x', '3：x', '4：x', '5：x', '6：x', '7：x']
    backend.emit('mcp-sync-done', {
      uploaded: ['a'],
      downloaded: ['b', 'c'],
      skipped: [],
      errors,
      remote_files: 9,
      local_files: 10,
    })
    expect(sync.running).toBe(false)
    expect(sync.lastError).toBe('1：x\n2：x\n3：x\n4：x\n5：x')
    expect(sync.lastReport).toBe('Done: up 1 · down 2 · failed 7 (local 10 / remote 9)')
    backend.emit('mcp-sync-error', '连接失败：x')
    expect([sync.running, sync.lastError, sync.lastReport]).toEqual([false, '连接失败：x', 'Sync failed'])
    applyLanguage('zh')
  })

  it('syncNow makes one call at a time and turns a rejection into the outcome', async () => {
    backend = installBackend()
    const sync = useSyncStore()
    sync.running = true
    await sync.syncNow()
    expect(backend.names()).toEqual([])
    sync.running = false
    backend.fail('mcp_sync', '尚未打开知识库')
    const pass = sync.syncNow()
    expect(sync.running).toBe(true)
    sync.syncNow()
    await pass
    expect(backend.names()).toEqual(['mcp_sync'])
    expect([sync.running, sync.lastError]).toEqual([false, '尚未打开知识库'])
    expect(sync.lastStartedAt).toBeGreaterThan(0)
  })
})

describe('editor store', () => {
  it.each([
    ['', 0],
    ['你好 world', 3],
    ['# Title\n\n- [x] done *now*', 4],
    ['---', 0],
  ])('counts %j as %i', (text, n) => expect(countWords(text)).toBe(n))

  it('saves only a dirty note and cycles the modes', async () => {
    backend = installBackend({ files: { 'a.md': 'x' } })
    backend.state.root = '/v'
    const editor = useEditorStore()
    await editor.save()
    await editor.openNote('a.md')
    await editor.save()
    editor.content = 'y'
    await editor.save()
    expect(backend.argsOf('write_text_file')).toEqual([{ path: 'a.md', content: 'y', expected: 'x', must_exist: true }])
    expect(editor.isDirty).toBe(false)
    const modes = [editor.mode]
    for (let i = 0; i < 3; i++) modes.push((editor.cycleMode(), editor.mode))
    expect(modes).toEqual(['split', 'preview', 'source', 'split'])
  })
})
