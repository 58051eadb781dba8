// One file document per file, shared by the views of that file, against an in-memory disk with fake
// timers: shared loads and writes, each view shown the others' edits, renames followed, the last
// view's release, flushAll; and a form saved by its button through the document.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createDocumentRegistry } from '../documents/documentRegistry.js'
import { createDocumentForm } from '../documents/documentForm.js'
import { createFileDocument, SAVE_QUIET_MS } from '../documents/fileDocument.js'

// A disk whose writes refuse a file that no longer holds the text they expect, as the backend's do.
function makeDisk(files) {
  const disk = {
    files: { ...files },
    reads: [],
    writes: [],
    failWrites: null,
    io: {
      comparesOnWrite: true,
      read: async (path) => {
        disk.reads.push(path)
        if (!(path in disk.files)) throw new Error(`no file ${path}`)
        return disk.files[path]
      },
      write: async (path, text, expected) => {
        if (disk.failWrites) throw new Error(disk.failWrites)
        if (expected != null && disk.files[path] !== expected) throw { changedOnDisk: true }
        disk.writes.push({ path, text })
        disk.files[path] = text
      },
      writeConflictCopy: async (path, text) => {
        const copy = `${path} (copy ${Object.keys(disk.files).length})`
        disk.files[copy] = text
        return copy
      },
    },
  }
  return disk
}

let disk
let registry
let made

beforeEach(() => {
  vi.useFakeTimers()
  disk = makeDisk({ 'n.md': 'one\ntwo\nthree', 'm.md': 'M' })
  made = 0
  registry = createDocumentRegistry((path, kind, callbacks) => {
    made++
    return createFileDocument({ path, ...kind, ...callbacks })
  })
})
afterEach(() => vi.useRealTimers())

// A view of a file: its own text, what it was shown, and its handle on the document.
function view(path = 'n.md', extra = {}) {
  const v = { text: '', shown: [], saved: [], conflicts: [], errors: [] }
  v.doc = registry.acquire(
    path,
    { io: disk.io },
    {
      onText: (text) => {
        v.text = text
        v.shown.push(text)
      },
      onSaved: (text) => v.saved.push(text),
      onConflict: ({ copyPath }) => v.conflicts.push(copyPath),
      onError: (error) => v.errors.push(String(error.message ?? error)),
      ...extra,
    },
  )
  v.open = async () => {
    v.text = await v.doc.load()
    return v
  }
  v.type = (text) => {
    v.text = text
    v.doc.edited(() => v.text)
  }
  return v
}

const quiet = () => vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)

describe('one document per file', () => {
  it('two views of a file share one document: one read, their writes in one queue, the last text written', async () => {
    const [a, b] = await Promise.all([view().open(), view().open()])
    expect(made).toBe(1)
    expect(disk.reads).toEqual(['n.md'])
    expect(registry.holders('n.md')).toBe(2)
    // Views that come later look at the file once more, together.
    await Promise.all([view().open(), view().open(), view().open()])
    expect(disk.reads).toEqual(['n.md', 'n.md'])
    a.type('one\ntwo\nthree\nA')
    b.type(b.text + '\nB')
    await quiet()
    expect(disk.writes).toEqual([{ path: 'n.md', text: 'one\ntwo\nthree\nA\nB' }])
    expect(a.saved).toEqual(['one\ntwo\nthree\nA\nB'])
    expect(b.saved).toEqual(a.saved)
  })

  it('shows each view the others’ edits, never its own', async () => {
    const a = await view().open()
    const b = await view().open()
    const c = await view('m.md').open()
    a.type('edited in a')
    expect(a.shown).toEqual([])
    expect(b.shown).toEqual(['edited in a'])
    b.type('edited in b')
    expect(a.text).toBe('edited in b')
    expect(b.shown).toEqual(['edited in a'])
    expect(c.shown).toEqual([])
  })

  it('a view that comes later loads the pending text of the others and the file’s change since', async () => {
    const a = await view().open()
    a.type('one\ntwo\nthree\nmine')
    disk.files['n.md'] = 'ZERO\none\ntwo\nthree'
    const b = await view().open()
    expect(b.text).toBe('ZERO\none\ntwo\nthree\nmine')
    expect(a.text).toBe(b.text)
    await quiet()
    expect(disk.files['n.md']).toBe('ZERO\none\ntwo\nthree\nmine')
  })

  it('tells every view of a change on disk once, and of a conflict copy', async () => {
    const a = await view().open()
    const b = await view().open()
    disk.files['n.md'] = 'outside'
    await a.doc.diskChanged()
    expect(a.shown).toEqual(['outside'])
    expect(b.shown).toEqual(['outside'])
    a.type('mine')
    disk.files['n.md'] = 'outside again'
    await quiet()
    expect(disk.files['n.md']).toBe('mine')
    const copy = a.conflicts[0]
    expect(disk.files[copy]).toBe('outside again')
    expect(b.conflicts).toEqual([copy])
  })

  it('follows a rename, by a view or inside the document, and files the document under its new path', async () => {
    const a = await view().open()
    a.doc.path = 'renamed.md'
    expect(registry.find('n.md')).toBeNull()
    expect(registry.find('renamed.md')).not.toBeNull()
    disk.files['renamed.md'] = disk.files['n.md']
    delete disk.files['n.md']
    const b = await view('renamed.md').open()
    expect(made).toBe(1)
    b.type('typed after the rename')
    await quiet()
    expect(disk.writes).toEqual([{ path: 'renamed.md', text: 'typed after the rename' }])
    // The document itself takes a new path (as when it follows a rename on disk).
    Object.getPrototypeOf(a.doc).path = 'again.md'
    expect(registry.find('again.md')).not.toBeNull()
    expect(registry.find('renamed.md')).toBeNull()
  })

  it('the document lives while a view holds it; after the last release the file is read afresh', async () => {
    const a = await view().open()
    const b = await view().open()
    b.type('pending in b')
    b.doc.dispose()
    b.doc.edited(() => 'after release')
    expect(registry.holders('n.md')).toBe(1)
    await quiet()
    expect(disk.files['n.md']).toBe('pending in b')
    a.doc.dispose()
    expect(registry.find('n.md')).toBeNull()
    disk.files['n.md'] = 'changed while nobody held it'
    const c = await view().open()
    expect(made).toBe(2)
    expect(c.text).toBe('changed while nobody held it')
  })

  it('flushAll writes every pending document at once and rejects with a failure', async () => {
    const a = await view().open()
    const b = await view('m.md').open()
    a.type('A now')
    b.type('M now')
    await registry.flushAll()
    expect(disk.files['n.md']).toBe('A now')
    expect(disk.files['m.md']).toBe('M now')
    a.type('A later')
    disk.failWrites = 'disk full'
    await expect(registry.flushAll()).rejects.toThrow('disk full')
    expect(a.doc.dirty).toBe(true)
  })
})

