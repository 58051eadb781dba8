// The bridge to the backend: one method per backend command. Each method
// names its command, packs its parameters under fixed keys and hands back the
// shell's promise unchanged. No state, no caching, no retries, no catching.
import { invoke, listen } from './shell.js'

// Keys whose value is undefined are left out (the backend sees them as
// absent); null stays null.
// utf8: the UTF-8 bytes of long text arguments by key, already encoded (see shell.js invoke).
function call(cmd, args = {}, utf8 = undefined) {
  const packed = {}
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) packed[key] = value
  }
  return utf8 ? invoke(cmd, packed, utf8) : invoke(cmd, packed)
}

export const api = {
  listVaults: () => call('list_vaults'),
  openVault: (path) => call('open_vault', { path }),
  createVault: (path) => call('create_vault', { path }),
  closeVault: () => call('close_vault'),
  forgetVault: (path) => call('forget_vault', { path }),
  // With { unless_sha256 }: null while the file still holds the text of that digest (lower-case
  // hex SHA-256), else its text.
  readTextFile: (path, { unless_sha256 } = {}) => call('read_text_file', { path, unless_sha256 }),
  // The file is replaced only while it still holds the expected text, given as { expected } (the
  // text) or { expected_sha256 } (the lower-case hex SHA-256 of its UTF-8 bytes); {} writes always.
  // { must_exist: true } refuses a file (or folder) that is gone instead of making it again;
  // { free_name: true } writes a new file at path, or beside it under the first free name ("a 2.canvas", …)
  // when path is taken, never over an existing file, and resolves with the path written.
  // contentBytes: the UTF-8 bytes of content, when already encoded (a long note, off the page's thread).
  writeTextFile: (path, content, { expected, expected_sha256, must_exist, free_name } = {}, contentBytes = undefined) =>
    call(
      'write_text_file',
      {
        path,
        content,
        expected: expected ?? undefined,
        expected_sha256: expected_sha256 ?? undefined,
        must_exist: must_exist || undefined,
        free_name: free_name || undefined,
      },
      contentBytes ? { content: contentBytes } : undefined,
    ),
  pathExists: (path) => call('path_exists', { path }),
  listDir: (path) => call('list_dir', { path }),
  createNote: (folder, title, content = null) => call('create_note', { folder, title, content }),
  createFolder: (parent, name) => call('create_folder', { parent, name }),
  renamePath: (path, newName) => call('rename_path', { path, newName }),
  deletePath: (path) => call('delete_path', { path }),
  saveImage: (data, ext) => call('save_image', { data, ext }),
  writeExternal: (path, content) => call('write_external', { path, content }),
  searchFiles: (query) => call('search_files', { query }),
  searchContent: (query) => call('search_content', { query }),
  searchByTag: (tag) => call('search_by_tag', { tag }),
  rebuildIndex: () => call('rebuild_index'),
  getAllNotes: () => call('get_all_notes'),
  getTags: () => call('get_tags'),
  getBacklinks: (path) => call('get_backlinks', { path }),
  resolveLink: (target) => call('resolve_link', { target }),
  getSettings: () => call('get_settings'),
  saveSettings: (settings) => call('save_settings', { settings }),
  getConfigDirs: () => call('get_config_dirs'),
  getVaultRoot: () => call('get_vault_root'),
  snippetFiles: () => call('snippet_files'),
  readSnippetFile: (name) => call('read_snippet_file', { name }),
  createSnippetFile: (name) => call('create_snippet_file', { name }),
  deleteSnippetFile: (name) => call('delete_snippet_file', { name }),
  mcpTest: (config) => call('mcp_test', { config }),
  mcpSync: () => call('mcp_sync'),
  aiChat: (prompt, system = null) => call('ai_chat', { prompt, system }),
  importFiles: (paths, folder) => call('import_files', { paths, folder }),
  readExternalBinary: (path) => call('read_external_binary', { path }),
  listAllFilesWithMtime: () => call('list_all_files_with_mtime'),
  duplicateFile: (path) => call('duplicate_file', { path }),
  deleteFiles: (paths) => call('delete_files', { paths }),
  getPendingFile: () => call('get_pending_file'),
  openPathFromOs: (path) => call('open_path_from_os', { path }),
  openAsTemp: (path) => call('open_as_temp', { path }),
  registerContextMenu: () => call('register_context_menu'),
  unregisterContextMenu: () => call('unregister_context_menu'),
  openDefaultAppsSettings: () => call('open_default_apps_settings'),

  // The payload of "os-open-file" is the path a second launch handed over.
  onOsOpenFile: (callback) => listen('os-open-file', (event) => callback(event.payload)),
  // The payload of "vault-changed" is a VaultChange.
  onVaultChanged: (callback) => listen('vault-changed', (event) => callback(event.payload)),
}

// URL under which the page loads a vault file: the whole vault-relative path
// is one encoded segment, so "#", "?" and "/" never split it.
export function assetUrl(path) {
  return 'kvlasset://vault/' + encodeURIComponent(path)
}
