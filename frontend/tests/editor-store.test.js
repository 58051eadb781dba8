// @vitest-environment happy-dom
// The editor store against the fake backend with fake timers: the 400 ms autosave, writes that overlap
// changes, and no text lost or written to the wrong note when the store leaves a note.
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend, settle } from './support/backend-fake.js'
import { countWords, countWordsAfterEdit, spanBetween, useEditorStore } from '../stores/editor.js'
import { useVaultStore } from '../stores/vault.js'
import { applyLanguage } from '../i18n/index.js'

let backend
let editor

// A backend command that answers only when the test says so.
function gate(cmd) {
  const body = backend.commands[cmd]
  const waiting = []
  backend.commands[cmd] = (args) =>
    new Promise((resolve, reject) => waiting.push({ args, release: () => resolve(body(args)), fail: reject }))
  return waiting
}

const writes = () => backend.argsOf('write_text_file').map(({ path, content }) => ({ path, content }))
// The commands sent, reads and writes with their paths. Every write first reads its file, so that
// another program's change not yet announced is never written over.
const steps = () =>
  backend.calls.map(({ cmd, args }) =>
    cmd === 'read_text_file' ? `read ${args.path}` : cmd === 'write_text_file' ? `write ${args.path}` : cmd,
  )
const withoutReads = () => backend.names().filter((name) => name !== 'read_text_file')

beforeEach(async () => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  backend = installBackend({
    folders: ['/v', '/w'],
    files: { 'a.md': 'A', 'b.md': 'B' },
  })
  await useVaultStore().open('/v')
  editor = useEditorStore()
  await editor.openNote('a.md')
  backend.calls.length = 0
})
afterEach(() => {
  vi.useRealTimers()
  delete globalThis.confirm
})

