// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend, settle } from './support/backend-fake.js'
import PreviewView from '../components/PreviewView.vue'
import { useEditorStore } from '../stores/editor.js'
import { useNotesIndexStore } from '../stores/notesIndex.js'
import { useSettingsStore } from '../stores/settings.js'
import { useUiStore } from '../stores/ui.js'
import { useVaultStore } from '../stores/vault.js'
import { applyLanguage } from '../i18n/index.js'
import { renderMarkdown } from '../render/markdown.js'
import { BLOCK_PX, fakeLayout } from './support/preview-layout.js'

const noteOf = (path, extra = {}) => ({
  path,
  title: path.replace(/\.md$/, '').split('/').pop(),
  aliases: [],
  tags: [],
  headings: [],
  links: [],
  block_ids: [],
  ...extra,
})

let backend
let app
let host
let jumps
let editor

// Lets the component's frame and timers run, and the fake backend answer.
async function flush(ms = 40) {
  for (let i = 0; i < 4; i++) {
    await settle()
    await new Promise((resolve) => setTimeout(resolve, ms / 4))
  }
  await settle()
}

// Waits (a few seconds at most, for a loaded machine) until check() holds.
async function until(check) {
  for (let i = 0; i < 200 && !check(); i++) await flush(20)
}

async function mount(files, content, extraNotes = {}) {
  backend = installBackend({ folders: ['/v'], files })
  const pinia = createPinia()
  setActivePinia(pinia)
  await useVaultStore().open('/v')
  const index = useNotesIndexStore()
  index.notes = Object.keys(files)
    .filter((p) => p.endsWith('.md'))
    .sort()
    .map((p) => noteOf(p, extraNotes[p]))
  editor = useEditorStore()
  editor.activePath = 'Main.md'
  editor.content = content
  jumps = []
  host = document.createElement('div')
  document.body.append(host)
  app = createApp({ render: () => h(PreviewView, { onJump: (payload) => jumps.push(payload) }) })
  app.use(pinia)
  app.mount(host)
  const el = host.querySelector('.md-preview')
  await until(() => content === '' || el.innerHTML !== '')
  await flush()
  return el
}

beforeEach(() => applyLanguage('en'))
afterEach(() => {
  app?.unmount()
  host?.remove()
  vi.restoreAllMocks()
})

