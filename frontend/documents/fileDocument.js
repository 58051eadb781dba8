// A document backed by one file of the vault, for any view that edits a file's text (the note
// editor, the canvas, the graph view). It knows the file's path, the text last read from or written
// to it (the base), writes the view's text in order, and handles a change made by another program.
// It holds no text of its own while the view edits: the view's text is asked for (getText) only when
// a write or a merge needs it, so a keystroke costs a counter and a timer check.
//
//   const doc = createFileDocument({
//     path,                        // vault-relative path of the file
//     io: {
//       read(path),                // -> Promise<text>
//       write(path, text, expected, { mustExist }), // -> Promise; rejects when the text is not
//                                  //    on disk; may refuse with error.changedOnDisk when the
//                                  //    file no longer holds expected (the base): the file is
//                                  //    then read again; with mustExist may refuse with
//                                  //    error.gone when the file or its folder is gone
//       writeConflictCopy(path, text, when), // -> Promise<copy path>; writes text to a NEW file
//                                  //    beside path (never over an existing one)
//       comparesOnWrite,           // true: write always refuses (changedOnDisk) a file that no
//                                  //    longer holds expected, so no read is needed before it
//       readChanged(path, known),  // optional -> Promise<text | null>: null while the file
//     },                           //    holds known; used for change notices (our own writes)
//                                  // vaultIo.js has these for the open vault's files
//     merge,      // (base, theirs, mine) -> { text, changes? } | { conflict: true }; default: the
//                 // line merge of textMerge.js, with changes (mergeLines' { changes: true })
//     onText,     // (text, from?) the view must show text now (the file's text or a merge); the view
//                 // may call edited() from inside it, which does not count as the user's change.
//                 // After a merge that gave changes, from = { text, changes }: text is the view's
//                 // text the merge took (getText's string) and changes turn it into the merged
//                 // text, so a view still holding it can apply them instead of comparing the texts
//     onConflict, // ({ path, copyPath }) the file's version was kept whole in copyPath
//     onSaved,    // (text) text is on disk and is the new base
//     onError,    // (error) a write failed: the document stays dirty, nothing was marked saved
//     onDirty,    // (dirty) called when the document becomes dirty or clean (not on every edit)
//     onWriting,  // (writing) a write starts (true) or ends (false)
//     onGone,     // ({ path }) the file is gone: the view must say so; see "A file gone" below
//     onMoved,    // ({ from, to }) the document follows its file to a new path
//     onBack,     // ({ path }) a file gone is there again
//     clock,      // { now, setTimeout, clearTimeout, afterPaint? }: injectable for tests;
//                 // afterPaint(fn) runs fn once the page has painted, and returns a cancel function
//   })
//   await doc.load()        // reads the file; resolves with its text, which becomes the base
//   doc.edited(getText)     // after every change of the view: marks dirty, schedules the write;
//                           // getText() gives the view's whole text when it is needed
//   await doc.flush()       // writes pending text now; rejects with the write's error
//   doc.diskChanged()       // a "vault-changed" notice named the file: see below
//   doc.fileRemoved(find)   // a notice reported the file removed; find(base) -> Promise<path |
//                           // null> names the file it was moved to, if one is known
//   doc.exclusive(task)     // runs task() with no read or write of this document in between
//   doc.path = newPath      // the file was renamed (set inside exclusive, so no write goes astray)
//   doc.dispose()           // stops the timer and every later write; flush first to keep
//                           // pending text
//
// Writes: one at a time, each of the view's text at the moment it starts, so an older text never
// lands after a newer one. Each write reads the file first and handles a change found there as
// below, so another program's text is never written over unseen while its notice is on the way;
// a change made between that read and the write is refused by the write itself (changedOnDisk)
// where io can tell. Where io always tells (comparesOnWrite), the read is left out and the
// refusal alone finds the change: the file is read, the change handled, and the write made again.
// A write is due 400 ms after the last change and at the latest 2 s after
// the first change not yet written, so continuous typing is never far from the disk. Where the
// clock can tell when the page has painted, a change made less than EARLY_MS before that 2 s bound
// has its write start as soon as the change is painted, a little early: while typing goes on, the
// write then falls between two keys (the next comes tens of milliseconds later) instead of into
// one of them.
//
// A change on disk (diskChanged), handled after any write in flight:
// - the file holds the base (the text last read or written): our own write, nothing to do (a notice
//   is handled after the write in flight, so the text being written is the base by then);
// - the document is clean: the view takes the file's text (onText);
// - dirty: base, file and the view's text are merged; a clean merge becomes the view's text and is
//   written as usual, so the file gets both sides;
// - the sides overlap: the view keeps its text, the file's version is written whole to a conflict
//   copy (onConflict), then the view's text is written. The view's text is never written over the
//   file before its conflict copy is on disk: a failed copy fails the write too (onError).
// Own writes are recognised by the file's content only, never by how soon the notice came.
//
// A file gone (reported removed, or a write refused with error.gone): a file moved to a path that
// find names is followed (the document takes the path; pending text is written there). Otherwise
// the view keeps its text, is told (onGone), and nothing is written: the file, and a folder that
// went with it, are made again only by the user's next act after being told, an edit or a flush
// (save, leaving the note), never by a write they did not see coming. Until then every write asks
// the file to exist (mustExist), so a removal whose notice is still on the way is refused too.
import { mergeLines } from './textMerge.js'

