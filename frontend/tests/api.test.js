import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { api, assetUrl } from '../api.js'
import { COMMAND_KEYS, installFakeShell } from './fake-shell.js'

let shell
beforeEach(() => {
  shell = installFakeShell()
})
afterEach(() => shell.uninstall())

const settings = { theme: 'dark', language: 'zh' }
const config = { name: 's', command: 'node', args: [], env: {}, enabled: true, tool_map: null }

// [method, parameters, command, the exact argument object sent]
const CASES = [
  ['listVaults', [], 'list_vaults', {}],
  ['openVault', ['/v'], 'open_vault', { path: '/v' }],
  ['createVault', ['/v'], 'create_vault', { path: '/v' }],
  ['closeVault', [], 'close_vault', {}],
  ['forgetVault', ['/v'], 'forget_vault', { path: '/v' }],
  ['readTextFile', ['a.md'], 'read_text_file', { path: 'a.md' }],
  ['writeTextFile', ['a.md', 'x'], 'write_text_file', { path: 'a.md', content: 'x' }],
  ['pathExists', ['a.md'], 'path_exists', { path: 'a.md' }],
  ['listDir', ['d'], 'list_dir', { path: 'd' }],
  ['createNote', ['d', 't', 'c'], 'create_note', { folder: 'd', title: 't', content: 'c' }],
  ['createFolder', ['d', 'n'], 'create_folder', { parent: 'd', name: 'n' }],
  ['renamePath', ['a.md', 'b'], 'rename_path', { path: 'a.md', newName: 'b' }],
  ['deletePath', ['a.md'], 'delete_path', { path: 'a.md' }],
  ['saveImage', [[1, 2, 255], 'png'], 'save_image', { data: [1, 2, 255], ext: 'png' }],
  ['writeExternal', ['/o.html', 'h'], 'write_external', { path: '/o.html', content: 'h' }],
  ['searchFiles', ['q'], 'search_files', { query: 'q' }],
  ['searchContent', ['q'], 'search_content', { query: 'q' }],
  ['searchByTag', ['t'], 'search_by_tag', { tag: 't' }],
  ['rebuildIndex', [], 'rebuild_index', {}],
  ['getAllNotes', [], 'get_all_notes', {}],
  ['getTags', [], 'get_tags', {}],
  ['getBacklinks', ['a.md'], 'get_backlinks', { path: 'a.md' }],
  ['resolveLink', ['a'], 'resolve_link', { target: 'a' }],
  ['getSettings', [], 'get_settings', {}],
  ['saveSettings', [settings], 'save_settings', { settings }],
  ['getConfigDirs', [], 'get_config_dirs', {}],
  ['getVaultRoot', [], 'get_vault_root', {}],
  ['snippetFiles', [], 'snippet_files', {}],
  ['readSnippetFile', ['s.css'], 'read_snippet_file', { name: 's.css' }],
  ['createSnippetFile', ['s'], 'create_snippet_file', { name: 's' }],
  ['deleteSnippetFile', ['s.css'], 'delete_snippet_file', { name: 's.css' }],
  ['mcpTest', [config], 'mcp_test', { config }],
  ['mcpSync', [], 'mcp_sync', {}],
  ['aiChat', ['p', 's'], 'ai_chat', { prompt: 'p', system: 's' }],
  ['importFiles', [['/a.png'], 'd'], 'import_files', { paths: ['/a.png'], folder: 'd' }],
  ['readExternalBinary', ['/a.png'], 'read_external_binary', { path: '/a.png' }],
  ['listAllFilesWithMtime', [], 'list_all_files_with_mtime', {}],
  ['duplicateFile', ['a.md'], 'duplicate_file', { path: 'a.md' }],
  ['deleteFiles', [['a.md', 'b.md']], 'delete_files', { paths: ['a.md', 'b.md'] }],
  ['getPendingFile', [], 'get_pending_file', {}],
  ['openPathFromOs', ['/v/a.md'], 'open_path_from_os', { path: '/v/a.md' }],
  ['openAsTemp', ['/v/a.md'], 'open_as_temp', { path: '/v/a.md' }],
  ['registerContextMenu', [], 'register_context_menu', {}],
  ['unregisterContextMenu', [], 'unregister_context_menu', {}],
  ['openDefaultAppsSettings', [], 'open_default_apps_settings', {}],
]

