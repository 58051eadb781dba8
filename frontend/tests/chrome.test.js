// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend, settle } from './support/backend-fake.js'
import { fittedWidths, placeMenu, resizedWidth } from '../components/placement.js'
import InputDialog from '../components/InputDialog.vue'
import DropdownMenu from '../components/DropdownMenu.vue'
import { ref } from 'vue'
import VaultPicker from '../components/VaultPicker.vue'
import TitleBar from '../components/TitleBar.vue'
import StatusBar from '../components/StatusBar.vue'
import Workspace from '../components/Workspace.vue'
import { useVaultStore } from '../stores/vault.js'
import { useSyncStore } from '../stores/sync.js'
import { useUiStore } from '../stores/ui.js'
import { useEditorStore } from '../stores/editor.js'
import { useNotesIndexStore } from '../stores/notesIndex.js'

let backend
let mounted = []
let pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
})
afterEach(() => {
  for (const app of mounted) app.unmount()
  mounted = []
  document.body.innerHTML = ''
})

function mount(component, props = {}, listeners = {}) {
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp({ render: () => h(component, { ...props, ...listeners }) })
  app.use(pinia)
  app.mount(host)
  mounted.push(app)
  return host
}

describe('menu placement', () => {
  const W = 1000
  const H = 700
  it.each([
    ['below the anchor, left-aligned', { anchor: { left: 100, right: 180, top: 10, bottom: 40 } }, { left: 100, top: 46 }],
    ['right-aligned', { anchor: { left: 100, right: 400, top: 10, bottom: 40 }, align: 'right' }, { left: 150, top: 46 }],
    ['above an anchor near the bottom', { anchor: { left: 100, right: 180, top: 600, bottom: 630 } }, { left: 100, top: 394 }],
    ['a point near the bottom right corner', { x: 990, y: 690 }, { left: 742, top: 492 }],
    ['a point near the top left corner', { x: 2, y: 3 }, { left: 8, top: 8 }],
    ['no point at all', {}, { left: 8, top: 8 }],
  ])('%s', (_, opts, expected) => {
    expect(placeMenu({ w: 250, h: 200, W, H, ...opts })).toEqual(expected)
  })
})

describe('panel limits', () => {
  it.each([
    ['left', 268, 500, 460],
    ['left', 268, -500, 220],
    ['left', 268, 40, 308],
    ['right', 300, -500, 520],
    ['right', 300, 500, 220],
    ['right', 300, -20, 320],
  ])('%s panel from %i moved %i is %i wide', (side, start, dx, width) => {
    expect(resizedWidth(side, start, dx)).toBe(width)
  })

  const both = { left: true, right: true }
  it.each([
    ['a wide window shows the widths as set', { left: 268, right: 300 }, 1216, both, 'left', { left: 268, right: 300 }],
    ['the smallest window: the right panel gives way, then the left', { left: 268, right: 300 }, 896, both, 'left', { left: 256, right: 220 }],
    ['the panel resized last keeps its width', { left: 268, right: 300 }, 896, both, 'right', { left: 220, right: 256 }],
    ['neither goes below its least width', { left: 460, right: 520 }, 700, both, 'left', { left: 220, right: 220 }],
    ['a hidden panel takes no room', { left: 268, right: 300 }, 896, { left: true, right: false }, 'left', { left: 268, right: 300 }],
  ])('%s', (_, widths, room, shown, last, expected) => {
    expect(fittedWidths(widths, room, shown, last)).toEqual(expected)
  })

  it('the workspace handles drag between the limits and clear the resize state', { timeout: 60_000 }, async () => {
    backend = installBackend()
    // A window wide enough for both panels at their widest.
    window.happyDOM.setWindowSize({ width: 1600, height: 1000 })
    const host = mount(Workspace)
    await nextTick()
    const left = host.querySelector('.ws-left')
    const handle = host.querySelector('.ws-handle-left')
    handle.dispatchEvent(new MouseEvent('mousedown', { clientX: 300, bubbles: true, cancelable: true }))
    expect(document.body.classList.contains('is-col-resizing')).toBe(true)
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 800 }))
    await nextTick()
    expect(left.style.width).toBe('460px')
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: -200 }))
    await nextTick()
    expect(left.style.width).toBe('220px')
    window.dispatchEvent(new MouseEvent('mouseup'))
    expect(document.body.classList.contains('is-col-resizing')).toBe(false)
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 800 }))
    await nextTick()
    expect(left.style.width).toBe('220px')
  })

  it('graph hides both panels, canvas keeps the left one; the expand tab shows in every view', { timeout: 60_000 }, async () => {
    backend = installBackend()
    const host = mount(Workspace)
    const ui = useUiStore()
    const shown = () => [!!host.querySelector('.ws-left'), !!host.querySelector('.ws-right'), !!host.querySelector('.ws-expand')]
    // The views are loaded on first use: wait for the panels to follow, however long the load takes.
    const showsSoon = (expected) => vi.waitFor(() => expect(shown().slice(0, expected.length)).toEqual(expected), { timeout: 30_000 })
    await settle()
    expect(shown()).toEqual([true, true, false])
    ui.view = 'graph'
    await showsSoon([false, false])
    ui.view = 'canvas'
    ui.rightVisible = false
    await showsSoon([true, false, true])
    host.querySelector('[data-ribbon="calendar"]').click()
    await settle()
    expect(ui.view).toBe('calendar')
    host.querySelector('[data-ribbon="tags"]').click()
    await settle()
    expect([ui.view, ui.leftTab, ui.leftVisible]).toEqual(['editor', 'tags', true])
  })
})

