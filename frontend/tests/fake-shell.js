// A stand-in for the page-side shell interface (window.__KORVEL__): it records
// every call and answers the way the backend's command table does — unknown
// commands and missing keys get the table's own error texts, everything else
// is answered by the handler a test registers (or null).

// Each backend command's keys, in the order the command table pulls them,
// with their kinds: text, opt (optional text), list (of text), bytes, record.
export const COMMAND_KEYS = {
  list_vaults: [],
  open_vault: [['path', 'text']],
  create_vault: [['path', 'text']],
  close_vault: [],
  forget_vault: [['path', 'text']],
  read_text_file: [['path', 'text'], ['unless_sha256', 'opt']],
  write_text_file: [['path', 'text'], ['content', 'text'], ['expected', 'opt'], ['expected_sha256', 'opt']],
  path_exists: [['path', 'text']],
  list_dir: [['path', 'opt']],
  create_note: [['folder', 'opt'], ['title', 'text'], ['content', 'opt']],
  create_folder: [['parent', 'opt'], ['name', 'text']],
  rename_path: [['path', 'text'], ['newName', 'text']],
  delete_path: [['path', 'text']],
  save_image: [['data', 'bytes'], ['ext', 'text']],
  write_external: [['path', 'text'], ['content', 'text']],
  search_files: [['query', 'text']],
  search_content: [['query', 'text']],
  search_by_tag: [['tag', 'text']],
  rebuild_index: [],
  get_all_notes: [],
  get_tags: [],
  get_backlinks: [['path', 'text']],
  resolve_link: [['target', 'text']],
  get_settings: [],
  save_settings: [['settings', 'record']],
  get_config_dirs: [],
  get_vault_root: [],
  snippet_files: [],
  read_snippet_file: [['name', 'text']],
  create_snippet_file: [['name', 'text']],
  delete_snippet_file: [['name', 'text']],
  mcp_test: [['config', 'record']],
  mcp_sync: [],
  ai_chat: [['prompt', 'text'], ['system', 'opt']],
  import_files: [['folder', 'opt'], ['paths', 'list']],
  read_external_binary: [['path', 'text']],
  list_all_files_with_mtime: [],
  duplicate_file: [['path', 'text']],
  delete_files: [['paths', 'list']],
  get_pending_file: [],
  open_path_from_os: [['path', 'text']],
  open_as_temp: [['path', 'text']],
  register_context_menu: [],
  unregister_context_menu: [],
  open_default_apps_settings: [],
}

function describe(value) {
  if (value === null) return 'null'
  if (Array.isArray(value)) return 'sequence'
  if (typeof value === 'string') return `string ${JSON.stringify(value)}`
  if (typeof value === 'boolean') return `boolean \`${value}\``
  if (typeof value === 'number')
    return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``
  return 'map'
}

// The table's argument error for one key, or null when the value passes.
function argumentError(cmd, key, kind, args) {
  const bad = (detail) => `invalid args \`${key}\` for command \`${cmd}\`: ${detail}`
  const wrongType = (value, expected) => bad(`invalid type: ${describe(value)}, expected ${expected}`)
  if (!(key in args)) return kind === 'opt' ? null : bad(`command ${cmd} missing required key ${key}`)
  const value = args[key]
  if (kind === 'text' || kind === 'opt') {
    if (kind === 'opt' && value === null) return null
    return typeof value === 'string' ? null : wrongType(value, 'a string')
  }
  if (kind === 'list' || kind === 'bytes') {
    if (!Array.isArray(value)) return wrongType(value, 'a sequence')
    const item = kind === 'list' ? 'a string' : 'u8'
    const fits = (v) =>
      kind === 'list' ? typeof v === 'string' : Number.isInteger(v) && v >= 0 && v <= 255
    const first = value.find((v) => !fits(v))
    return first === undefined ? null : wrongType(first, item)
  }
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? null
    : wrongType(value, 'struct')
}

const PLUGIN_COMMANDS = new Set([
  'plugin:window|minimize',
  'plugin:window|toggle_maximize',
  'plugin:window|close',
  'plugin:dialog|open',
  'plugin:dialog|save',
  'plugin:app|version',
])

export function installFakeShell() {
  const calls = []
  const handlers = new Map()
  const listeners = []
  let nextId = 1

  function answer(cmd, args) {
    if (handlers.has(cmd)) return handlers.get(cmd)(args)
    if (cmd === 'plugin:app|version') return '0.2.0'
    if (PLUGIN_COMMANDS.has(cmd)) return null
    const keys = COMMAND_KEYS[cmd]
    if (!keys) throw `Command ${cmd} not found`
    for (const [key, kind] of keys) {
      const error = argumentError(cmd, key, kind, args)
      if (error) throw error
    }
    return null
  }

  const shell = {
    invoke(cmd, args = {}) {
      // The real shell serialises the arguments: keep what the backend would see.
      const sent = JSON.parse(JSON.stringify(args))
      calls.push({ cmd, args: sent, raw: args })
      return new Promise((resolve, reject) => {
        try {
          resolve(answer(cmd, sent))
        } catch (error) {
          reject(error)
        }
      })
    },
    listen(event, handler) {
      const entry = { event, handler, id: nextId++ }
      listeners.push(entry)
      calls.push({ cmd: 'plugin:event|listen', args: { event, target: { kind: 'Any' } } })
      return Promise.resolve(async () => {
        const at = listeners.indexOf(entry)
        if (at >= 0) listeners.splice(at, 1)
      })
    },
  }

  globalThis.window = { ...(globalThis.window ?? {}), __KORVEL__: shell }

  return {
    calls,
    // Registers a backend answer: handler(args) returns the result or throws the error text.
    on(cmd, handler) {
      handlers.set(cmd, handler)
    },
    // Delivers an event the way the shell does: {event, id, payload}.
    emit(event, payload) {
      for (const entry of listeners.filter((l) => l.event === event))
        entry.handler({ event, id: entry.id, payload })
    },
    listenerCount(event) {
      return listeners.filter((l) => l.event === event).length
    },
    uninstall() {
      delete globalThis.window.__KORVEL__
    },
  }
}