const mergeWithChanges = (base, theirs, mine) => mergeLines(base, theirs, mine, { changes: true })

export const SAVE_QUIET_MS = 400
export const SAVE_LATEST_MS = 2000
export const EARLY_MS = 120
// Times a write reads the file again after taking another program's change into the view's text.
const MAX_ROUNDS = 8
// A file's text this long, just read, is taken into the view (merged, shown) only after the page
// has painted once more, at the latest after PAINT_WAIT_MS (a hidden window paints nothing): the
// read's reply is made into a string on the page's thread, and doing that, the merge and the view's
// take of the merged text in one task held a 2 MB note's page for their sum. The view's text is
// asked for after the wait, so a key typed meanwhile is in the merge.
export const LONG_TEXT = 64 * 1024
const PAINT_WAIT_MS = 100

// After the next frame, in a task of its own. The frame is asked for once the change's own
// reactions (microtasks) have run, so that the write comes after what they put off until after
// the paint, such as a preview's render.
function afterPaint(fn) {
  let frame = null
  let task = null
  let cancelled = false
  queueMicrotask(() => {
    if (cancelled) return
    frame = requestAnimationFrame(() => {
      task = setTimeout(fn, 0)
    })
  })
  return () => {
    cancelled = true
    if (frame !== null) cancelAnimationFrame(frame)
    clearTimeout(task)
  }
}

const realClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
  afterPaint: typeof requestAnimationFrame === 'function' ? afterPaint : null,
}

const ignore = () => {}