describe('autosave', () => {
  it('writes once, 400 ms after the last change', async () => {
    for (const text of ['A1', 'A12', 'A123']) {
      editor.setContent(text)
      await vi.advanceTimersByTimeAsync(300)
    }
    await vi.advanceTimersByTimeAsync(99)
    expect(writes()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(writes()).toEqual([{ path: 'a.md', content: 'A123' }])
    expect(editor.isDirty).toBe(false)
    await vi.advanceTimersByTimeAsync(2000)
    expect(writes()).toHaveLength(1)
  })

  it('a change made during a write stays dirty and goes with the next autosave', async () => {
    const held = gate('write_text_file')
    editor.setContent('A1')
    await vi.advanceTimersByTimeAsync(400)
    expect(editor.saving).toBe(true)
    editor.setContent('A12')
    held.shift().release()
    await settle()
    expect(editor.saving).toBe(false)
    expect(editor.savedContent).toBe('A1')
    expect(editor.isDirty).toBe(true)
    await vi.advanceTimersByTimeAsync(400)
    held.shift().release()
    await settle()
    expect(writes().map((w) => w.content)).toEqual(['A1', 'A12'])
    expect(editor.isDirty).toBe(false)
  })

  it('a failed autosave leaves the note dirty, shows the error, and the next change tries again', async () => {
    backend.fail('write_text_file', '写入失败：disk full')
    editor.setContent('A1')
    await vi.advanceTimersByTimeAsync(400)
    expect([editor.saving, editor.isDirty, editor.saveError]).toEqual([false, true, '写入失败：disk full'])
    expect(editor.savedContent).toBe('A')
    editor.setContent('A12')
    await vi.advanceTimersByTimeAsync(400)
    expect(writes().map((w) => w.content)).toEqual(['A1', 'A12'])
  })

  it.each([
    ['abc def', 2],
    ['##', 0],
    ['中文 text-here', 4],
    ['你好 world', 3],
    ['a\u3000b\u00a0c\u2003d', 4],
    ['[[Plan]](x)!>y', 3],
    ['😀 x', 2],
  ])('counts %j as %i words', (text, n) => {
    expect(countWords(text)).toBe(n)
  })

  it('counts as the plain rule does: marks to spaces, CJK characters one each, then the pieces', () => {
    const plain = (content) => {
      const text = content.replace(/[#*`~[\]()!>-]/g, ' ').replace(/\s+/g, ' ').trim()
      if (text === '') return 0
      const cjk = /[\u4e00-\u9fff\u3400-\u4dbf]/g
      return (text.match(cjk) ?? []).length + text.replace(cjk, ' ').split(/\s+/).filter(Boolean).length
    }
    const alphabet = ['a', 'b', ' ', '\n', '\t', '#', '-', '[', ']', '中', '㐀', '\u3000', '\u00a0', 'é', '😀', '*', '!']
    let seed = 1
    for (let round = 0; round < 300; round++) {
      let text = ''
      for (let i = 0; i < 40; i++) {
        seed = (seed * 1103515245 + 12345) % 2147483648
        text += alphabet[seed % alphabet.length]
      }
      expect(countWords(text), JSON.stringify(text)).toBe(plain(text))
    }
  })
})

describe('word count after an edit', () => {
  const alphabet = ['a', 'b', ' ', '\n', '\n', '#', '-', '中', '\u3000', 'é', '😀', '*']
  let seed = 7
  const next = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648
    return Math.floor(seed / 65536) % n
  }
  const randomText = (n) => Array.from({ length: n }, () => alphabet[next(alphabet.length)]).join('')

  it('counts only the edited lines again and agrees with a full count', () => {
    for (let round = 0; round < 300; round++) {
      const before = randomText(60)
      const from = next(before.length + 1)
      const to = from + next(before.length - from + 1)
      const insert = randomText(next(8))
      const after = before.slice(0, from) + insert + before.slice(to)
      const span = { fromA: from, toA: to, fromB: from, toB: from + insert.length }
      const label = JSON.stringify({ before, from, to, insert })
      expect(countWordsAfterEdit(before, countWords(before), after, span), label).toBe(countWords(after))
      // The span read back from the two texts alone describes the same edit.
      const seen = spanBetween(before, after)
      expect(before.slice(0, seen.fromA) + after.slice(seen.fromB, seen.toB) + before.slice(seen.toA), label).toBe(after)
      expect(countWordsAfterEdit(before, countWords(before), after, seen), label).toBe(countWords(after))
    }
  })

  it.each([
    ['the same text', 'abc', 'abc', { fromA: 3, toA: 3, fromB: 3, toB: 3 }],
    ['a key typed in the middle', 'abcd', 'abXcd', { fromA: 2, toA: 2, fromB: 2, toB: 3 }],
    ['a repeated letter typed', 'aa', 'aaa', { fromA: 2, toA: 2, fromB: 2, toB: 3 }],
    ['a selection replaced', 'one two three', 'one 2 three', { fromA: 4, toA: 7, fromB: 4, toB: 5 }],
    ['everything deleted', 'abc', '', { fromA: 0, toA: 3, fromB: 0, toB: 0 }],
    ['typed into an empty text', '', 'x', { fromA: 0, toA: 0, fromB: 0, toB: 1 }],
  ])('spanBetween: %s', (_, before, after, span) => {
    expect(spanBetween(before, after)).toEqual(span)
  })

  it.each([
    ['joining two lines joins their words', 'ab\ncd', { fromA: 2, toA: 3, fromB: 2, toB: 2 }, 'abcd', 1],
    ['a line feed splits a word', 'abcd', { fromA: 2, toA: 2, fromB: 2, toB: 3 }, 'ab\ncd', 2],
    ['typing at the end of the last line', 'one two', { fromA: 7, toA: 7, fromB: 7, toB: 9 }, 'one two x', 3],
    ['deleting everything', 'a b\nc', { fromA: 0, toA: 5, fromB: 0, toB: 0 }, '', 0],
  ])('setContent with a span: %s', (_, before, span, after, words) => {
    editor.setContent(before)
    expect(editor.wordCount).toBe(countWords(before))
    editor.setContent(after, span)
    expect(editor.wordCount).toBe(words)
  })

  it('falls back to a full count when the span does not fit the texts or the text changed meanwhile', () => {
    editor.setContent('one two')
    expect(editor.wordCount).toBe(2)
    editor.setContent('one two three', { fromA: 0, toA: 1, fromB: 0, toB: 1 })
    expect(editor.wordCount).toBe(3)
    editor.content = 'x y z w'
    editor.setContent('x y z w v', { fromA: 13, toA: 13, fromB: 13, toB: 15 })
    expect(editor.wordCount).toBe(5)
  })
})

describe('leaving a note', () => {
  it('opening another note writes the pending text to its own path first', async () => {
    editor.setContent('A typed')
    await editor.openNote('b.md')
    // The write itself refuses a file another program changed: no read comes before it.
    expect(steps()).toEqual(['write a.md', 'read b.md'])
    expect(writes()).toEqual([{ path: 'a.md', content: 'A typed' }])
    expect([editor.activePath, editor.content, editor.isDirty]).toEqual(['b.md', 'B', false])
    await vi.advanceTimersByTimeAsync(1000)
    expect(writes()).toHaveLength(1)
  })

  it('a write in flight finishes before the pending text is written', async () => {
    const held = gate('write_text_file')
    editor.setContent('A1')
    await vi.advanceTimersByTimeAsync(400)
    editor.setContent('A12')
    const opening = editor.openNote('b.md')
    await settle()
    expect(held).toHaveLength(1)
    held.shift().release()
    await settle()
    expect(held.map((h) => h.args)).toEqual([{ path: 'a.md', content: 'A12', expected: 'A1', must_exist: true }])
    held.shift().release()
    await opening
    expect(backend.state.files['a.md']).toBe('A12')
    expect(editor.activePath).toBe('b.md')
  })

  it('a failed write keeps the note open and dirty, shows the error and opens nothing', async () => {
    backend.fail('write_text_file', '写入失败：disk full')
    editor.setContent('A typed')
    await expect(editor.openNote('b.md')).rejects.toBe('写入失败：disk full')
    expect([editor.activePath, editor.content, editor.isDirty]).toEqual(['a.md', 'A typed', true])
    expect(editor.saveError).toBe('写入失败：disk full')
    expect(steps()).not.toContain('read b.md')
  })

  it('text typed while the next note is read is written to its own note', async () => {
    const read = backend.commands.read_text_file
    const held = []
    backend.commands.read_text_file = (args) =>
      args.path === 'b.md' ? new Promise((resolve) => held.push({ release: () => resolve(read(args)) })) : read(args)
    const opening = editor.openNote('b.md')
    await settle()
    editor.setContent('A late')
    held.shift().release()
    await opening
    expect(writes()).toEqual([{ path: 'a.md', content: 'A late' }])
    expect([editor.activePath, editor.content]).toEqual(['b.md', 'B'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(writes().every((w) => w.path === 'a.md')).toBe(true)
  })

  it('a note that cannot be read leaves the open note as it was', async () => {
    await expect(editor.openNote('missing.md')).rejects.toMatch(/^读取失败：/)
    expect([editor.activePath, editor.content]).toEqual(['a.md', 'A'])
  })

  it('of two opens in a row the later one wins', async () => {
    const first = editor.openNote('b.md')
    const second = editor.openNote('a.md')
    await Promise.all([first, second])
    expect(editor.activePath).toBe('a.md')
  })

  it('reset writes the pending text, then empties the store', async () => {
    editor.setContent('A typed')
    const token = editor.openToken
    await editor.reset()
    expect(backend.state.files['a.md']).toBe('A typed')
    expect([editor.activePath, editor.content, editor.savedContent, editor.pendingJump]).toEqual(['', '', '', null])
    expect(editor.openToken).toBe(token + 1)
  })

  it('reset with a failing write rejects and keeps the note', async () => {
    backend.fail('write_text_file', '写入失败：x')
    editor.setContent('A typed')
    await expect(editor.reset()).rejects.toBe('写入失败：x')
    expect([editor.activePath, editor.content]).toEqual(['a.md', 'A typed'])
  })

  it('discard cancels the pending save and writes nothing', async () => {
    editor.setContent('A typed')
    editor.discard()
    await vi.advanceTimersByTimeAsync(1000)
    expect(writes()).toEqual([])
    expect(editor.isOpen).toBe(false)
  })

  it('flush resolves once written and rejects with the error, staying dirty', async () => {
    editor.setContent('A1')
    await editor.flush()
    expect(backend.state.files['a.md']).toBe('A1')
    backend.fail('write_text_file', 'nope')
    editor.setContent('A2')
    await expect(editor.flush()).rejects.toBe('nope')
    expect(editor.isDirty).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(editor.saving).toBe(false)
  })

  it('closing the vault writes the pending text first; a failed write keeps the vault open', async () => {
    const vault = useVaultStore()
    editor.setContent('A typed')
    await vault.close()
    expect(withoutReads().slice(0, 2)).toEqual(['write_text_file', 'close_vault'])
    expect(backend.state.files['a.md']).toBe('A typed')
    expect([vault.opened, editor.isOpen]).toEqual([false, false])

    await vault.open('/v')
    await editor.openNote('a.md')
    backend.calls.length = 0
    backend.fail('write_text_file', '写入失败：x')
    editor.setContent('A again')
    await expect(vault.close()).rejects.toBe('写入失败：x')
    expect([vault.opened, editor.activePath, editor.content, editor.saveError]).toEqual([true, 'a.md', 'A again', '写入失败：x'])
    expect(backend.names()).not.toContain('close_vault')
  })

  it('switching to another vault writes the note first and leaves no note of the old vault open', async () => {
    const vault = useVaultStore()
    editor.setContent('A typed')
    await vault.open('/w')
    expect(withoutReads().slice(0, 2)).toEqual(['write_text_file', 'open_vault'])
    expect(backend.state.files['a.md']).toBe('A typed')
    expect(editor.isOpen).toBe(false)
  })

  it('a rename writes the pending text first and holds every write until it answered', async () => {
    backend.commands.rename_path = ({ path, newName }) => {
      const to = newName + '.md'
      backend.state.files[to] = backend.state.files[path]
      delete backend.state.files[path]
      return to
    }
    editor.setContent('A typed')
    const held = gate('rename_path')
    const renaming = editor.renameOpen('Z')
    await settle()
    editor.setContent('A more')
    await vi.advanceTimersByTimeAsync(400)
    expect(writes().map((w) => w.path)).toEqual(['a.md'])
    held.shift().release()
    await renaming
    await settle()
    expect(editor.activePath).toBe('Z.md')
    expect(writes()).toEqual([
      { path: 'a.md', content: 'A typed' },
      { path: 'Z.md', content: 'A more' },
    ])
    expect('a.md' in backend.state.files).toBe(false)
  })
})

describe('outside changes', () => {
  const changed = (path) => ({ updated: [{ path, title: path, aliases: [], tags: [] }], removed: [] })

  it('a clean editor takes the file text without writing it back', async () => {
    backend.state.files['a.md'] = 'A from sync'
    await editor.applyOutsideChange(changed('a.md'))
    expect([editor.content, editor.savedContent]).toEqual(['A from sync', 'A from sync'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(writes()).toEqual([])
  })

  it('the store’s own write changes nothing', async () => {
    editor.setContent('A mine')
    await vi.advanceTimersByTimeAsync(400)
    globalThis.confirm = vi.fn(() => true)
    await editor.applyOutsideChange(changed('a.md'))
    expect(editor.content).toBe('A mine')
    expect(globalThis.confirm).not.toHaveBeenCalled()
  })

  it('a dirty editor merges changes that do not overlap, asks nothing, and writes both sides', async () => {
    globalThis.confirm = vi.fn(() => true)
    backend.state.files['a.md'] = 'title\n\nbody\n'
    await editor.openNote('a.md')
    editor.setContent('title typed\n\nbody\n')
    backend.state.files['a.md'] = 'title\n\nbody\nappended\n'
    await editor.applyOutsideChange(changed('a.md'))
    expect(globalThis.confirm).not.toHaveBeenCalled()
    expect(editor.content).toBe('title typed\n\nbody\nappended\n')
    expect(editor.isDirty).toBe(true)
    await vi.advanceTimersByTimeAsync(400)
    expect(backend.state.files['a.md']).toBe('title typed\n\nbody\nappended\n')
    expect(editor.isDirty).toBe(false)
    expect(editor.conflictCopies).toEqual([])
  })

  it.each([
    ['en', 'd/n (conflict copy 2026-12-17 0412)'],
    ['zh', 'd/n（冲突副本 2026-12-17 0412）'],
  ])('overlapping changes keep the typed text and the file version in a conflict copy (%s)', async (lang, name) => {
    applyLanguage(lang)
    onTestFinished(() => applyLanguage('zh'))
    globalThis.confirm = vi.fn(() => true)
    vi.setSystemTime(new Date(2026, 11, 17, 4, 12))
    backend.state.files['d/n.md'] = 'a\n'
    backend.state.files[`${name}.md`] = 'an older copy'
    await editor.openNote('d/n.md')
    editor.setContent('a mine\n')
    backend.state.files['d/n.md'] = 'a theirs\n'
    await editor.applyOutsideChange(changed('d/n.md'))
    await settle()
    const copy = `${name} 2.md`
    expect(editor.conflictCopies).toEqual([copy])
    expect(backend.state.files[copy]).toBe('a theirs\n')
    expect(backend.state.files[`${name}.md`]).toBe('an older copy')
    expect(backend.state.files['d/n.md']).toBe('a mine\n')
    expect([editor.content, editor.isDirty]).toEqual(['a mine\n', false])
    expect(globalThis.confirm).not.toHaveBeenCalled()
    editor.dismissConflicts()
    expect(editor.conflictCopies).toEqual([])
  })

  it('a change of another note is left alone', async () => {
    await editor.applyOutsideChange(changed('b.md'))
    expect(backend.names()).toEqual([])
  })
})

describe('the open note removed or moved by another program', () => {
  const note = (path, size) => ({ path, title: path, aliases: [], tags: [], size })
  const report = (removed, updated = []) => ({ updated, removed, canvas_changed: [], graph_changed: [] })

  it.each([
    ['clean', ''],
    ['dirty', ' typed'],
  ])('removed while %s: the notice, the text kept, the file made again only by the next edit', async (_, typed) => {
    if (typed) editor.setContent('A' + typed)
    delete backend.state.files['a.md']
    await editor.applyOutsideChange(report(['a.md']))
    expect(editor.fileNotice).toEqual({ kind: 'gone', path: 'a.md' })
    await vi.advanceTimersByTimeAsync(3000)
    expect('a.md' in backend.state.files).toBe(false)
    expect([editor.activePath, editor.content, editor.isDirty]).toEqual(['a.md', 'A' + typed, typed !== ''])
    editor.setContent('A' + typed + '!')
    await vi.advanceTimersByTimeAsync(400)
    expect(backend.state.files['a.md']).toBe('A' + typed + '!')
    expect(editor.fileNotice).toBe(null)
  })

  it('moved while dirty (one report: removed, and a new note holding its text): followed', async () => {
    backend.state.files['x/old.md'] = 'same size'
    await editor.openNote('x/old.md')
    editor.setContent('same size typed')
    backend.state.files['y/old.md'] = 'same size'
    backend.state.files['y/other.md'] = 'other text'
    backend.state.files['y/twin.md'] = 'same size'
    delete backend.state.files['x/old.md']
    const knownBefore = new Set(['a.md', 'b.md', 'x/old.md', 'y/twin.md'])
    const change = report(['x/old.md'], [note('y/other.md', 10), note('y/twin.md', 9), note('y/old.md', 9)])
    await editor.applyOutsideChange(change, knownBefore)
    expect(editor.activePath).toBe('y/old.md')
    expect(editor.fileNotice).toEqual({ kind: 'moved', from: 'x/old.md', to: 'y/old.md' })
    await vi.advanceTimersByTimeAsync(2000)
    expect(backend.state.files['y/old.md']).toBe('same size typed')
    expect(backend.state.files['y/twin.md']).toBe('same size')
    expect('x/old.md' in backend.state.files).toBe(false)
    // A note whose size differs is not read to find it.
    expect(backend.argsOf('read_text_file').map((a) => a.path)).not.toContain('y/other.md')
  })

  it('removed with no new note holding its text: not followed to a note that was there before', async () => {
    editor.setContent('A typed')
    delete backend.state.files['a.md']
    await editor.applyOutsideChange(report(['a.md'], [note('b.md', 1)]), new Set(['a.md', 'b.md']))
    expect([editor.activePath, editor.fileNotice?.kind]).toEqual(['a.md', 'gone'])
  })

  it('the vault folder itself gone: no notice of the note, the write goes on and answers the error', async () => {
    editor.setContent('A typed')
    backend.commands.path_exists = () => false
    backend.commands.write_text_file = () => {
      throw '知识库文件夹已不存在（被移动或删除）：/v'
    }
    await editor.applyOutsideChange(report(['a.md', 'b.md']))
    await vi.advanceTimersByTimeAsync(400)
    expect(editor.fileNotice).toBe(null)
    expect(editor.saveError).toBe('知识库文件夹已不存在（被移动或删除）：/v')
    expect([editor.content, editor.isDirty]).toEqual(['A typed', true])
  })

  it('renaming its folder holds its writes until the rename answers; they then go to the new path', async () => {
    backend.state.files['f/n.md'] = 'N'
    await editor.openNote('f/n.md')
    editor.setContent('N typed')
    const moved = await editor.moveHoldingOpen(
      async () => {
        backend.state.files['g/n.md'] = backend.state.files['f/n.md']
        delete backend.state.files['f/n.md']
        // Typing goes on while the rename is under way.
        editor.setContent('N typed during')
        await vi.advanceTimersByTimeAsync(2000)
        return 'g'
      },
      (folder) => `${folder}/n.md`,
    )
    expect([moved, editor.activePath]).toEqual(['g', 'g/n.md'])
    await vi.advanceTimersByTimeAsync(2000)
    expect(backend.state.files).toMatchObject({ 'g/n.md': 'N typed during' })
    expect(['f/n.md' in backend.state.files, editor.fileNotice, editor.isDirty]).toEqual([false, null, false])
  })

  it('deleting the open note holds its writes until the delete answers; a failed delete keeps it', async () => {
    editor.setContent('A typed')
    const refused = editor.deleteHoldingOpen(() => {
      editor.setContent('A typed more')
      return Promise.reject('删除失败：no trash')
    })
    await expect(refused).rejects.toBe('删除失败：no trash')
    expect(backend.state.files['a.md']).toBe('A typed')
    expect([editor.activePath, editor.content, editor.isDirty]).toEqual(['a.md', 'A typed more', true])
    // A delete that succeeds lets the note go, and nothing typed during it makes the file again.
    await editor.deleteHoldingOpen(async () => {
      editor.setContent('A last')
      delete backend.state.files['a.md']
    })
    await vi.advanceTimersByTimeAsync(3000)
    expect(['a.md' in backend.state.files, editor.activePath]).toEqual([false, ''])
  })
})

describe('a view holding the text', () => {
  // A stand-in for the source editor: its own text, read by the store only when needed.
  function attachView() {
    const view = { text: editor.content, reads: 0 }
    view.detach = editor.attachText({
      getText: () => {
        view.reads++
        return view.text
      },
      setText: (text) => {
        view.text = text
        editor.changed(null)
      },
    })
    view.type = (more) => {
      view.text += more
      editor.changed(null)
    }
    return view
  }

  it('keystrokes read no text; content asks the view once per change', async () => {
    const view = attachView()
    for (const c of 'typed') view.type(c)
    expect(view.reads).toBe(0)
    expect(editor.isDirty).toBe(true)
    expect([editor.content, editor.content]).toEqual(['Atyped', 'Atyped'])
    expect(view.reads).toBe(1)
    await vi.advanceTimersByTimeAsync(400)
    expect(writes()).toEqual([{ path: 'a.md', content: 'Atyped' }])
    expect(editor.isDirty).toBe(false)
  })

  it('a text set from elsewhere goes into the view', () => {
    const view = attachView()
    editor.setContent('from the properties panel')
    expect(view.text).toBe('from the properties panel')
    expect(editor.isDirty).toBe(true)
  })

  it('continuous typing reaches the disk at the latest 2 s after the first key', async () => {
    const view = attachView()
    for (let i = 0; i < 25; i++) {
      view.type('x')
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(writes().map((w) => w.content)).toEqual(['A' + 'x'.repeat(20)])
  })

  it('a merge with the file reaches the view, and detaching hands the text back to the store', async () => {
    backend.state.files['a.md'] = 'top\n\nend\n'
    await editor.openNote('a.md')
    const view = attachView()
    view.text = 'top typed\n\nend\n'
    editor.changed(null)
    backend.state.files['a.md'] = 'top\n\nend\nline\n'
    await editor.applyOutsideChange({ updated: [{ path: 'a.md' }], removed: [] })
    expect(view.text).toBe('top typed\n\nend\nline\n')
    view.detach()
    view.text = 'gone'
    expect(editor.content).toBe('top typed\n\nend\nline\n')
  })

  it('closing the window while typing writes the text held by the view', async () => {
    const view = attachView()
    view.type(' last keys')
    await editor.flush()
    expect(writes()).toEqual([{ path: 'a.md', content: 'A last keys' }])
  })
})