describe('a form saved by its button', () => {
  function formView(path = 'n.md') {
    const field = { text: null }
    const form = createDocumentForm({ getText: () => field.text, setText: (t) => (field.text = t) })
    const doc = registry.acquire(path, { io: disk.io }, form.listeners)
    form.attach(doc)
    field.open = async () => {
      await form.load()
      field.text = form.latest()
      return field
    }
    return Object.assign(field, { form, doc })
  }

  it('writes nothing until saved, then merges another program’s change made meanwhile', async () => {
    const f = await formView().open()
    f.text = 'one\ntwo\nthree\nfrom the form'
    await vi.advanceTimersByTimeAsync(5000)
    expect(disk.writes).toEqual([])
    disk.files['n.md'] = 'stamped\none\ntwo\nthree'
    await f.form.save()
    expect(disk.files['n.md']).toBe('stamped\none\ntwo\nthree\nfrom the form')
    expect(f.text).toBe(disk.files['n.md'])
  })

  it.each([
    // [what the other side did, the field, file after the save, conflict copy]
    ['changed the same line', 'one\nTWO\nthree', 'one\ntwo (form)\nthree', 'one\ntwo (form)\nthree', 'one\nTWO\nthree'],
    ['changed another line', 'ONE\ntwo\nthree', 'one\ntwo\nthree (form)', 'ONE\ntwo\nthree (form)', null],
  ])('another view of the file %s: the save merges it or keeps it in a copy', async (_, other, field, file, copy) => {
    const f = await formView().open()
    const editor = await view().open()
    f.text = field
    editor.type(other)
    await f.form.save()
    expect(disk.files['n.md']).toBe(file)
    expect(editor.text).toBe(file)
    const copies = Object.keys(disk.files).filter((p) => p.includes('(copy'))
    expect(copies.map((p) => disk.files[p])).toEqual(copy === null ? [] : [copy])
  })

  it('an untouched field shows another view’s edit; a touched one takes it merged', async () => {
    const f = await formView().open()
    const editor = await view().open()
    editor.type('one\ntwo\nthree\nfour')
    expect(f.text).toBe('one\ntwo\nthree\nfour')
    f.text = 'zero\none\ntwo\nthree\nfour'
    editor.type('one\ntwo\nthree\nfour\nfive')
    expect(f.text).toBe('zero\none\ntwo\nthree\nfour\nfive')
  })

  it('a failed save rejects, keeps the field and writes it with the next save', async () => {
    const f = await formView().open()
    f.text = 'kept'
    disk.failWrites = 'read-only'
    await expect(f.form.save()).rejects.toThrow('read-only')
    expect(f.text).toBe('kept')
    disk.failWrites = null
    await f.form.save()
    expect(disk.files['n.md']).toBe('kept')
  })
})
