// The file-backed document against an in-memory disk with fake timers: writes in order, own writes
// recognised by content at any delay, the one rule for a change made by another program, failed
// writes, and the 400 ms / 2 s write schedule.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFileDocument, LONG_TEXT, SAVE_LATEST_MS, SAVE_QUIET_MS } from '../documents/fileDocument.js'
import { conflictCopyName } from '../documents/conflictCopy.js'

// A disk of path -> text. Writes can be held (gate) or made to fail.
function makeDisk(files) {
  const disk = {
    files: { ...files },
    writes: [],
    held: null,
    failNext: null,
    io: {
      read: async (path) => {
        if (!(path in disk.files)) throw new Error(`no file ${path}`)
        return disk.files[path]
      },
      write: async (path, text) => {
        disk.writes.push({ path, text })
        if (disk.held) await disk.held.promise
        if (disk.failNext) {
          const error = disk.failNext
          disk.failNext = null
          throw error
        }
        disk.files[path] = text
      },
      writeConflictCopy: async (path, text) => {
        if (disk.copyFails) throw new Error('copy failed')
        let n = 1
        let copy = `${path} (copy ${n})`
        while (copy in disk.files) copy = `${path} (copy ${++n})`
        disk.files[copy] = text
        return copy
      },
    },
    hold() {
      let release
      const promise = new Promise((r) => (release = r))
      disk.held = { promise, release: () => ((disk.held = null), release()) }
      return disk.held
    },
  }
  return disk
}

// A view: its text and the document's callbacks.
function makeView(disk, path = 'n.md', options = {}) {
  const view = { text: '', shown: [], conflicts: [], errors: [], saved: [], dirty: [] }
  const doc = createFileDocument({
    path,
    io: disk.io,
    onText: (text) => {
      view.text = text
      view.shown.push(text)
      doc.edited(() => view.text)
    },
    onConflict: (c) => view.conflicts.push(c),
    onError: (e) => view.errors.push(String(e.message ?? e)),
    onSaved: (t) => view.saved.push(t),
    onDirty: (d) => view.dirty.push(d),
    ...options,
  })
  view.doc = doc
  view.type = (more) => {
    view.text += more
    doc.edited(() => view.text)
  }
  view.set = (text) => {
    view.text = text
    doc.edited(() => view.text)
  }
  return view
}