describe('DropdownMenu', () => {
  it('draws its items in the body, hands back keys and asks to close on Escape and the backdrop', async () => {
    const open = ref(true)
    const events = []
    const host = document.createElement('div')
    document.body.appendChild(host)
    const app = createApp({
      render: () =>
        h(DropdownMenu, {
          open: open.value,
          title: 'T',
          items: [
            { key: 'a', label: 'Alpha', icon: 'book', hint: 'Ctrl+A' },
            { separator: true },
            { key: 'd', label: 'Delete', danger: true },
          ],
          onSelect: (key) => events.push(['select', key]),
          onClose: () => events.push(['close']),
        }),
    })
    app.mount(host)
    mounted.push(app)
    await nextTick()
    await nextTick()
    const menu = document.body.querySelector(':scope > .dm-menu')
    expect(menu).not.toBe(null)
    expect([...menu.querySelectorAll('.dm-item')].map((b) => b.textContent)).toEqual(['AlphaCtrl+A', 'Delete'])
    expect(menu.querySelectorAll('.dm-sep')).toHaveLength(1)
    expect(menu.querySelector('.is-danger').textContent).toBe('Delete')
    menu.querySelector('.dm-item').click()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    document.querySelector('.dm-backdrop').dispatchEvent(new Event('pointerdown'))
    expect(events).toEqual([['select', 'a'], ['close'], ['close']])
    open.value = false
    await nextTick()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(events).toHaveLength(3)
  })
})

describe('InputDialog', () => {
  it('confirms the trimmed text only when it is not empty', async () => {
    const confirmed = []
    let cancelled = 0
    const host = mount(
      InputDialog,
      { title: 'T', initial: '  ' },
      { onConfirm: (v) => confirmed.push(v), onCancel: () => cancelled++ },
    )
    await nextTick()
    const input = host.querySelector('input')
    expect(document.activeElement).toBe(input)
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    expect(confirmed).toEqual([])
    input.value = '  Notes  '
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    expect(confirmed).toEqual(['Notes'])
    expect(cancelled).toBe(1)
  })
})

describe('VaultPicker', () => {
  it('creates a new vault inside the chosen folder, without its trailing separator', async () => {
    backend = installBackend()
    backend.commands['plugin:dialog|open'] = ({ options }) => {
      expect(options).toEqual({ directory: true, title: '选择新知识库的存放位置' })
      return 'C:\\Work\\'
    }
    const host = mount(VaultPicker)
    await settle()
    expect(host.querySelector('.vp-empty').textContent).toBe('还没有知识库，选择一个本地文件夹开始')
    host.querySelector('.vp-create').click()
    await settle()
    const input = document.querySelector('.id-modal input')
    input.value = ' Notes '
    input.dispatchEvent(new Event('input'))
    document.querySelector('.id-confirm').click()
    await settle()
    expect(backend.argsOf('create_vault')).toEqual([{ path: 'C:\\Work/Notes' }])
    expect(useVaultStore().opened).toBe(true)
  })

  it('lists the known vaults, shows a failed open and forgets without opening', async () => {
    backend = installBackend({
      vaults: [
        { path: '/v/a', name: 'a', last_opened: '2' },
        { path: '/v/b', name: 'b', last_opened: '1' },
      ],
    })
    const host = mount(VaultPicker)
    await settle()
    const rows = () => [...host.querySelectorAll('.vp-row')].map((r) => r.dataset.path)
    expect(rows()).toEqual(['/v/a', '/v/b'])
    host.querySelector('.vp-row').click()
    await settle()
    expect(host.querySelector('.vp-error').textContent).toBe('无法访问文件夹：No such file or directory (os error 2)')
    host.querySelectorAll('.vp-remove')[1].click()
    await settle()
    expect(rows()).toEqual(['/v/a'])
    expect(backend.names().filter((n) => n === 'open_vault')).toHaveLength(1)
  })

  it('a cancelled folder dialog does nothing', async () => {
    backend = installBackend()
    backend.commands['plugin:dialog|open'] = () => null
    const host = mount(VaultPicker)
    await settle()
    host.querySelector('.vp-open').click()
    await settle()
    expect(backend.names()).toEqual(['list_vaults', 'plugin:dialog|open'])
    expect(host.querySelector('.vp-error')).toBe(null)
  })
})