describe('PreviewView', () => {
  it('shows the note in one "md-preview markdown-rendered" element and follows changes', async () => {
    const el = await mount({ 'Main.md': '' }, '# Title\n\nText')
    expect(el.className).toBe('md-preview markdown-rendered')
    expect(el.querySelector('h1').id).toBe('kvl-h-title')
    editor.content = 'Changed **now**'
    await until(() => el.innerHTML.includes('now'))
    expect(el.innerHTML).toBe('<p>Changed <strong>now</strong></p>\n')
  })

  it('fills section, block, image and missing embeds', async () => {
    const files = {
      'Main.md': '',
      'Other.md': '# Top\nintro\n## Part\nunder part\n## Next\nno\n\nfirst\nlast ^b1\n',
    }
    const el = await mount(
      files,
      '![[Other#part]]\n\n![[Other#^b1]]\n\n![[pic.png]]\n\n![[img/a b.png]]\n\n![[<b>Gone</b>]]\n\n![[#Head]]',
    )
    useSettingsStore().data.attachments_dir = 'files/'
    const embeds = [...el.querySelectorAll(':scope > .kvl-embed, :scope > p > .kvl-embed')]
    expect(embeds).toHaveLength(6)
    expect(embeds[0].querySelector('.kvl-embed-head a.internal-link').textContent).toBe('Other')
    expect(embeds[0].querySelector('.kvl-embed-body').innerHTML).toBe('<p>under part</p>\n')
    expect(embeds[1].querySelector('.kvl-embed-body').innerHTML).toBe('<p>first\nlast</p>\n')
    expect(embeds[2].querySelector('img').getAttribute('src')).toBe('kvlasset://vault/assets%2Fpic.png')
    expect(embeds[3].querySelector('img').getAttribute('src')).toBe('kvlasset://vault/img%2Fa%20b.png')
    expect(embeds[3].querySelector('img').getAttribute('alt')).toBe('img/a b.png')
    const gone = embeds[4].querySelector('.kvl-embed-missing')
    expect(gone.textContent).toBe('Note not found: <b>Gone</b>')
    expect(gone.querySelector('b')).toBe(null)
    expect(embeds[5].querySelector('.kvl-embed-missing').textContent).toBe('Note not found: Head')
  })

  it('stops after four levels for notes that embed each other', async () => {
    const el = await mount({ 'Main.md': '', 'A.md': 'in A\n\n![[B]]', 'B.md': 'in B\n\n![[A]]' }, '![[A]]')
    await until(() => el.querySelectorAll('.kvl-embed-body').length === 4)
    await flush()
    const bodies = el.querySelectorAll('.kvl-embed-body')
    expect(bodies).toHaveLength(4)
    const deepest = bodies[3].querySelector('.kvl-embed')
    expect(deepest.childNodes).toHaveLength(0)
    expect(backend.argsOf('read_text_file').map((a) => a.path)).toEqual(['A.md', 'B.md', 'A.md', 'B.md'])
  })

  it('shows a failed read in place and fills the other embeds', async () => {
    const el = await mount({ 'Main.md': '', 'A.md': 'a' }, '![[Ghost]]\n\n![[A]]')
    // The index lists a note that the disk no longer has.
    useNotesIndexStore().notes = [noteOf('A.md'), noteOf('Ghost.md')]
    editor.content = '![[Ghost]]\n\n![[A]]\n\nmore'
    await until(() => el.innerHTML.includes('more') && el.querySelector('.kvl-embed-body'))
    expect(el.querySelector('.kvl-embed-missing').textContent).toBe('Failed to load embed')
    expect(el.querySelector('.kvl-embed-body').textContent.trim()).toBe('a')
  })

  it('asks before creating a missing note and creates it at the root on yes', async () => {
    const el = await mount({ 'Main.md': '' }, '[[Missing]]')
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true)
    window.confirm = confirm
    el.querySelector('a.internal-link').click()
    await flush()
    expect(confirm).toHaveBeenLastCalledWith('Note "Missing" doesn\'t exist. Create it?')
    expect(backend.names()).not.toContain('create_note')
    el.querySelector('a.internal-link').click()
    await until(() => editor.activePath === 'Missing.md')
    expect(backend.argsOf('create_note')).toEqual([{ folder: null, title: 'Missing', content: '' }])
    expect(editor.activePath).toBe('Missing.md')
  })

  it('emits jumps for resolved links and prevents the default of handled anchors', async () => {
    const el = await mount(
      { 'Main.md': '', 'Other.md': 'x' },
      '[[Other]] [[Other#Part]] [[Other#^b2]] [[Other#^none]] #tag',
      { 'Other.md': { block_ids: [{ id: 'b2', line: 7 }] } },
    )
    const events = []
    const links = [...el.querySelectorAll('a.internal-link')]
    for (const link of links) {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true })
      link.dispatchEvent(event)
      events.push(event.defaultPrevented)
    }
    expect(jumps).toEqual([
      { path: 'Other.md' },
      { path: 'Other.md', anchor: 'Part' },
      { path: 'Other.md', line: 7 },
      { path: 'Other.md' },
    ])
    expect(events).toEqual([true, true, true, true])
  })

  it('shows the tags tab for a tag and tells the page which tag', async () => {
    const el = await mount({ 'Main.md': '' }, 'see #work')
    const ui = useUiStore()
    ui.leftVisible = false
    ui.leftTab = 'notes'
    const seen = []
    const listener = (event) => seen.push(event.detail)
    window.addEventListener('kvl-select-tag', listener)
    el.querySelector('a.md-tag').click()
    window.removeEventListener('kvl-select-tag', listener)
    expect([ui.leftVisible, ui.leftTab, ui.selectedTag, seen]).toEqual([true, 'tags', 'work', ['work']])
  })

  it('opens web links in a new window', async () => {
    const el = await mount({ 'Main.md': '' }, '[site](https://example.com/x) and [rel](other.html)')
    const open = vi.fn(() => null)
    window.open = open
    const [web] = el.querySelectorAll('a')
    const event = new MouseEvent('click', { bubbles: true, cancelable: true })
    web.dispatchEvent(event)
    expect(open).toHaveBeenCalledWith('https://example.com/x', '_blank')
    expect(event.defaultPrevented).toBe(true)
  })

  it('moves the source editor to a block of the same note, in the editor view', async () => {
    const el = await mount({ 'Main.md': '' }, 'para ^b1\n\n[[#^b1]]', {
      'Main.md': { block_ids: [{ id: 'b1', line: 0 }] },
    })
    const lines = []
    const listener = (event) => lines.push(event.detail)
    window.addEventListener('kvl-goto-line', listener)
    el.querySelector('a.internal-link').click()
    useUiStore().view = 'graph'
    el.querySelector('a.internal-link').click()
    window.removeEventListener('kvl-goto-line', listener)
    expect(lines).toEqual([0])
  })

  it('carries out the pending jump after a render', async () => {
    const el = await mount({ 'Main.md': '' }, 'start')
    const lines = []
    const listener = (event) => lines.push(event.detail)
    window.addEventListener('kvl-goto-line', listener)
    editor.pendingJump = { line: 3 }
    editor.content = '# Part\nnew'
    await until(() => lines.length > 0)
    window.removeEventListener('kvl-goto-line', listener)
    expect(editor.pendingJump).toBe(null)
    expect(lines).toEqual([3])
    expect(el.querySelector('#kvl-h-part')).not.toBe(null)
  })

  it('shows another note from its top and keeps the place while editing', async () => {
    const el = await mount({ 'Main.md': '', 'Other.md': 'other' }, 'first')
    el.scrollTop = 300
    editor.content = 'first, edited'
    await until(() => el.textContent.includes('edited'))
    expect(el.scrollTop).toBe(300)
    await editor.openNote('Other.md')
    await until(() => el.textContent.includes('other'))
    expect(el.scrollTop).toBe(0)
  })

  it('abandons the embed filling of an older render', async () => {
    const el = await mount({ 'Main.md': '', 'A.md': 'a', 'B.md': 'b' }, 'x')
    let release
    backend.commands.read_text_file = ({ path }) =>
      path === 'A.md' ? new Promise((resolve) => (release = () => resolve('a'))) : 'b'
    editor.content = '![[A]]\n\n![[B]]'
    await until(() => release)
    editor.content = 'plain'
    await until(() => el.innerHTML === '<p>plain</p>\n')
    release()
    await flush()
    expect(el.innerHTML).toBe('<p>plain</p>\n')
    expect(backend.argsOf('read_text_file').map((a) => a.path)).toEqual(['A.md'])
  })

  it('replaces only the blocks an edit changed and keeps the filled embeds of the others', async () => {
    const el = await mount({ 'Main.md': '', 'A.md': 'in A' }, '# Head\n\n![[A]]\n\nfirst words')
    await until(() => el.querySelector('.kvl-embed-body'))
    const heading = el.querySelector('h1')
    const embed = el.querySelector('.kvl-embed')
    const reads = backend.argsOf('read_text_file').length
    editor.content = '# Head\n\n![[A]]\n\nfirst words, more'
    await until(() => el.textContent.includes('more'))
    await flush()
    expect(el.querySelector('h1')).toBe(heading)
    expect(el.querySelector('.kvl-embed')).toBe(embed)
    expect(embed.querySelector('.kvl-embed-body').textContent.trim()).toBe('in A')
    expect(backend.argsOf('read_text_file')).toHaveLength(reads)
    expect(el.lastElementChild.outerHTML).toBe('<p>first words, more</p>')
  })

  it('shows the whole render after edits that change how the rest reads', async () => {
    const el = await mount({ 'Main.md': '' }, 'a\n\nb\n\n- x\n- y\n\nsee [r]')
    for (const text of ['a\n\n```\nb\n\n- x\n- y', 'a\n\n```\nb\n```\n\n- x\n\n- y\n\nsee [r]\n\n[r]: /u', 'a\n---\nb']) {
      editor.content = text
      await until(() => el.innerHTML === renderMarkdown(text))
      expect(el.innerHTML).toBe(renderMarkdown(text))
    }
  })

  it('resolves links again and fills the embeds again when the note list changes', async () => {
    const el = await mount({ 'Main.md': '', 'A.md': 'old A' }, '[[New]]\n\n![[A]]')
    await until(() => el.querySelector('.kvl-embed-body'))
    expect(el.querySelector('a.internal-link').className).toBe('internal-link is-unresolved')
    backend.state.files['A.md'] = 'new A'
    useNotesIndexStore().notes = [noteOf('A.md'), noteOf('Main.md'), noteOf('New.md')]
    await until(() => el.querySelector('.kvl-embed-body')?.textContent.includes('new A'))
    expect(el.querySelector('a.internal-link').className).toBe('internal-link')
    expect(el.querySelector('.kvl-embed-body').textContent.trim()).toBe('new A')
  })

  it('ends a burst of changes showing the last text', async () => {
    const words = Array.from({ length: 600 }, (_, i) => `Line ${i} with [[A]] and #tag.`).join('\n\n')
    const el = await mount({ 'Main.md': '' }, words)
    for (let i = 0; i < 10; i++) {
      editor.content = words + ' typed' + i
      await new Promise((resolve) => setTimeout(resolve, 5))
    }
    await until(() => el.textContent.includes('typed9'))
    await flush(120)
    expect(el.innerHTML).toBe(renderMarkdown(editor.content, { resolveNote: () => null }))
  }, 30_000)

  describe('a long note', () => {
    const paragraphs = (n, extra = () => '') => Array.from({ length: n }, (_, i) => `Paragraph ${i}.${extra(i)}`).join('\n\n')
    const shownParagraphs = (el) => [...el.querySelectorAll(':scope > p')].map((p) => Number(p.textContent.match(/\d+/)[0]))
    const paragraphsInView = (el) =>
      [...el.querySelectorAll(':scope > p')].filter((p) => {
        const r = p.getBoundingClientRect()
        return r.bottom > 0 && r.top < window.innerHeight
      })
    // The preview answers a scroll in its own time (later still on a loaded machine): waits until
    // the view holds blocks again.
    async function scrollTo(el, top) {
      el.scrollTop = top
      el.dispatchEvent(new Event('scroll'))
      await until(() => paragraphsInView(el).length > 0)
    }

    it('shows the blocks near the view and stand-ins for the rest, and follows scrolling', async () => {
      fakeLayout()
      const el = await mount({ 'Main.md': '' }, paragraphs(600))
      const atTop = shownParagraphs(el)
      expect(atTop[0]).toBe(0)
      expect(atTop.length).toBeLessThan(300)
      expect(el.querySelectorAll('.kvl-unshown').length).toBeGreaterThan(0)
      // The stand-ins keep the whole note's length scrollable.
      const total = el.lastElementChild.getBoundingClientRect().bottom
      expect(total).toBeGreaterThan(window.innerHeight * 4)

      // Halfway down: the view holds blocks, not stand-ins; the blocks are in text order.
      await scrollTo(el, total / 2)
      const filled = () => paragraphsInView(el).length > window.innerHeight / BLOCK_PX - 2
      await until(filled)
      const middle = shownParagraphs(el)
      expect(middle).not.toContain(0)
      expect(middle).toEqual([...middle].sort((a, b) => a - b))
      expect(filled()).toBe(true)
      expect(el.querySelectorAll('[aria-hidden="true"].kvl-unshown').length).toBeGreaterThan(0)
    })

    it('takes edits in blocks not shown and shows them once scrolled to', async () => {
      fakeLayout()
      const text = paragraphs(600)
      const el = await mount({ 'Main.md': '' }, text)
      const first = el.querySelector('p')
      editor.content = text.replace('Paragraph 500.', 'Paragraph 500 edited.') + '\n\nAdded at the end.'
      await flush(150)
      expect(el.querySelector('p')).toBe(first)
      expect(el.textContent).not.toContain('edited')
      // Scrolling down a screen at a time reaches it.
      for (let i = 0; i < 100 && !el.textContent.includes('Paragraph 500 edited.'); i++) {
        await scrollTo(el, el.scrollTop + window.innerHeight)
      }
      expect(el.textContent).toContain('Paragraph 500 edited.')
      await scrollTo(el, 1e6)
      await until(() => el.textContent.includes('Added at the end.'))
      expect(el.lastElementChild.textContent).toBe('Added at the end.')
    })

    it('shows a far heading for a heading scroll and scrolls to it', async () => {
      fakeLayout()
      const scrolled = []
      vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function () {
        scrolled.push(this)
      })
      const text = paragraphs(600, (i) => (i === 450 ? '\n\n## Far Down' : ''))
      const el = await mount({ 'Main.md': '' }, text)
      expect(el.querySelector('#kvl-h-far-down')).toBeNull()
      editor.pendingJump = { anchor: 'Far Down' }
      editor.content = text + '\n\nmore'
      await until(() => scrolled.length > 0)
      expect(scrolled[0].id).toBe('kvl-h-far-down')
      expect(scrolled[0].isConnected).toBe(true)
    })

    it('fills an embed once its block is shown', async () => {
      fakeLayout()
      const text = paragraphs(600, (i) => (i === 599 ? '\n\n![[A]]' : ''))
      const el = await mount({ 'Main.md': '', 'A.md': 'embedded text' }, text)
      await flush()
      expect(backend.argsOf('read_text_file')).toHaveLength(0)
      await scrollTo(el, 1e6)
      await until(() => el.querySelector('.kvl-embed-body'))
      expect(el.querySelector('.kvl-embed-body').textContent.trim()).toBe('embedded text')
    })
  })
})

