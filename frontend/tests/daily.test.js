// @vitest-environment happy-dom
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend, settle } from './support/backend-fake.js'
import { noteFileName, sanitizeFileName } from '../notes/fileName.js'
import { dailyNoteLocation, formatDailyName, openDailyNote } from '../notes/daily.js'
import { useSettingsStore } from '../stores/settings.js'
import { useVaultStore } from '../stores/vault.js'
import { useEditorStore } from '../stores/editor.js'
import { useUiStore } from '../stores/ui.js'

const HERE = dirname(fileURLToPath(import.meta.url))
const FILE_NAMES = JSON.parse(readFileSync(join(HERE, '../../tests/fixtures/file_names.json'), 'utf8'))

describe('sanitizeFileName', () => {
  it.each(FILE_NAMES)('%j → %j (the backend rule)', (name, sanitized) => {
    expect(sanitizeFileName(name)).toBe(sanitized)
  })

  it.each([
    ['Plan', 'Plan.md'],
    ['Plan.MD', 'Plan.MD'],
    ['x.markdown', 'x.markdown.md'],
    ['a/b: c', 'a-b- c.md'],
    ['', '未命名.md'],
  ])('noteFileName(%j) is %j', (title, file) => {
    expect(noteFileName(title)).toBe(file)
  })
})

const march5 = new Date(2025, 2, 5, 9, 7, 4)

describe('formatDailyName', () => {
  it.each([
    ['YYYY-MM-DD', '2025-03-05'],
    ['YYYYMMDD-HHmm', '20250305-0907'],
    ['DD.MM.YYYY', '05.03.2025'],
    ['yyyy-MM-dd', 'yyyy-03-dd'],
    ['HH:mm:ss', '09:07:04'],
    ['YYYY YYYY', '2025 2025'],
    ['note', 'note'],
  ])('%j → %j', (pattern, name) => {
    expect(formatDailyName(pattern, march5)).toBe(name)
  })
})

describe('dailyNoteLocation', () => {
  it.each([
    [{ daily_dir: 'daily', daily_format: 'YYYY-MM-DD' }, 'daily', 'daily/2025-03-05.md'],
    [{ daily_dir: '/journal/', daily_format: 'YYYY-MM-DD' }, 'journal', 'journal/2025-03-05.md'],
    [{ daily_dir: '/', daily_format: 'YYYY-MM-DD' }, '', '2025-03-05.md'],
    [{ daily_dir: '///', daily_format: '' }, '', '2025-03-05.md'],
    [{ daily_dir: '', daily_format: '' }, 'daily', 'daily/2025-03-05.md'],
    [{ daily_dir: 'daily', daily_format: 'YYYY-MM-DD HH:mm' }, 'daily', 'daily/2025-03-05 09-07.md'],
    [{ daily_dir: 'daily', daily_format: 'YYYY/MM/DD' }, 'daily', 'daily/2025-03-05.md'],
    [{ daily_dir: 'daily', daily_format: ' DD. ' }, 'daily', 'daily/05.md'],
  ])('%j', (data, folder, path) => {
    const location = dailyNoteLocation(data, march5)
    expect(location.folder).toBe(folder)
    expect(location.path).toBe(path)
  })
})

describe('openDailyNote', () => {
  let backend
  let stores
  const open = (date = march5) => openDailyNote(date, stores, (text) => alerts.push(text))
  let alerts

  beforeEach(async () => {
    setActivePinia(createPinia())
    alerts = []
    backend = installBackend({ folders: ['/v'] })
    // create_note of the fake applies the backend's name rule and numbering.
    backend.commands.create_note = ({ folder, title, content }) => {
      const base = (folder ? folder + '/' : '') + noteFileName(title).replace(/\.md$/i, '')
      let path = base + '.md'
      for (let n = 2; path in backend.state.files; n++) path = `${base} ${n}.md`
      backend.state.files[path] = content ?? ''
      return path
    }
    stores = { settings: useSettingsStore(), editor: useEditorStore(), vault: useVaultStore(), ui: useUiStore() }
    await stores.vault.open('/v')
    backend.calls.length = 0
  })

  it('creates the note with its tag, opens it and shows the editor', async () => {
    stores.settings.data.daily_tag = '#diary'
    stores.ui.view = 'graph'
    await open()
    expect(backend.state.files['daily/2025-03-05.md']).toBe('---\ntags:\n  - diary\n---\n')
    expect(stores.editor.activePath).toBe('daily/2025-03-05.md')
    expect(stores.ui.view).toBe('editor')
  })

  it('opens an existing note and changes nothing in it', async () => {
    backend.state.files['daily/2025-03-05.md'] = 'mine'
    stores.ui.view = 'calendar'
    await open()
    expect(backend.names()).not.toContain('create_note')
    expect(backend.names()).not.toContain('write_text_file')
    expect(stores.editor.content).toBe('mine')
    expect(stores.ui.view).toBe('editor')
  })

  it('finds the note again when the pattern holds characters the name rule replaces', async () => {
    stores.settings.data.daily_format = 'YYYY-MM-DD HH:mm'
    await open()
    await open()
    const dailies = Object.keys(backend.state.files).filter((p) => p.startsWith('daily/'))
    expect(dailies).toEqual(['daily/2025-03-05 09-07.md'])
    expect(stores.editor.activePath).toBe('daily/2025-03-05 09-07.md')
  })

  it('creates one note for presses that come while one is under way', async () => {
    await Promise.all([open(), open(), open()])
    await open()
    expect(backend.names().filter((n) => n === 'create_note')).toEqual(['create_note'])
    expect(Object.keys(backend.state.files)).toEqual(['daily/2025-03-05.md'])
  })

  it('shows the error of an existing note that cannot be read and makes no twin', async () => {
    backend.state.files['daily/2025-03-05.md'] = 'x'
    backend.fail('read_text_file', '读取失败：Permission denied (os error 13)')
    await open()
    expect(alerts).toEqual(['读取失败：Permission denied (os error 13)'])
    expect(backend.names()).not.toContain('create_note')
  })

  it('fills the daily template with the note name, then adds the tag', async () => {
    backend.state.files['templates/Day.md'] = '# {{title}}\n'
    stores.settings.data.daily_template = 'Day'
    stores.settings.data.daily_tag = 'diary'
    stores.settings.data.daily_dir = '/'
    await open()
    expect(backend.state.files['2025-03-05.md']).toBe('---\ntags:\n  - diary\n---\n# 2025-03-05\n')
    expect(backend.argsOf('create_note')).toEqual([
      { folder: null, title: '2025-03-05', content: '---\ntags:\n  - diary\n---\n# 2025-03-05\n' },
    ])
  })

  it('creates an empty note when the template names none or cannot be read', async () => {
    stores.settings.data.daily_template = 'Nope'
    await open()
    expect(backend.state.files['daily/2025-03-05.md']).toBe('')
    backend.state.files['templates/Day.md'] = 'x'
    stores.settings.data.daily_template = 'Day'
    backend.fail('read_text_file', '读取失败：gone')
    await open(new Date(2025, 2, 6))
    await settle()
    expect(backend.state.files['daily/2025-03-06.md']).toBe('')
  })
})