async function opened(disk, path = 'n.md') {
  const view = makeView(disk, path)
  view.text = await view.doc.load()
  return view
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('conflictCopyName', () => {
  const when = new Date(2026, 11, 17, 4, 12).getTime()
  it.each([
    ['Note.md', { folder: '', stem: 'Note [2026-12-17 0412]', extension: '.md' }],
    ['a/b/Plan.canvas', { folder: 'a/b', stem: 'Plan [2026-12-17 0412]', extension: '.canvas' }],
    ['a/.hidden', { folder: 'a', stem: '.hidden [2026-12-17 0412]', extension: '' }],
  ])('%s', (path, expected) => {
    expect(conflictCopyName(path, when, (name, time) => `${name} [${time}]`)).toEqual(expected)
  })
})

describe('file document', () => {
  it('a clean document takes the file text', async () => {
    const disk = makeDisk({ 'n.md': 'one' })
    const view = await opened(disk)
    disk.files['n.md'] = 'two'
    await view.doc.diskChanged()
    expect(view.text).toBe('two')
    expect(view.doc.dirty).toBe(false)
    expect(view.doc.base).toBe('two')
    await vi.advanceTimersByTimeAsync(SAVE_LATEST_MS * 2)
    expect(disk.writes).toEqual([])
  })

  it.each([0, 10, 1600, 5000, 60000])('its own write is recognised by content after %i ms', async (delay) => {
    const disk = makeDisk({ 'n.md': 'one' })
    const view = await opened(disk)
    view.type(' more')
    await view.doc.flush()
    await vi.advanceTimersByTimeAsync(delay)
    await view.doc.diskChanged()
    expect(view.shown).toEqual([])
    expect(view.conflicts).toEqual([])
    expect(disk.writes).toEqual([{ path: 'n.md', text: 'one more' }])
  })

  it('a notice that arrives while its write is in flight is handled after it, as its own', async () => {
    const disk = makeDisk({ 'n.md': 'one' })
    const view = await opened(disk)
    view.type('!')
    const gate = disk.hold()
    const flushed = view.doc.flush()
    const noticed = view.doc.diskChanged()
    gate.release()
    await flushed
    await noticed
    expect(view.shown).toEqual([])
    expect(view.doc.dirty).toBe(false)
  })

  it('another program writing the text we last wrote, after a merge, is still taken', async () => {
    const disk = makeDisk({ 'n.md': 'a\nb\nc' })
    const view = await opened(disk)
    disk.files['n.md'] = 'a\nb\nc\nd'
    await view.doc.diskChanged()
    disk.files['n.md'] = 'a\nb\nc'
    await view.doc.diskChanged()
    expect(view.text).toBe('a\nb\nc')
  })

  it('a dirty document merges changes that do not overlap and writes both sides', async () => {
    const disk = makeDisk({ 'n.md': 'title\n\nbody\n' })
    const view = await opened(disk)
    view.set('title typed\n\nbody\n')
    disk.files['n.md'] = 'title\n\nbody\nappended\n'
    await view.doc.diskChanged()
    expect(view.text).toBe('title typed\n\nbody\nappended\n')
    expect(view.doc.dirty).toBe(true)
    expect(view.doc.base).toBe('title\n\nbody\nappended\n')
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.files['n.md']).toBe('title typed\n\nbody\nappended\n')
    expect(view.doc.dirty).toBe(false)
    expect(view.conflicts).toEqual([])
  })

  it('a dirty document whose text the file already holds becomes clean', async () => {
    const disk = makeDisk({ 'n.md': 'a' })
    const view = await opened(disk)
    view.set('b')
    disk.files['n.md'] = 'b'
    await view.doc.diskChanged()
    expect(view.doc.dirty).toBe(false)
    await vi.advanceTimersByTimeAsync(SAVE_LATEST_MS)
    expect(disk.writes).toEqual([])
  })

  it('overlapping changes keep the user text and the file version whole in a conflict copy', async () => {
    const disk = makeDisk({ 'n.md': 'a\nb\n' })
    const view = await opened(disk)
    view.set('a\nb mine\n')
    disk.files['n.md'] = 'a\nb theirs\n'
    await view.doc.diskChanged()
    expect(view.text).toBe('a\nb mine\n')
    expect(view.shown).toEqual([])
    expect(view.conflicts).toEqual([{ path: 'n.md', copyPath: 'n.md (copy 1)' }])
    expect(disk.files['n.md (copy 1)']).toBe('a\nb theirs\n')
    expect(disk.files['n.md']).toBe('a\nb mine\n')
    expect(view.doc.dirty).toBe(false)
    // A second conflict gets a copy of its own: the first is never written over.
    view.set('a\nb mine 2\n')
    disk.files['n.md'] = 'a\nb theirs 2\n'
    await view.doc.diskChanged()
    expect(disk.files['n.md (copy 1)']).toBe('a\nb theirs\n')
    expect(disk.files['n.md (copy 2)']).toBe('a\nb theirs 2\n')
  })

  it('a failed conflict copy stops the write over the file until the copy is written', async () => {
    const disk = makeDisk({ 'n.md': 'a\n' })
    const view = await opened(disk)
    view.set('a mine\n')
    disk.files['n.md'] = 'a theirs\n'
    disk.copyFails = true
    await view.doc.diskChanged()
    expect(view.errors).toEqual(['copy failed'])
    expect(disk.files['n.md']).toBe('a theirs\n')
    expect(view.doc.dirty).toBe(true)
    await expect(view.doc.flush()).rejects.toThrow('copy failed')
    expect(disk.files['n.md']).toBe('a theirs\n')
    disk.copyFails = false
    await view.doc.flush()
    expect(disk.files['n.md (copy 1)']).toBe('a theirs\n')
    expect(disk.files['n.md']).toBe('a mine\n')
  })

  it('a merge function given by the caller decides', async () => {
    const disk = makeDisk({ 'g.json': '{"n":[1]}' })
    const calls = []
    const merge = (base, theirs, mine) => {
      calls.push([base, theirs, mine])
      return mine.includes('clash') ? { conflict: true } : { text: '{"n":[1,2,3]}' }
    }
    const view = makeView(disk, 'g.json', { merge })
    view.text = await view.doc.load()
    view.set('{"n":[1,2]}')
    disk.files['g.json'] = '{"n":[1,3]}'
    await view.doc.diskChanged()
    expect(calls).toEqual([['{"n":[1]}', '{"n":[1,3]}', '{"n":[1,2]}']])
    expect(view.text).toBe('{"n":[1,2,3]}')
    view.set('clash')
    disk.files['g.json'] = '{"n":[9]}'
    await view.doc.diskChanged()
    expect(view.conflicts).toHaveLength(1)
    expect(disk.files['g.json']).toBe('clash')
  })

  it('a write failing mid-way keeps the document dirty, reports the error and marks nothing saved', async () => {
    const disk = makeDisk({ 'n.md': 'one' })
    const view = await opened(disk)
    view.type(' two')
    disk.failNext = new Error('vault folder is gone')
    await expect(view.doc.flush()).rejects.toThrow('vault folder is gone')
    expect(view.errors).toEqual(['vault folder is gone'])
    expect(view.doc.dirty).toBe(true)
    expect(view.doc.base).toBe('one')
    expect(view.saved).toEqual([])
    // A notice now (the file still holds the base) changes nothing.
    await view.doc.diskChanged()
    expect(view.text).toBe('one two')
    await view.doc.flush()
    expect(disk.files['n.md']).toBe('one two')
    expect(view.doc.dirty).toBe(false)
  })

  it('writes one at a time, always the latest text, never an older text after a newer one', async () => {
    const disk = makeDisk({ 'n.md': '' })
    const view = await opened(disk)
    view.type('a')
    const gate = disk.hold()
    const first = view.doc.flush()
    await vi.advanceTimersByTimeAsync(0)
    view.type('b')
    const second = view.doc.flush()
    view.type('c')
    const third = view.doc.flush()
    expect(disk.writes).toHaveLength(1)
    gate.release()
    await Promise.all([first, second, third])
    expect(disk.writes.map((w) => w.text)).toEqual(['a', 'abc'])
    expect(disk.files['n.md']).toBe('abc')
    expect(view.doc.dirty).toBe(false)
  })

  it('an edit during a write leaves the document dirty and is written next', async () => {
    const disk = makeDisk({ 'n.md': '' })
    const view = await opened(disk)
    view.type('a')
    const gate = disk.hold()
    const first = view.doc.flush()
    await vi.advanceTimersByTimeAsync(0)
    view.type('b')
    gate.release()
    await first
    expect(view.doc.dirty).toBe(true)
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.files['n.md']).toBe('ab')
    expect(view.doc.dirty).toBe(false)
  })

  it('writes 400 ms after the last change', async () => {
    const disk = makeDisk({ 'n.md': '' })
    const view = await opened(disk)
    view.type('a')
    await vi.advanceTimersByTimeAsync(300)
    view.type('b')
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS - 1)
    expect(disk.writes).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(disk.writes.map((w) => w.text)).toEqual(['ab'])
  })

  // Keys 100 ms apart for 5 s, then a pause; afterKey runs after each key. The times of the writes,
  // from the first key on.
  async function typedForFiveSeconds(clock = undefined, afterKey = () => {}) {
    const disk = makeDisk({ 'n.md': '' })
    const view = makeView(disk, 'n.md', clock ? { clock } : {})
    view.text = await view.doc.load()
    const start = Date.now()
    const writeTimes = []
    disk.io.write = ((write) => async (path, text) => {
      writeTimes.push(Date.now() - start)
      return write(path, text)
    })(disk.io.write)
    for (let i = 0; i < 50; i++) {
      view.type('x')
      afterKey()
      await vi.advanceTimersByTimeAsync(100)
    }
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.files['n.md']).toBe('x'.repeat(50))
    return writeTimes
  }
  const LAST_KEY_MS = 4900

  it('continuous typing is written at the latest 2 s after its first unsaved change', async () => {
    // Writes at 2 s and 4 s, none in between, and the last keys once typing pauses.
    expect(await typedForFiveSeconds()).toEqual([SAVE_LATEST_MS, SAVE_LATEST_MS * 2, LAST_KEY_MS + SAVE_QUIET_MS])
  })

  // A clock that tells when the page has painted: paint() runs what waits for the next paint.
  function paintingClock() {
    const waiting = new Set()
    const clock = {
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (id) => clearTimeout(id),
      afterPaint(fn) {
        waiting.add(fn)
        return () => waiting.delete(fn)
      },
      waiting: () => waiting.size,
      paint() {
        const due = [...waiting]
        waiting.clear()
        for (const fn of due) fn()
      },
    }
    return clock
  }

  it('during continuous typing, a write due soon after a change starts once that change is painted', async () => {
    const clock = paintingClock()
    // The key typed 100 ms before the 2 s bound (less than EARLY_MS) is painted, then written.
    const writeTimes = await typedForFiveSeconds(clock, () => clock.paint())
    expect(writeTimes).toEqual([SAVE_LATEST_MS - 100, SAVE_LATEST_MS * 2 - 100, LAST_KEY_MS + SAVE_QUIET_MS])
  })

  it('with no paint (a hidden window), continuous typing is still written 2 s after its first change', async () => {
    const clock = paintingClock()
    expect(await typedForFiveSeconds(clock)).toEqual([SAVE_LATEST_MS, SAVE_LATEST_MS * 2, LAST_KEY_MS + SAVE_QUIET_MS])
    // The waits for a paint were given up when the timer started their writes.
    expect(clock.waiting()).toBe(0)
  })

  it('a flush while an early write waits for the paint writes once, and the paint then starts nothing', async () => {
    const clock = paintingClock()
    const disk = makeDisk({ 'n.md': '' })
    const view = makeView(disk, 'n.md', { clock })
    view.text = await view.doc.load()
    // Keys 100 ms apart: the one at 1.9 s waits for its paint to be written.
    for (let i = 0; i < 19; i++) {
      view.type('x')
      await vi.advanceTimersByTimeAsync(100)
    }
    view.type('y')
    expect(clock.waiting()).toBe(1)
    await view.doc.flush()
    view.doc.dispose()
    expect(clock.waiting()).toBe(0)
    clock.paint()
    await vi.advanceTimersByTimeAsync(SAVE_LATEST_MS)
    expect(disk.writes.map((w) => w.text)).toEqual(['x'.repeat(19) + 'y'])
  })

  it('a pause in typing is written 400 ms after the last change, without waiting for a paint', async () => {
    const clock = paintingClock()
    const disk = makeDisk({ 'n.md': '' })
    const view = makeView(disk, 'n.md', { clock })
    view.text = await view.doc.load()
    view.type('a')
    expect(clock.waiting()).toBe(0)
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.writes.map((w) => w.text)).toEqual(['a'])
  })

  it('a change undone before the write is due writes nothing', async () => {
    const disk = makeDisk({ 'n.md': 'a' })
    const view = await opened(disk)
    view.set('ab')
    view.set('a')
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.writes).toEqual([])
    expect(view.doc.dirty).toBe(false)
  })

  it('a rename inside exclusive moves the following writes to the new path', async () => {
    const disk = makeDisk({ 'n.md': 'a' })
    const view = await opened(disk)
    view.type('b')
    await view.doc.flush()
    let release
    const renamed = view.doc.exclusive(
      () =>
        new Promise((r) => {
          release = () => {
            disk.files['m.md'] = disk.files['n.md']
            delete disk.files['n.md']
            view.doc.path = 'm.md'
            r()
          }
        }),
    )
    view.type('c')
    const flushed = view.doc.flush()
    await vi.advanceTimersByTimeAsync(0)
    expect(disk.writes).toHaveLength(1)
    release()
    await renamed
    await flushed
    expect(disk.files).toEqual({ 'm.md': 'abc' })
  })

  it('a removed file leaves the view its text', async () => {
    const disk = makeDisk({ 'n.md': 'a' })
    const view = await opened(disk)
    view.type('b')
    delete disk.files['n.md']
    await view.doc.diskChanged()
    expect(view.text).toBe('ab')
    expect(view.doc.dirty).toBe(true)
  })
})