describe('api', () => {
  it('offers one method per backend command, in the table order, then the subscriptions', () => {
    expect(CASES).toHaveLength(45)
    expect(Object.keys(api)).toEqual([...CASES.map((c) => c[0]), 'onOsOpenFile', 'onVaultChanged'])
    expect(CASES.map((c) => c[2]).sort()).toEqual(Object.keys(COMMAND_KEYS).sort())
  })

  it.each(CASES)('%s sends %#: its command with exactly its keys', async (method, params, cmd, args) => {
    await api[method](...params)
    expect(shell.calls).toHaveLength(1)
    expect(shell.calls[0].cmd).toBe(cmd)
    expect(shell.calls[0].raw).toStrictEqual(args)
    expect(Object.keys(shell.calls[0].raw)).toEqual(Object.keys(args))
  })

  it('hands back the backend result unchanged', async () => {
    const notes = [{ path: 'a.md', title: 'a' }]
    shell.on('open_vault', (args) => ({ root: args.path, notes }))
    await expect(api.openVault('/v')).resolves.toStrictEqual({ root: '/v', notes })
    shell.on('path_exists', () => false)
    await expect(api.pathExists('x')).resolves.toBe(false)
    shell.on('write_text_file', ({ free_name }) => (free_name ? 'a 2.canvas' : null))
    await expect(api.writeTextFile('a.canvas', '{}', { free_name: true })).resolves.toBe('a 2.canvas')
    expect(shell.calls.at(-1).args).toEqual({ path: 'a.canvas', content: '{}', free_name: true })
  })

  it('rejects with the backend error text unchanged', async () => {
    shell.on('read_text_file', () => {
      throw '尚未打开知识库'
    })
    const error = await api.readTextFile('a.md').catch((e) => e)
    expect(error).toBe('尚未打开知识库')
    expect(String(error)).toBe('尚未打开知识库')
  })

  it.each([
    [{ expected: 'o' }, { path: 'a.md', content: 'x', expected: 'o' }],
    [{ expected_sha256: 'ab' }, { path: 'a.md', content: 'x', expected_sha256: 'ab' }],
    [{ expected: null }, { path: 'a.md', content: 'x' }],
  ])('a write names the expected content as %j', async (expected, sent) => {
    await api.writeTextFile('a.md', 'x', expected)
    expect(shell.calls.at(-1).raw).toStrictEqual(sent)
  })

  it('sends null as null and leaves undefined out', async () => {
    await api.listDir(null)
    expect(shell.calls[0].raw).toStrictEqual({ path: null })
    await api.listDir()
    expect(shell.calls[1].raw).toStrictEqual({})
    expect('path' in shell.calls[1].raw).toBe(false)
    await api.searchFiles(undefined).catch(() => {})
    expect(shell.calls[2].raw).toStrictEqual({})
  })

  it('sends content and system as null when the caller gives none', async () => {
    await api.createNote('', 'Title')
    expect(shell.calls[0].raw).toStrictEqual({ folder: '', title: 'Title', content: null })
    await api.aiChat('hello')
    expect(shell.calls[1].raw).toStrictEqual({ prompt: 'hello', system: null })
  })

  it('lets a missing key reach the backend, which answers the argument error', async () => {
    const error = await api.renamePath('a.md').catch((e) => e)
    expect(error).toBe(
      'invalid args `newName` for command `rename_path`: command rename_path missing required key newName',
    )
  })

  it('subscriptions pass only the payload and resolve with an unsubscribe function', async () => {
    const opened = []
    const changes = []
    const stopOpen = await api.onOsOpenFile((p) => opened.push(p))
    const stopChange = await api.onVaultChanged((p) => changes.push(p))
    expect(typeof stopOpen).toBe('function')
    expect(typeof stopChange).toBe('function')
    const change = { updated: [], removed: ['b.md'], canvas_changed: [], graph_changed: [] }
    shell.emit('os-open-file', '/home/u/n.md')
    shell.emit('vault-changed', change)
    shell.emit('mcp-sync-done', {})
    expect(opened).toEqual(['/home/u/n.md'])
    expect(changes).toEqual([change])
    await stopOpen()
    expect(shell.listenerCount('os-open-file')).toBe(0)
  })

  it('keeps no state: two calls make two shell calls', async () => {
    await api.getSettings()
    await api.getSettings()
    expect(shell.calls.map((c) => c.cmd)).toEqual(['get_settings', 'get_settings'])
  })
})

describe('assetUrl', () => {
  it.each([
    ['assets/a#1.png', 'kvlasset://vault/assets%2Fa%231.png'],
    ['my pic.png', 'kvlasset://vault/my%20pic.png'],
    ['a?b.png', 'kvlasset://vault/a%3Fb.png'],
    ['图片/猫.png', 'kvlasset://vault/%E5%9B%BE%E7%89%87%2F%E7%8C%AB.png'],
    ["x-_.!~*'().png", "kvlasset://vault/x-_.!~*'().png"],
    ['100%.png', 'kvlasset://vault/100%25.png'],
  ])('%s -> %s', (path, url) => {
    expect(assetUrl(path)).toBe(url)
  })
})
