// A stand-in for the page-side shell interface (window.__KORVEL__) that answers
// the way the backend would: a small in-memory model of settings, the vault
// registry, an open vault's files and the snippets. It records every call and
// every subscription; a test can refuse a subscription or make a command fail.
import { createHash } from 'node:crypto'
import { defaultSettings } from '../../stores/settings.js'

export function installBackend(seed = {}) {
  const calls = []
  const listeners = []
  const failures = new Map()
  const refused = new Set()
  let nextId = 1

  const state = {
    settings: { ...defaultSettings(), ...(seed.settings ?? {}) },
    vaults: seed.vaults ?? [],
    folders: new Set(seed.folders ?? []),
    files: { ...(seed.files ?? {}) },
    snippets: { ...(seed.snippets ?? {}) },
    pending: seed.pending ?? null,
    root: '',
    tags: seed.tags ?? [],
  }

  const noteOf = (path) => ({ path, title: path.replace(/\.md$/, '').split('/').pop(), aliases: [], tags: [] })
  const notesOf = () =>
    Object.keys(state.files)
      .filter((p) => p.endsWith('.md'))
      .sort()
      .map(noteOf)
  const needVault = () => {
    if (!state.root) throw '尚未打开知识库'
  }
  const nameOf = (path) => path.split('/').filter(Boolean).pop() ?? path
  function openAt(root) {
    state.root = root
    const others = state.vaults.filter((v) => v.path !== root)
    state.vaults = [{ path: root, name: nameOf(root), last_opened: 'now' }, ...others]
    state.settings.last_vault = root
    return { root, notes: notesOf() }
  }

  const commands = {
    get_settings: () => structuredClone(state.settings),
    save_settings: ({ settings }) => {
      state.settings = structuredClone(settings)
      return null
    },
    get_config_dirs: () => ({ config_dir: '/cfg', snippets_dir: '/cfg/snippets' }),
    list_vaults: () => structuredClone(state.vaults),
    open_vault: ({ path }) => {
      if (!state.folders.has(path)) throw '无法访问文件夹：No such file or directory (os error 2)'
      return openAt(path)
    },
    create_vault: ({ path }) => {
      if (state.folders.has(path)) throw '目录已存在'
      state.folders.add(path)
      return openAt(path)
    },
    close_vault: () => {
      state.root = ''
      return null
    },
    forget_vault: ({ path }) => {
      state.vaults = state.vaults.filter((v) => v.path !== path)
      if (state.settings.last_vault === path) state.settings.last_vault = state.vaults[0]?.path ?? null
      return null
    },
    list_dir: ({ path }) => {
      needVault()
      const prefix = path ? path + '/' : ''
      return Object.keys(state.files)
        .filter((p) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/'))
        .sort()
        .map((p) => ({ name: p.slice(prefix.length), path: p, is_dir: false, kind: 'md' }))
    },
    read_text_file: ({ path, unless_sha256 }) => {
      needVault()
      if (!(path in state.files)) throw '读取失败：No such file or directory (os error 2)'
      if (unless_sha256 != null && createHash('sha256').update(state.files[path], 'utf8').digest('hex') === unless_sha256)
        return null
      return state.files[path]
    },
    // As the backend does: with expected (or its digest), a file that no longer holds it is not
    // written over; with must_exist, a file that is gone is not made again; with free_name, the
    // text goes to the first free name of "stem.ext", "stem 2.ext"…, never over an existing file.
    write_text_file: ({ path, content, expected, expected_sha256, must_exist, free_name }) => {
      needVault()
      if (free_name) {
        const slash = path.lastIndexOf('/') + 1
        const dot = path.lastIndexOf('.')
        const [stem, ext] = dot > slash ? [path.slice(0, dot), path.slice(dot)] : [path, '']
        let free = path
        for (let n = 2; free in state.files; n++) free = `${stem} ${n}${ext}`
        state.files[free] = content
        return free
      }
      if (must_exist && !(path in state.files)) throw '写入失败：文件已不在原处（被移动或删除）'
      const holds = (text) =>
        expected != null ? text === expected : createHash('sha256').update(text, 'utf8').digest('hex') === expected_sha256
      if ((expected != null || expected_sha256 != null) && path in state.files && !holds(state.files[path]))
        throw '写入失败：文件已被其他程序改动'
      state.files[path] = content
      return null
    },
    path_exists: ({ path }) => (path === '' ? state.root !== '' : path in state.files),
    // As the backend does: ".md" added, a free name found with " 2", " 3"…, never an existing file.
    create_note: ({ folder, title, content }) => {
      const stem = (folder ? folder + '/' : '') + title
      let path = stem + '.md'
      for (let n = 2; path in state.files; n++) path = `${stem} ${n}.md`
      state.files[path] = content ?? ''
      return path
    },
    get_tags: () => structuredClone(state.tags),
    get_backlinks: () => [],
    rebuild_index: () => notesOf(),
    snippet_files: () => Object.keys(state.snippets).sort(),
    read_snippet_file: ({ name }) => {
      if (!(name in state.snippets)) throw '读取失败：No such file or directory (os error 2)'
      return state.snippets[name]
    },
    get_pending_file: () => state.pending,
    open_path_from_os: ({ path }) => {
      const at = path.lastIndexOf('/')
      return { ...openAt(path.slice(0, at)), rel: path.slice(at + 1) }
    },
    open_as_temp: ({ path }) => {
      const name = path.slice(path.lastIndexOf('/') + 1)
      return { ...openAt('/cfg/temp'), rel: name }
    },
    mcp_sync: () => ({ uploaded: [], downloaded: [], skipped: [], errors: [], remote_files: 0, local_files: 0 }),
  }

  const shell = {
    invoke(cmd, args = {}) {
      const sent = JSON.parse(JSON.stringify(args))
      calls.push({ cmd, args: sent })
      return new Promise((resolve, reject) => {
        try {
          if (failures.has(cmd)) throw failures.get(cmd)
          const body = commands[cmd]
          if (!body) throw `Command ${cmd} not found`
          resolve(body(sent))
        } catch (error) {
          reject(error)
        }
      })
    },
    listen(event, handler) {
      calls.push({ cmd: 'plugin:event|listen', args: { event } })
      if (refused.has(event)) return Promise.reject(`plugin:event|listen not allowed`)
      const entry = { event, handler, id: nextId++ }
      listeners.push(entry)
      return Promise.resolve(async () => {
        listeners.splice(listeners.indexOf(entry), 1)
      })
    },
  }
  window.__KORVEL__ = shell

  return {
    state,
    calls,
    commands,
    // The command names called so far, in order (subscriptions as "listen:<event>").
    names: () => calls.map((c) => (c.cmd === 'plugin:event|listen' ? `listen:${c.args.event}` : c.cmd)),
    argsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    fail(cmd, text) {
      failures.set(cmd, text)
    },
    refuse(event) {
      refused.add(event)
    },
    emit(event, payload) {
      for (const entry of listeners.filter((l) => l.event === event))
        entry.handler({ event, id: entry.id, payload })
    },
    listening: (event) => listeners.some((l) => l.event === event),
  }
}

// Lets every pending promise callback run.
export async function settle() {
  for (let i = 0; i < 50; i++) await Promise.resolve()
}