describe('a write reads the file first', () => {
  it('an append whose notice has not come yet is merged, not written over', async () => {
    const disk = makeDisk({ 'n.md': 'top\n\nend\n' })
    const view = await opened(disk)
    view.set('top typed\n\nend\n')
    disk.files['n.md'] = 'top\n\nend\nappended\n'
    await view.doc.flush()
    expect(disk.files['n.md']).toBe('top typed\n\nend\nappended\n')
    expect(view.text).toBe('top typed\n\nend\nappended\n')
    expect(disk.writes).toHaveLength(1)
  })

  it('an overlapping change found there goes to a conflict copy before the write', async () => {
    const disk = makeDisk({ 'n.md': 'a\n' })
    const view = await opened(disk)
    view.set('a mine\n')
    disk.files['n.md'] = 'a theirs\n'
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.files['n.md (copy 1)']).toBe('a theirs\n')
    expect(disk.files['n.md']).toBe('a mine\n')
    expect(view.conflicts).toHaveLength(1)
  })

  it('a file that changes on every read is not written over', async () => {
    const disk = makeDisk({ 'n.md': '' })
    const view = await opened(disk)
    let n = 0
    disk.io.read = async () => `top\n\n${n++}\n`
    view.set('typed\n')
    await expect(view.doc.flush()).rejects.toThrow('keeps changing')
    expect(disk.writes).toEqual([])
    expect(view.doc.dirty).toBe(true)
  })
})

