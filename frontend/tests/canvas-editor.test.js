// @vitest-environment happy-dom
// The canvas editor's loading and saving against the fake backend: what
// reaches which file, when, and what happens when reading or writing fails.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend, settle } from './support/backend-fake.js'
import CanvasEditor from '../views/canvas/CanvasEditor.vue'
import { useUiStore } from '../stores/ui.js'
import { useNotesIndexStore } from '../stores/notesIndex.js'
import { useVaultStore } from '../stores/vault.js'
import { applyLanguage } from '../i18n/index.js'

let backend
let pinia
let app
let host

const card = (id, type, more = {}) => ({ id, type, x: 0, y: 0, width: 160, height: 100, ...more })

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  pinia = createPinia()
  setActivePinia(pinia)
  applyLanguage('en')
  window.alert = vi.fn()
})

afterEach(() => {
  app?.unmount()
  app = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

async function open(files, path, notes = [], prepare = () => {}) {
  backend = installBackend({ folders: ['/v'], files })
  prepare(backend)
  await useVaultStore().open('/v')
  useNotesIndexStore().notes = notes
  const ui = useUiStore()
  ui.canvasPath = path
  ui.view = 'canvas'
  host = document.createElement('div')
  document.body.appendChild(host)
  app = createApp({ render: () => h(CanvasEditor) })
  app.use(pinia)
  app.mount(host)
  await flushAll()
}

async function flushAll() {
  await settle()
  await nextTick()
  await settle()
}

async function wait(ms) {
  await vi.advanceTimersByTimeAsync(ms)
  await flushAll()
}

const writes = (path) => backend.argsOf('write_text_file').filter((a) => a.path === path)
const addButton = (kind) => host.querySelector(`[data-add="${kind}"]`)
const changed = (path) => window.dispatchEvent(new CustomEvent('kvl-canvas-changed', { detail: path }))

describe('an unreadable canvas', () => {
  it.each([
    ['text that is no JSON', '{"nodes": ['],
    ['nodes that are not a list', '{"nodes": {}, "edges": []}'],
  ])('holding %s is read-only with a message and never written', async (_, text) => {
    await open({ 'c.canvas': text }, 'c.canvas')
    await wait(1000) // a text that is no JSON is read again until two reads agree
    const line = host.querySelector('.cv-loadfail')
    expect(line.textContent.startsWith('Cannot read this canvas; editing is paused: ')).toBe(true)
    expect(line.textContent.length).toBeGreaterThan('Cannot read this canvas; editing is paused: '.length)
    expect(addButton('node').disabled).toBe(true)
    addButton('node').disabled = false
    addButton('node').click()
    await wait(2000)
    expect(host.querySelectorAll('.cv-card')).toHaveLength(0)
    expect(writes('c.canvas')).toEqual([])
    expect(backend.state.files['c.canvas']).toBe(text)
  })

  it('becomes editable when a later disk change reads, and read-only again when one fails', async () => {
    await open({ 'c.canvas': 'oops' }, 'c.canvas')
    await wait(1000)
    backend.state.files['c.canvas'] = JSON.stringify({ nodes: [card('a', 'node', { text: 'A' })], edges: [] })
    changed('c.canvas')
    await flushAll()
    expect(host.querySelector('.cv-loadfail')).toBeNull()
    expect(addButton('node').disabled).toBe(false)
    addButton('node').click()
    await wait(400)
    expect(writes('c.canvas')).toHaveLength(1)
    await wait(1600)
    backend.state.files['c.canvas'] = '[1,'
    changed('c.canvas')
    await wait(1000)
    expect(host.querySelector('.cv-loadfail')).not.toBeNull()
    expect(host.querySelectorAll('.cv-card')).toHaveLength(2)
    host.querySelector('.cv-del').click()
    await wait(2000)
    expect(writes('c.canvas')).toHaveLength(1)
    expect(backend.state.files['c.canvas']).toBe('[1,')
  })

  it('a pending change meeting an unreadable file writes the board and keeps the file in a conflict copy', async () => {
    await open({ 'c.canvas': '{}' }, 'c.canvas')
    addButton('node').click()
    backend.state.files['c.canvas'] = 'broken by another program'
    changed('c.canvas')
    await flushAll()
    await wait(1000)
    expect(JSON.parse(backend.state.files['c.canvas']).nodes).toHaveLength(1)
    const copies = Object.keys(backend.state.files).filter((p) => p !== 'c.canvas' && p.endsWith('.canvas'))
    expect(copies).toEqual([expect.stringMatching(/^c\b.*\d{4}-\d\d-\d\d \d{4}.*\.canvas$/)])
    expect(backend.state.files[copies[0]]).toBe('broken by another program')
    expect(host.querySelector('.cv-loadfail')).toBeNull()
  })
})

describe('saving', () => {
  it('keeps the keys of other tools on cards and at the top level', async () => {
    const file = {
      nodes: [{ color: '5', ...card('a', 'text', { text: 'x' }), extra: { deep: [1] } }],
      edges: [{ id: 'e', fromNode: 'a', toNode: 'a', fromSide: 'top', toSide: 'left', label: 'L' }],
      meta: { v: 1 },
    }
    await open({ 'c.canvas': JSON.stringify(file) }, 'c.canvas')
    addButton('text').click()
    await wait(400)
    const written = JSON.parse(backend.state.files['c.canvas'])
    expect(Object.keys(written)).toEqual(['nodes', 'edges', 'meta'])
    expect(written.nodes[0]).toEqual({ id: 'a', type: 'text', x: 0, y: 0, width: 160, height: 100, text: 'x', color: '5', extra: { deep: [1] } })
    expect(Object.keys(written.nodes[0])).toEqual(['id', 'type', 'x', 'y', 'width', 'height', 'text', 'color', 'extra'])
    expect(written.edges).toEqual(file.edges)
    expect(written.meta).toEqual({ v: 1 })
  })

  it('never writes a note card’s text or HTML into the canvas', async () => {
    await open(
      { 'c.canvas': JSON.stringify({ nodes: [card('f', 'file', { file: 'n.md' })], edges: [] }), 'n.md': '# Secret body' },
      'c.canvas',
      [{ path: 'n.md', title: 'n', aliases: [], tags: [], mtime: 1 }],
    )
    expect(host.querySelector('.cv-note h1')?.textContent).toBe('Secret body')
    addButton('node').click()
    await wait(400)
    const text = backend.state.files['c.canvas']
    expect(text).not.toContain('Secret')
    expect(Object.keys(JSON.parse(text).nodes[0])).toEqual(['id', 'type', 'x', 'y', 'width', 'height', 'file'])
  })

  it('shows a failed save once and tries again on the next change', async () => {
    await open({ 'c.canvas': '{}' }, 'c.canvas')
    const write = backend.commands.write_text_file
    backend.commands.write_text_file = () => {
      throw '写入失败：disk full'
    }
    addButton('node').click()
    await wait(400)
    expect(window.alert).toHaveBeenCalledTimes(1)
    expect(window.alert).toHaveBeenCalledWith('写入失败：disk full')
    await wait(2000)
    expect(window.alert).toHaveBeenCalledTimes(1)
    backend.commands.write_text_file = write
    addButton('node').click()
    await wait(400)
    expect(JSON.parse(backend.state.files['c.canvas']).nodes).toHaveLength(2)
  })

  it('a text edit is written 500 ms after the last keystroke', async () => {
    await open({ 'c.canvas': JSON.stringify({ nodes: [card('t', 'text', { text: '' })], edges: [] }) }, 'c.canvas')
    const area = host.querySelector('.cv-text')
    for (const text of ['a', 'ab', 'abc']) {
      area.value = text
      area.dispatchEvent(new Event('input'))
      await wait(300)
    }
    expect(writes('c.canvas')).toEqual([])
    await wait(200)
    expect(JSON.parse(backend.state.files['c.canvas']).nodes[0].text).toBe('abc')
  })

  it('a pending edit goes to its own canvas when another is opened', async () => {
    await open(
      {
        'one.canvas': JSON.stringify({ nodes: [card('t', 'text', { text: '' })], edges: [] }),
        'two.canvas': JSON.stringify({ nodes: [card('u', 'node', { text: 'Two' })], edges: [] }),
      },
      'one.canvas',
    )
    const area = host.querySelector('.cv-text')
    area.value = 'typed'
    area.dispatchEvent(new Event('input'))
    useUiStore().canvasPath = 'two.canvas'
    await flushAll()
    await flushAll()
    expect(JSON.parse(backend.state.files['one.canvas']).nodes[0].text).toBe('typed')
    expect(host.querySelector('[data-card-id="u"]')).not.toBeNull()
    await wait(1000)
    expect(writes('two.canvas')).toEqual([])
  })

  it('knows its own save by the file’s text however late the notice comes, and takes another program’s change', async () => {
    await open({ 'c.canvas': JSON.stringify({ nodes: [card('a', 'node', { text: 'A' })], edges: [] }) }, 'c.canvas')
    addButton('node').click()
    await wait(400)
    const own = backend.state.files['c.canvas']
    for (const delay of [0, 300, 1000, 3000]) {
      await wait(delay)
      changed('c.canvas')
      await flushAll()
    }
    expect(writes('c.canvas')).toHaveLength(1)
    expect(host.querySelectorAll('.cv-card')).toHaveLength(2)
    // Another program adds a card 300 ms after the own save: shown, not written back.
    addButton('node').click()
    await wait(400)
    await wait(300)
    const file = JSON.parse(backend.state.files['c.canvas'])
    file.nodes.push(card('z', 'node', { text: 'Outside' }))
    backend.state.files['c.canvas'] = JSON.stringify(file)
    changed('c.canvas')
    await flushAll()
    expect(host.querySelector('[data-card-id="z"]')).not.toBeNull()
    await wait(1000)
    expect(writes('c.canvas')).toHaveLength(2)
    expect(own).not.toBe(backend.state.files['c.canvas'])
    changed('other.canvas')
    await flushAll()
    expect(host.querySelectorAll('.cv-card')).toHaveLength(4)
  })

  it('merges another program’s card into a pending change by id', async () => {
    await open({ 'c.canvas': JSON.stringify({ nodes: [card('a', 'node', { text: 'A' })], edges: [] }) }, 'c.canvas')
    addButton('node').click()
    const file = JSON.parse(backend.state.files['c.canvas'])
    file.nodes.push(card('z', 'node', { text: 'Outside' }))
    backend.state.files['c.canvas'] = JSON.stringify(file)
    changed('c.canvas')
    await flushAll()
    expect(host.querySelector('[data-card-id="z"]')).not.toBeNull()
    await wait(400)
    const written = JSON.parse(backend.state.files['c.canvas'])
    // The other program's card follows the card it follows in the file; the new one stays on top.
    expect(written.nodes.map((n) => n.text)).toEqual(['A', 'Outside', 'Node'])
    expect(Object.keys(backend.state.files).filter((p) => p.endsWith('.canvas'))).toEqual(['c.canvas'])
  })

  it('keeps the board when the same card changed on both sides, with the file’s version in a conflict copy', async () => {
    await open({ 'c.canvas': JSON.stringify({ nodes: [card('t', 'text', { text: 'base' })], edges: [] }) }, 'c.canvas')
    const area = host.querySelector('.cv-text')
    area.value = 'mine'
    area.dispatchEvent(new Event('input'))
    const theirs = JSON.stringify({ nodes: [card('t', 'text', { text: 'theirs' })], edges: [] })
    backend.state.files['c.canvas'] = theirs
    changed('c.canvas')
    await flushAll()
    await wait(600)
    expect(JSON.parse(backend.state.files['c.canvas']).nodes[0].text).toBe('mine')
    expect(host.querySelector('.cv-text').value).toBe('mine')
    const copies = Object.keys(backend.state.files).filter((p) => p !== 'c.canvas' && p.endsWith('.canvas'))
    expect(copies).toHaveLength(1)
    expect(backend.state.files[copies[0]]).toBe(theirs)
    expect(window.alert).not.toHaveBeenCalled()
  })

  it('writes a pending save before a vault close that follows the switch away from the canvas', async () => {
    await open({ 'c.canvas': '{}' }, 'c.canvas')
    addButton('node').click()
    useUiStore().view = 'editor'
    useVaultStore().close()
    await flushAll()
    const order = backend.names().filter((n) => n === 'write_text_file' || n === 'close_vault')
    expect(order).toEqual(['write_text_file', 'close_vault'])
    expect(JSON.parse(backend.state.files['c.canvas']).nodes).toHaveLength(1)
    expect(window.alert).not.toHaveBeenCalled()
  })

  it('writes a pending save before the vault closes while the canvas is still shown', async () => {
    await open({ 'c.canvas': '{}' }, 'c.canvas')
    addButton('node').click()
    await useVaultStore().close()
    await flushAll()
    const order = backend.names().filter((n) => n === 'write_text_file' || n === 'close_vault')
    expect(order).toEqual(['write_text_file', 'close_vault'])
    expect(JSON.parse(backend.state.files['c.canvas']).nodes).toHaveLength(1)
  })

  it('keeps the vault open when the pending save fails', async () => {
    await open({ 'c.canvas': '{}' }, 'c.canvas')
    backend.commands.write_text_file = () => {
      throw '写入失败：disk full'
    }
    addButton('node').click()
    await expect(useVaultStore().close()).rejects.toBe('写入失败：disk full')
    expect(useVaultStore().opened).toBe(true)
    expect(backend.names()).not.toContain('close_vault')
    expect(window.alert).toHaveBeenCalledWith('写入失败：disk full')
  })

  it('writes a pending save at once when the editor goes away', async () => {
    await open({ 'c.canvas': '{}' }, 'c.canvas')
    addButton('node').click()
    app.unmount()
    app = null
    await flushAll()
    expect(JSON.parse(backend.state.files['c.canvas']).nodes).toHaveLength(1)
  })
})

describe('note cards', () => {
  const setup = () =>
    open(
      { 'c.canvas': JSON.stringify({ nodes: [card('f', 'file', { file: 'n.md' })], edges: [] }), 'n.md': 'first' },
      'c.canvas',
      [{ path: 'n.md', title: 'n', aliases: [], tags: [], mtime: 10 }],
    )

  async function editNote(text) {
    if (!host.querySelector('.cv-note-area')) {
      host.querySelector('.cv-note').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
      await flushAll()
    }
    const area = host.querySelector('.cv-note-area')
    area.value = text
    area.dispatchEvent(new Event('input'))
  }

  it('writes an edit to the note 600 ms after the last keystroke and renders it again', async () => {
    await setup()
    await editNote('# changed')
    await wait(500)
    expect(backend.state.files['n.md']).toBe('first')
    await wait(100)
    expect(backend.state.files['n.md']).toBe('# changed')
    expect(writes('c.canvas')).toEqual([])
  })

  it('shows a failed note write once', async () => {
    await setup()
    backend.commands.write_text_file = () => {
      throw '写入失败：read-only'
    }
    await editNote('lost?')
    await wait(600)
    expect(window.alert).toHaveBeenCalledTimes(1)
    expect(window.alert).toHaveBeenCalledWith('写入失败：read-only')
  })

  it('reloads its note when the index shows a newer mtime; while it is edited, the change is merged or kept in a copy', async () => {
    await setup()
    const notes = useNotesIndexStore()
    backend.state.files['n.md'] = 'second'
    notes.notes = [{ ...notes.notes[0], mtime: 11 }]
    await flushAll()
    expect(host.querySelector('.cv-note').textContent.trim()).toBe('second')

    await editNote('second\nmine')
    backend.state.files['n.md'] = 'zero\nsecond'
    notes.notes = [{ ...notes.notes[0], mtime: 12 }]
    await flushAll()
    expect(host.querySelector('.cv-note-area').value).toBe('zero\nsecond\nmine')
    await wait(600)
    expect(backend.state.files['n.md']).toBe('zero\nsecond\nmine')

    await editNote('mine only')
    backend.state.files['n.md'] = 'theirs only'
    notes.notes = [{ ...notes.notes[0], mtime: 13 }]
    await flushAll()
    expect(host.querySelector('.cv-note-area').value).toBe('mine only')
    await wait(600)
    expect(backend.state.files['n.md']).toBe('mine only')
    const copies = Object.entries(backend.state.files).filter(([path]) => path !== 'n.md' && path.endsWith('.md'))
    expect(copies.map(([, text]) => text)).toEqual(['theirs only'])
  })

  it('an edit never writes over another program’s change it was not told of', async () => {
    await setup()
    await editNote('first\ntyped')
    await wait(200)
    backend.state.files['n.md'] = 'stamp\nfirst'
    await wait(600)
    expect(backend.state.files['n.md']).toBe('stamp\nfirst\ntyped')
    expect(host.querySelector('.cv-note-area').value).toBe('stamp\nfirst\ntyped')
  })

  it('keeps an edit in progress through a quiet reload of the canvas', async () => {
    await setup()
    await editNote('typing')
    const file = JSON.parse(backend.state.files['c.canvas'])
    file.nodes.push(card('other', 'node', { text: 'New' }))
    backend.state.files['c.canvas'] = JSON.stringify(file)
    changed('c.canvas')
    await flushAll()
    expect(host.querySelector('[data-card-id="other"]')).not.toBeNull()
    expect(host.querySelector('.cv-note-area').value).toBe('typing')
    await wait(600)
    expect(backend.state.files['n.md']).toBe('typing')
  })

  it('shows the read failure with the path, escaped', async () => {
    await open({ 'c.canvas': JSON.stringify({ nodes: [card('f', 'file', { file: '<b>x</b>.md' })], edges: [] }) }, 'c.canvas')
    const block = host.querySelector('.cv-note-error')
    expect(block.textContent).toBe('Cannot read <b>x</b>.md')
    expect(block.querySelector('b')).toBeNull()
  })
})

describe('loading note cards', () => {
  const files = {
    'c.canvas': JSON.stringify({ nodes: ['a', 'b', 'gone', 'd'].map((n) => card(n, 'file', { file: `${n}.md` })), edges: [] }),
    'a.md': 'A',
    'b.md': 'B',
    'd.md': 'D',
  }
  const shown = () => [...host.querySelectorAll('.cv-card')].map((el) => el.querySelector('.cv-note, .cv-note-error')?.textContent.trim() ?? '')

  // The read of a.md waits until the test lets it go.
  async function openHeld() {
    let release
    const held = new Promise((resolve) => (release = resolve))
    await open(files, 'c.canvas', [], (fake) => {
      const read = fake.commands.read_text_file
      fake.commands.read_text_file = (args) => (args.path === 'a.md' ? held.then(() => read(args)) : read(args))
    })
    return release
  }

  it('fills the cards in board order while the reads of later cards are already under way', async () => {
    const release = await openHeld()
    const reads = backend.argsOf('read_text_file').map((a) => a.path)
    expect(reads).toEqual(['c.canvas', 'a.md', 'b.md', 'gone.md', 'd.md'])
    expect(shown()).toEqual(['', '', '', ''])
    release()
    await flushAll()
    expect(shown()).toEqual(['A', 'B', 'Cannot read gone.md', 'D'])
  })

  it('a reload while the notes load reads each note once and fills every card', async () => {
    const release = await openHeld()
    changed('c.canvas')
    await flushAll()
    release()
    await flushAll()
    expect(shown()).toEqual(['A', 'B', 'Cannot read gone.md', 'D'])
    const reads = backend.argsOf('read_text_file').map((a) => a.path)
    expect(reads.filter((p) => p.endsWith('.md'))).toEqual(['a.md', 'b.md', 'gone.md', 'd.md'])
  })
})

describe('image cards', () => {
  async function setup(chosen) {
    await open({ 'c.canvas': '{}' }, 'c.canvas')
    backend.commands['plugin:dialog|open'] = () => chosen
    backend.commands.read_external_binary = ({ path }) => {
      if (path !== '/pics/Trip.JPG') throw '读取失败：No such file or directory (os error 2)'
      return [1, 2, 3]
    }
    backend.commands.save_image = ({ ext }) => `assets/Pasted image 20260101000000.${ext}`
  }

  it('imports the chosen file into the vault and adds its card', async () => {
    await setup('/pics/Trip.JPG')
    addButton('image').click()
    await flushAll()
    const dialog = backend.argsOf('plugin:dialog|open')[0].options
    expect(dialog.multiple).toBe(false)
    expect(dialog.filters).toEqual([{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif'] }])
    expect(backend.argsOf('save_image')).toEqual([{ data: [1, 2, 3], ext: 'jpg' }])
    await wait(400)
    const node = JSON.parse(backend.state.files['c.canvas']).nodes[0]
    expect(node).toMatchObject({ type: 'image', width: 420, height: 300, file: 'assets/Pasted image 20260101000000.jpg' })
    expect(host.querySelector('.cv-image img').getAttribute('src')).toBe('kvlasset://vault/assets%2FPasted%20image%2020260101000000.jpg')
  })

  it('does nothing when the dialog is cancelled', async () => {
    await setup(null)
    addButton('image').click()
    await wait(1000)
    expect(backend.argsOf('read_external_binary')).toEqual([])
    expect(window.alert).not.toHaveBeenCalled()
    expect(writes('c.canvas')).toEqual([])
  })

  it('shows a failed import and adds no card', async () => {
    await setup('/pics/gone.png')
    addButton('image').click()
    await wait(1000)
    expect(window.alert).toHaveBeenCalledWith('Failed to read image: 读取失败：No such file or directory (os error 2)')
    expect(host.querySelectorAll('.cv-card')).toHaveLength(0)
    expect(writes('c.canvas')).toEqual([])
  })
})

describe('the fit after loading', () => {
  // A viewport whose size the test sets, and the one resize observer the editor makes.
  let observer
  let size
  const realObserver = window.ResizeObserver
  beforeEach(() => {
    observer = null
    size = { width: 0, height: 0 }
    window.ResizeObserver = class {
      constructor(callback) {
        observer = { callback, disconnected: false }
      }
      observe(el) {
        Object.defineProperty(el, 'clientWidth', { configurable: true, get: () => size.width })
        Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => size.height })
      }
      disconnect() {
        observer.disconnected = true
      }
    }
  })
  afterEach(() => {
    window.ResizeObserver = realObserver
  })

  const percent = () => host.querySelector('.cv-percent').textContent
  const resize = async (width, height) => {
    size = { width, height }
    observer.callback([])
    await flushAll()
  }
  const board = JSON.stringify({ nodes: [card('a', 'node'), card('b', 'node', { x: 400, y: 200 })], edges: [] })

  it('is made again when the viewport settles at its size, as long as the view is untouched', async () => {
    // Measured while the viewport still had no size: the smallest scale.
    await open({ 'c.canvas': board }, 'c.canvas')
    expect(percent()).toBe('15%')
    await resize(1000, 800)
    expect(percent()).toBe('100%')
    await resize(400, 300)
    expect(percent()).toBe('57%') // (400 - 80) / 560 wide
    host.querySelector('.cv-viewport').dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true }))
    await flushAll()
    expect(percent()).toBe('64%')
    await resize(1000, 800)
    expect(percent()).toBe('64%')
  })

  it('stops following the viewport after a zoom button, and the observer goes with the editor', async () => {
    await open({ 'c.canvas': board }, 'c.canvas')
    await resize(1000, 800)
    host.querySelector('.cv-zoom-out').click()
    await flushAll()
    expect(percent()).toBe('83%')
    await resize(400, 300)
    expect(percent()).toBe('83%')
    host.querySelector('.cv-fit').click()
    await flushAll()
    expect(percent()).toBe('57%')
    // A fit asked for by the user stays as it is.
    await resize(1000, 800)
    expect(percent()).toBe('57%')
    app.unmount()
    app = null
    expect(observer.disconnected).toBe(true)
  })
})