export function createFileDocument({
  path,
  io,
  merge = mergeWithChanges,
  onText = ignore,
  onConflict = ignore,
  onSaved = ignore,
  onError = ignore,
  onDirty = ignore,
  onWriting = ignore,
  onGone = ignore,
  onMoved = ignore,
  onBack = ignore,
  clock = realClock,
}) {
  let base = null
  // The last text the view and the file both held (read into the view, merged into it or written
  // from it), which a merge measures each side's changes against. It is the base, except after a
  // conflict: the file then holds a version the view never took (a half-written file, say), and
  // measured against that, text the user always had would count as the user's own insertion.
  let shared = null
  let getText = null
  // Dirty is a comparison of counters: every edit bumps `version`; a write records the version it
  // wrote.
  let version = 0
  let savedVersion = 0
  let firstEditAt = null
  let lastEditAt = 0
  let timer = null
  // The cancel function of an early write waiting for the page's next paint.
  let paintWait = null
  let writing = null
  // Inside onText: the view's own change notice is not the user's edit.
  let applying = false
  let disposed = false
  // The file is known to be gone; `recreate`: the user acted since being told, so the next write may
  // make it (and its folder) again.
  let gone = false
  let recreate = false
  // File versions whose conflict copy still has to be written before the view's text may be.
  const pendingCopies = []
  let queue = Promise.resolve()

  const isDirty = () => version !== savedVersion
  const currentText = () => (getText ? getText() : base)

  function setSaved(v) {
    const was = isDirty()
    savedVersion = v
    if (was !== isDirty()) onDirty(isDirty())
  }

  function bump() {
    const was = isDirty()
    version++
    if (was !== isDirty()) onDirty(true)
  }

  function enqueue(task) {
    const run = queue.then(task)
    queue = run.catch(ignore)
    return run
  }

  function dueAt() {
    return Math.min(lastEditAt + SAVE_QUIET_MS, firstEditAt + SAVE_LATEST_MS)
  }

  function arm() {
    if (timer !== null || disposed) return
    timer = clock.setTimeout(fire, Math.max(0, dueAt() - clock.now()))
  }

  function cancelTimer() {
    paintWait?.()
    paintWait = null
    if (timer === null) return
    clock.clearTimeout(timer)
    timer = null
  }

  function fire() {
    timer = null
    if (disposed || !isDirty() || firstEditAt === null) return
    const wait = dueAt() - clock.now()
    if (wait > 0) {
      timer = clock.setTimeout(fire, wait)
      return
    }
    startWrite()
  }

  // A write due now: whichever of the timer and the paint comes first starts it.
  function startWrite() {
    cancelTimer()
    enqueue(writeStep).catch(ignore)
  }

  function noteEdit() {
    const now = clock.now()
    lastEditAt = now
    if (firstEditAt === null) firstEditAt = now
    arm()
    if (clock.afterPaint && firstEditAt + SAVE_LATEST_MS - now <= EARLY_MS) writeAfterPaint()
  }

  function writeAfterPaint() {
    if (paintWait !== null || disposed) return
    paintWait = clock.afterPaint(() => {
      paintWait = null
      if (!disposed && isDirty() && firstEditAt !== null) startWrite()
    })
  }

  async function writePendingCopies() {
    while (pendingCopies.length > 0) {
      const { text, when } = pendingCopies[0]
      const copyPath = await io.writeConflictCopy(doc.path, text, when)
      pendingCopies.shift()
      onConflict({ path: doc.path, copyPath })
    }
  }

  // Reads the file; null when it is gone or unreadable (the view keeps its text).
  async function readFile() {
    try {
      return await io.read(doc.path)
    } catch {
      return null
    }
  }

  // Resolves once the page has painted after a long text was read (see LONG_TEXT); at once
  // otherwise, and where the clock cannot tell when the page paints.
  function paintedAfterRead(text) {
    if (!clock.afterPaint || typeof text !== 'string' || text.length < LONG_TEXT) return null
    return new Promise((resolve) => {
      let cancelPaint = null
      const timer = clock.setTimeout(() => {
        cancelPaint?.()
        resolve()
      }, PAINT_WAIT_MS)
      cancelPaint = clock.afterPaint(() => {
        clock.clearTimeout(timer)
        resolve()
      })
    })
  }

  // The one rule for the file seen holding text other than the base. Returns true when a conflict
  // copy is due, after which the view's text must be written.
  function takeFileText(text) {
    if (!isDirty()) {
      base = text
      shared = text
      show(text)
      cancelTimer()
      setSaved(version)
      onSaved(text)
      return false
    }
    const mine = currentText()
    const before = shared
    base = text
    if (mine === text) {
      shared = text
      cancelTimer()
      setSaved(version)
      onSaved(text)
      return false
    }
    const merged = merge(before, text, mine)
    if (merged && typeof merged.text === 'string') {
      shared = text
      if (merged.text !== mine) show(merged.text, Array.isArray(merged.changes) ? { text: mine, changes: merged.changes } : undefined)
      if (merged.text === text) {
        cancelTimer()
        setSaved(version)
        onSaved(text)
      } else {
        // Still dirty against the file: written as any edit is.
        if (!isDirty()) bump()
        noteEdit()
      }
      return false
    }
    // Overlapping changes: the file's version goes whole to a conflict copy, then the view's text
    // is written over the file (a failed copy stops that write).
    pendingCopies.push({ text, when: clock.now() })
    return true
  }

  function markGone(path) {
    if (!gone) {
      gone = true
      recreate = false
    }
    cancelTimer()
    if (firstEditAt === null && isDirty()) firstEditAt = lastEditAt
    onGone({ path })
  }

  // Pending text, held while the file was gone or being followed, gets its write.
  function rearm() {
    if (!isDirty()) return
    if (firstEditAt === null) firstEditAt = lastEditAt
    arm()
  }

  async function writeStep() {
    // Disposed: the file was let go (deleted by the user, say); a write queued behind that would
    // make it again.
    if (disposed || (gone && !recreate)) return
    // An io whose write refuses a file that no longer holds the base needs no read before it: a
    // change is found by the refusal, and only then is the file read.
    let readFirst = io.comparesOnWrite !== true
    for (let round = 0; ; round++) {
      if (!isDirty() || base === null) return
      try {
        await writePendingCopies()
      } catch (error) {
        onError(error)
        throw error
      }
      // The file is read first: what another program wrote since we last looked (its notice may
      // still be on the way) is merged or kept in a copy before anything is written over it.
      const seen = readFirst ? await readFile() : null
      if (seen !== null && seen !== base && round < MAX_ROUNDS) {
        const painted = paintedAfterRead(seen)
        if (painted) await painted
        if (disposed) return
        takeFileText(seen)
        continue
      }
      if (seen !== null && seen !== base) {
        const error = new Error(`${doc.path}: the file keeps changing; not written over`)
        onError(error)
        throw error
      }
      const wrote = version
      const text = currentText()
      firstEditAt = null
      if (text === base) {
        setSaved(wrote)
        return
      }
      const target = doc.path
      writing = text
      onWriting(true)
      let refused = false
      try {
        await io.write(target, text, base, { mustExist: !recreate })
      } catch (error) {
        // The file changed after it was read: read it again and take the change first.
        refused = error?.changedOnDisk === true && round < MAX_ROUNDS
        if (!refused) {
          // Edits made before the failure still want their write; later ones have their own time.
          if (firstEditAt === null && isDirty()) firstEditAt = lastEditAt
          if (error?.gone === true) markGone(target)
          else onError(error)
          throw error
        }
      } finally {
        writing = null
        onWriting(false)
      }
      if (refused) {
        if (firstEditAt === null) firstEditAt = lastEditAt
        readFirst = true
        continue
      }
      base = text
      shared = text
      if (gone) {
        gone = false
        recreate = false
        onBack({ path: target })
      }
      setSaved(wrote)
      onSaved(text)
      if (isDirty()) arm()
      return
    }
  }

  function show(text, from) {
    applying = true
    try {
      if (from) onText(text, from)
      else onText(text)
    } finally {
      applying = false
    }
  }

  // The file's text, or null when it still holds the base (or cannot be read).
  async function readIfChanged() {
    if (!io.readChanged) return readFile()
    try {
      return await io.readChanged(doc.path, base)
    } catch {
      return null
    }
  }

  async function diskStep() {
    if (base === null || disposed) return
    if (gone) return backStep()
    const text = await readIfChanged()
    if (text === null || disposed || text === base) return
    const painted = paintedAfterRead(text)
    if (painted) await painted
    if (disposed) return
    if (!takeFileText(text)) return
    try {
      await writeStep()
    } catch {
      // onError has told the view; the document stays dirty and the copy is tried again first.
    }
  }

  // A notice named the file while it was known gone: it is there again (restored, or an editor that
  // saves by rename removed it for a moment).
  async function backStep() {
    const text = await readFile()
    if (text === null || disposed) return
    gone = false
    recreate = false
    onBack({ path: doc.path })
    if (text === base) return rearm()
    if (!takeFileText(text)) return
    try {
      await writeStep()
    } catch {
      // onError has told the view.
    }
  }

  async function removedStep(find) {
    if (base === null || disposed) return null
    let to = null
    try {
      to = find ? await find(base) : null
    } catch {
      to = null
    }
    if (disposed) return null
    if (to && to !== doc.path) {
      const from = doc.path
      doc.path = to
      gone = false
      recreate = false
      onMoved({ from, to })
      rearm()
      return to
    }
    markGone(doc.path)
    return null
  }

  const doc = {
    path,
    get base() {
      return base
    },
    get dirty() {
      return isDirty()
    },
    // A write is due, under way or waiting for a conflict copy.
    get pending() {
      return timer !== null || writing !== null || isDirty()
    },
    text: currentText,
    load() {
      return enqueue(async () => {
        const text = await io.read(doc.path)
        base = text
        shared = text
        firstEditAt = null
        cancelTimer()
        setSaved(version)
        return text
      })
    },
    edited(textSource) {
      if (textSource) getText = textSource
      if (applying) {
        version++
        return
      }
      // Typing after being told the file is gone is the user's own act: it makes the file again.
      if (gone) recreate = true
      bump()
      noteEdit()
    },
    // Asking for the text to be written (save, leaving the note) is the user's act too.
    flush() {
      cancelTimer()
      return enqueue(() => {
        if (gone) recreate = true
        return writeStep()
      })
    },
    diskChanged() {
      return enqueue(diskStep)
    },
    fileRemoved(find = null) {
      return enqueue(() => removedStep(find))
    },
    // The file is known to be gone and nothing has made it again.
    get gone() {
      return gone
    },
    exclusive(task) {
      return enqueue(task)
    },
    // Resolves once every queued read and write has ended.
    idle() {
      return queue
    },
    dispose() {
      disposed = true
      cancelTimer()
    },
  }
  return doc
}