describe('a write refused because the file changed after it was read', () => {
  it('reads the file again, merges, and writes both sides', async () => {
    const disk = makeDisk({ 'n.md': 'top\n\nend\n' })
    // The other program appends between the document's read and its write; the write, given the
    // base it expects, refuses, as the backend does.
    const write = disk.io.write
    let appended = false
    disk.io.write = async (path, text, expected) => {
      if (!appended) {
        appended = true
        disk.files[path] += 'appended\n'
      }
      if (disk.files[path] !== expected) throw { changedOnDisk: true }
      return write(path, text)
    }
    const view = await opened(disk)
    view.set('top typed\n\nend\n')
    await view.doc.flush()
    expect(disk.files['n.md']).toBe('top typed\n\nend\nappended\n')
    expect(view.errors).toEqual([])
    expect(view.doc.dirty).toBe(false)
  })
})

// The vault's io: its write refuses a file that no longer holds the base, so no read comes first.
describe('an io that compares on write', () => {
  function comparingDisk(files) {
    const disk = makeDisk(files)
    const write = disk.io.write
    disk.reads = 0
    const read = disk.io.read
    disk.io.read = (path) => {
      disk.reads++
      return read(path)
    }
    disk.io.write = async (path, text, expected) => {
      if (disk.beforeWrite) disk.beforeWrite(path)
      disk.beforeWrite = null
      if (path in disk.files && disk.files[path] !== expected) throw { changedOnDisk: true }
      return write(path, text)
    }
    disk.io.comparesOnWrite = true
    return disk
  }

  it('writes without reading the file first', async () => {
    const disk = comparingDisk({ 'n.md': 'a\n' })
    const view = await opened(disk)
    disk.reads = 0
    view.type('b\n')
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.files['n.md']).toBe('a\nb\n')
    expect(disk.reads).toBe(0)
    expect(view.doc.dirty).toBe(false)
  })

  it('a change notice is checked with readChanged: its own write reads nothing back, another is taken', async () => {
    const disk = comparingDisk({ 'n.md': 'a\n' })
    const asked = []
    disk.io.readChanged = async (path, known) => {
      asked.push(known)
      return disk.files[path] === known ? null : disk.files[path]
    }
    const view = await opened(disk)
    disk.reads = 0
    view.type('b\n')
    await view.doc.flush()
    await view.doc.diskChanged()
    expect([view.text, disk.reads, asked]).toEqual(['a\nb\n', 0, ['a\nb\n']])
    disk.files['n.md'] = 'a\nb\nc\n'
    await view.doc.diskChanged()
    expect([view.text, disk.reads, view.doc.dirty]).toEqual(['a\nb\nc\n', 0, false])
  })

  it.each([
    ['apart: merged and both sides written', 'top\n\nend\nappended\n', 'top typed\n\nend\nappended\n', null],
    ['overlapping: the file kept whole in a copy', 'top other\n\nend\n', 'top typed\n\nend\n', 'top other\n\nend\n'],
  ])('a change another program made is found by the refusal, %s', async (_, theirs, written, copy) => {
    const disk = comparingDisk({ 'n.md': 'top\n\nend\n' })
    const view = await opened(disk)
    view.set('top typed\n\nend\n')
    // Changed on disk and no notice yet: nothing but the write's own compare can see it.
    disk.beforeWrite = (path) => (disk.files[path] = theirs)
    await view.doc.flush()
    expect(disk.files['n.md']).toBe(written)
    expect(disk.files['n.md (copy 1)']).toBe(copy ?? undefined)
    expect(view.conflicts).toHaveLength(copy === null ? 0 : 1)
    expect(view.errors).toEqual([])
    expect(view.doc.dirty).toBe(false)
  })
})