describe('TitleBar', () => {
  it.each([
    ['/home/u/Notes', 'Notes'],
    ['C:\\Users\\u\\Notes', 'Notes'],
    ['D:\\', 'D:\\'],
  ])('shows the vault %s as %s', async (root, name) => {
    backend = installBackend()
    const vault = useVaultStore()
    vault.opened = true
    vault.root = root
    const host = mount(TitleBar)
    await settle()
    expect(host.querySelector('.tb-vault-name').textContent).toBe(name)
  })

  it('the window buttons call the shell with the window label; the search box is in the drag region', async () => {
    backend = installBackend()
    for (const cmd of ['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close'])
      backend.commands[cmd] = () => null
    const host = mount(TitleBar)
    await settle()
    for (const cls of ['.tb-min', '.tb-max', '.tb-close']) host.querySelector(cls).click()
    await settle()
    expect(backend.calls.slice(-3)).toEqual([
      { cmd: 'plugin:window|minimize', args: { label: 'main' } },
      { cmd: 'plugin:window|toggle_maximize', args: { label: 'main' } },
      { cmd: 'plugin:window|close', args: { label: 'main' } },
    ])
    expect(host.querySelector('.tb-search').closest('[data-kvl-drag-region]')).not.toBe(null)
    host.querySelector('.tb-search').click()
    expect([useUiStore().searchOpen, useUiStore().searchMode]).toEqual([true, 'content'])
  })

  it('switching closes the open vault first, then opens the other', async () => {
    backend = installBackend({
      folders: ['/v/a', '/v/b'],
      vaults: [
        { path: '/v/a', name: 'a', last_opened: '2' },
        { path: '/v/b', name: 'b', last_opened: '1' },
      ],
    })
    await useVaultStore().open('/v/a')
    const host = mount(TitleBar)
    await settle()
    host.querySelector('.tb-vault').click()
    await settle()
    const items = [...document.querySelectorAll('.tb-switch-item[data-path]')]
    expect(items.map((i) => [i.dataset.path, i.classList.contains('is-current')])).toEqual([
      ['/v/a', true],
      ['/v/b', false],
    ])
    backend.calls.length = 0
    items[1].click()
    await settle()
    expect(backend.names().slice(0, 2)).toEqual(['close_vault', 'open_vault'])
    expect(useVaultStore().root).toBe('/v/b')
  })
})

describe('StatusBar', () => {
  it('shows the sync progress in full-width parentheses, then the failure', async () => {
    backend = installBackend()
    const host = mount(StatusBar)
    const sync = useSyncStore()
    Object.assign(sync, { running: true, message: '上传 a.md（新增）', done: 3, total: 10 })
    await nextTick()
    expect(host.querySelector('.sb-sync').textContent.trim()).toBe('上传 a.md（新增）（3/10）')
    Object.assign(sync, { running: false, lastError: 'x：y' })
    await nextTick()
    expect(host.querySelector('.sb-sync-fail').getAttribute('title')).toBe('x：y')
    expect(host.querySelector('.sb-words').textContent).toBe('0 字')
    expect(host.querySelector('.sb-chars').textContent).toBe('0 字符')
    expect(host.querySelector('.sb-backlinks')).toBe(null)
    expect(host.querySelector('.sb-version').textContent).toBe(' v0.2.0 · b30')
  })

  it('counts the backlinks of the open note on the 500 ms check and after index changes', async () => {
    backend = installBackend()
    let links = [{ source: 'b.md', source_title: 'b', link: {} }]
    backend.commands.get_backlinks = ({ path }) => (path === 'a.md' ? links : [])
    const host = mount(StatusBar)
    const count = () => host.querySelector('.sb-backlinks')?.textContent.trim() ?? null
    expect(count()).toBe(null)
    useEditorStore().activePath = 'a.md'
    await new Promise((r) => setTimeout(r, 600))
    await nextTick()
    expect(count()).toBe('1 个反链')
    links = []
    useNotesIndexStore().notes = [{ path: 'x.md', title: 'x', aliases: [] }]
    await new Promise((r) => setTimeout(r, 50))
    await nextTick()
    expect(count()).toBe(null)
    backend.fail('get_backlinks', '尚未打开知识库')
    useEditorStore().activePath = 'c.md'
    await new Promise((r) => setTimeout(r, 600))
    expect(count()).toBe(null)
  })
})