describe('a file gone', () => {
  // A disk whose write, asked to, refuses a file that is not there, as the backend's must_exist.
  function goneDisk(files) {
    const disk = makeDisk(files)
    disk.io.write = async (path, text, _expected, { mustExist = false } = {}) => {
      disk.writes.push({ path, text, mustExist })
      if (mustExist && !(path in disk.files)) throw { gone: true, error: 'gone' }
      disk.files[path] = text
    }
    return disk
  }
  async function openedGone(files, path = 'n.md') {
    const disk = goneDisk(files)
    const view = { text: '', errors: [], gone: [], moved: [], back: [] }
    view.type = (more) => {
      view.text += more
      doc.edited(() => view.text)
    }
    view.set = (text) => {
      view.text = text
      doc.edited(() => view.text)
    }
    const doc = createFileDocument({
      path,
      io: disk.io,
      onText: (text) => {
        view.text = text
        doc.edited(() => view.text)
      },
      onError: (e) => view.errors.push(String(e.message ?? e)),
      onGone: (g) => view.gone.push(g.path),
      onMoved: (m) => view.moved.push(m),
      onBack: (b) => view.back.push(b.path),
    })
    view.text = await doc.load()
    return { disk, view, doc }
  }

  it.each([
    ['clean', ''],
    ['dirty', ' typed'],
  ])('reported removed while %s: told, text kept, nothing written until the next edit', async (_, typed) => {
    const { disk, view, doc } = await openedGone({ 'd/n.md': 'base' }, 'd/n.md')
    if (typed) view.type(typed)
    delete disk.files['d/n.md']
    await doc.fileRemoved(async () => null)
    expect(view.gone).toEqual(['d/n.md'])
    await vi.advanceTimersByTimeAsync(5000)
    expect(disk.writes).toEqual([])
    expect([view.text, doc.dirty, doc.gone]).toEqual(['base' + typed, typed !== '', true])
    // The user's next edit after the notice makes the file again.
    view.type('!')
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.writes).toEqual([{ path: 'd/n.md', text: 'base' + typed + '!', mustExist: false }])
    expect([disk.files['d/n.md'], doc.dirty, doc.gone]).toEqual(['base' + typed + '!', false, false])
    expect(view.back).toEqual(['d/n.md'])
  })

  it('a write finds the file gone before its notice: refused, told, and the next edit writes it', async () => {
    const { disk, view, doc } = await openedGone({ 'n.md': 'base' })
    view.type(' one')
    delete disk.files['n.md']
    await vi.advanceTimersByTimeAsync(SAVE_QUIET_MS)
    expect(disk.writes).toEqual([{ path: 'n.md', text: 'base one', mustExist: true }])
    expect([view.gone, view.errors, doc.dirty, 'n.md' in disk.files]).toEqual([['n.md'], [], true, false])
    // A flush is the user's act too: asked to save, the text is written back.
    await doc.flush()
    expect(disk.files['n.md']).toBe('base one')
  })

  it('a flush that finds the file gone rejects, so whoever leaves the note keeps it open', async () => {
    const { disk, view, doc } = await openedGone({ 'n.md': 'base' })
    view.type(' one')
    delete disk.files['n.md']
    await expect(doc.flush()).rejects.toMatchObject({ gone: true })
    expect([view.gone, doc.dirty]).toEqual([['n.md'], true])
  })

  it('a file moved is followed: pending text goes to the new path, the old one is not made again', async () => {
    const { disk, view, doc } = await openedGone({ 'a/n.md': 'base' }, 'a/n.md')
    view.type(' typed')
    disk.files['b/n.md'] = disk.files['a/n.md']
    delete disk.files['a/n.md']
    const find = vi.fn(async (base) => (disk.files['b/n.md'] === base ? 'b/n.md' : null))
    await doc.fileRemoved(find)
    expect(find).toHaveBeenCalledWith('base')
    expect([doc.path, view.moved, view.gone]).toEqual(['b/n.md', [{ from: 'a/n.md', to: 'b/n.md' }], []])
    await vi.advanceTimersByTimeAsync(SAVE_LATEST_MS)
    expect(disk.files).toEqual({ 'b/n.md': 'base typed' })
    expect(doc.dirty).toBe(false)
  })

  it('a file back at its path (an editor that saves by rename) is taken again and writes resume', async () => {
    const { disk, view, doc } = await openedGone({ 'n.md': 'base\n\nend\n' })
    view.set('base typed\n\nend\n')
    delete disk.files['n.md']
    await doc.fileRemoved(async () => null)
    disk.files['n.md'] = 'base\n\nend\nsaved elsewhere\n'
    await doc.diskChanged()
    expect([view.back, doc.gone]).toEqual([['n.md'], false])
    expect(view.text).toBe('base typed\n\nend\nsaved elsewhere\n')
    await vi.advanceTimersByTimeAsync(SAVE_LATEST_MS)
    expect(disk.files['n.md']).toBe('base typed\n\nend\nsaved elsewhere\n')
    expect(disk.writes.map((w) => w.mustExist)).toEqual([true])
  })

  it('a document disposed inside exclusive writes nothing queued behind it', async () => {
    const { disk, view, doc } = await openedGone({ 'n.md': 'base' })
    view.type(' typed')
    const flushed = doc.exclusive(async () => {
      delete disk.files['n.md']
      doc.dispose()
    })
    const late = doc.flush()
    await flushed
    await late
    expect(disk.writes).toEqual([])
  })
})

describe('a long text from the file', () => {
  // A clock whose paints and timers run only when told.
  function manualClock() {
    const paints = new Set()
    const timers = new Map()
    let next = 0
    return {
      now: () => 0,
      setTimeout(fn, ms) {
        timers.set(++next, { fn, ms })
        return next
      },
      clearTimeout: (id) => timers.delete(id),
      afterPaint(fn) {
        paints.add(fn)
        return () => paints.delete(fn)
      },
      paintsWaiting: () => paints.size,
      paint() {
        const due = [...paints]
        paints.clear()
        for (const fn of due) fn()
      },
      // Runs the timers set for ms (the wait for a paint that does not come).
      run(ms) {
        for (const [id, timer] of [...timers]) {
          if (timer.ms !== ms) continue
          timers.delete(id)
          timer.fn()
        }
      },
    }
  }

  // Lets the document's promises run until cond() holds (a bounded number of turns, no time).
  async function until(cond) {
    for (let turn = 0; turn < 100 && !cond(); turn++) await Promise.resolve()
    expect(cond()).toBe(true)
  }

  const longText = (mark) => [`top ${mark}`, ...Array.from({ length: 6000 }, (_, i) => (i % 3 ? `line ${i} of the note` : ''))].join('\n')
  const withTop = (text, top) => [top, ...text.split('\n').slice(1)].join('\n')

  async function openLong(clock) {
    const disk = makeDisk({ 'n.md': longText('0') })
    const view = { text: '', shown: [] }
    const doc = createFileDocument({
      path: 'n.md',
      io: disk.io,
      clock,
      onText: (text, from) => {
        view.shown.push({ text, from })
        view.text = text
        doc.edited(() => view.text)
      },
    })
    view.doc = doc
    view.type = (more) => {
      view.text += more
      doc.edited(() => view.text)
    }
    view.text = await doc.load()
    expect(view.text.length).toBeGreaterThanOrEqual(LONG_TEXT)
    return { disk, view, doc }
  }

  it('is merged once the page has painted, with the keys typed while it waited, and given as changes of the text merged', async () => {
    const clock = manualClock()
    const { disk, view, doc } = await openLong(clock)
    view.type(' a')
    disk.files['n.md'] = withTop(disk.files['n.md'], 'top 1')
    const taken = doc.diskChanged()
    await until(() => clock.paintsWaiting() === 1)
    expect(view.shown).toEqual([])
    view.type(' b')
    const mine = view.text
    clock.paint()
    await taken
    const merged = withTop(mine, 'top 1')
    expect(view.text).toBe(merged)
    expect(view.shown).toHaveLength(1)
    const { from } = view.shown[0]
    expect(from.text).toBe(mine)
    let applied = ''
    let at = 0
    for (const change of from.changes) {
      applied += mine.slice(at, change.from) + change.insert
      at = change.to
    }
    expect(applied + mine.slice(at)).toBe(merged)
    await doc.flush()
    expect(disk.files['n.md']).toBe(merged)
  })

  it('a change made while the merge waited is merged too, in its turn', async () => {
    const clock = manualClock()
    const { disk, view, doc } = await openLong(clock)
    view.type(' a')
    disk.files['n.md'] = withTop(disk.files['n.md'], 'top 1')
    const first = doc.diskChanged()
    await until(() => clock.paintsWaiting() === 1)
    // Another program appends while the first change waits; its notice comes behind it.
    disk.files['n.md'] += '\nappended'
    const second = doc.diskChanged()
    clock.paint()
    await first
    await until(() => clock.paintsWaiting() === 1)
    clock.paint()
    await second
    const merged = withTop(longText('0'), 'top 1') + ' a\nappended'
    expect(view.text).toBe(merged)
    await doc.flush()
    expect(disk.files['n.md']).toBe(merged)
  })

  it('is merged without a paint when none comes (a hidden window)', async () => {
    const clock = manualClock()
    const { disk, view, doc } = await openLong(clock)
    view.type(' a')
    disk.files['n.md'] = withTop(disk.files['n.md'], 'top 1')
    const taken = doc.diskChanged()
    await until(() => clock.paintsWaiting() === 1)
    clock.run(100)
    await taken
    expect(clock.paintsWaiting()).toBe(0)
    expect(view.text).toBe(withTop(longText('0'), 'top 1') + ' a')
  })
})
