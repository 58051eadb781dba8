// At most one file document per file in the page, shared by every view that edits that file (the
// note editor, a canvas card showing the same note, a template editor), so that all writes to a
// file go through one queue and another program's change meets one base and one rule.
//
//   const registry = createDocumentRegistry((path, kind, callbacks) => createFileDocument({ path, ...kind, ...callbacks }))
//   const doc = registry.acquire(path, kind, listeners)
//     kind:       how a document of this file is made ({ io, merge }); the first view's kind wins
//     listeners:  this view's { onText, onSaved, onConflict, onError, onDirty, onWriting }
//   doc is this view's handle: it answers everything the document does, and
//     doc.load()        reads the file, or, when another view holds it already, takes the file's
//                       change since (if any) and resolves with the document's text now (their
//                       pending edits included)
//     doc.edited(getText)  as the document's, and every other view holding it is shown the text
//                       (onText), so that each shows the others' edits
//     doc.keepCopy(text) writes text to a conflict copy beside the file (onConflict to every view)
//     doc.dispose()     lets the document go for this view; the last view's dispose disposes it
//                       (flush first to keep its pending text)
//   registry.find(path) the document now at path, or null; documents renamed (doc.path = newPath)
//                       are found under their new path
//   registry.flushAll() writes every document's pending text; rejects with the first failure
//
// Every callback a document makes goes to each view holding it, in the order the views came.
// Callbacks a view makes from inside onText (its own change notice) are not shown to the others
// again: they were shown the same text.

export const CALLBACKS = ['onText', 'onConflict', 'onSaved', 'onError', 'onDirty', 'onWriting', 'onGone', 'onMoved', 'onBack']

export function createDocumentRegistry(make) {
  // Insertion order is the order of flushAll.
  const entries = new Set()
  // Filed under the path each document had when last seen; checked against doc.path on every find.
  let byPath = new Map()

  function refile() {
    byPath = new Map()
    for (const entry of entries) byPath.set(entry.doc.path, entry)
  }

  function findEntry(path) {
    const filed = byPath.get(path)
    if (filed && entries.has(filed) && filed.doc.path === path) return filed
    // A document whose path changed without passing the watch below (or none at all): look at
    // each one's path as it is now.
    for (const entry of entries) {
      if (entry.doc.path === path) {
        refile()
        return entry
      }
    }
    return null
  }

  // A rename (doc.path = newPath, by anyone) files the document under its new path at once.
  function watchPath(entry) {
    const { doc } = entry
    const own = Object.getOwnPropertyDescriptor(doc, 'path')
    if (!own || !own.configurable) return
    let value = doc.path
    const get = own.get ? () => own.get.call(doc) : () => value
    const set = own.set ? (v) => own.set.call(doc, v) : own.writable === false ? () => {} : (v) => (value = v)
    Object.defineProperty(doc, 'path', {
      configurable: true,
      enumerable: true,
      get,
      set(next) {
        set(next)
        if (entries.has(entry)) refile()
      },
    })
  }

  function fanOut(entry, name, args) {
    const relaying = entry.relaying
    if (name === 'onText') entry.relaying = true
    try {
      for (const listeners of [...entry.views.values()]) listeners[name]?.(...args)
    } finally {
      entry.relaying = relaying
    }
  }

  function callbacksOf(entry, listeners) {
    const names = new Set(CALLBACKS)
    for (const name of Object.keys(listeners)) if (/^on[A-Z]/.test(name)) names.add(name)
    const callbacks = {}
    for (const name of names) callbacks[name] = (...args) => fanOut(entry, name, args)
    return callbacks
  }

  async function load(entry) {
    const { doc } = entry
    if (doc.base === null) {
      // Views that load at once share one read.
      if (!entry.loading) {
        entry.loading = doc.load()
        entry.loading.then(
          () => (entry.loading = null),
          () => (entry.loading = null),
        )
      }
      return entry.loading
    }
    // Views that come while the file is looked at again share that look.
    if (!entry.refreshing) {
      entry.refreshing = doc.diskChanged().then(
        () => (entry.refreshing = null),
        () => (entry.refreshing = null),
      )
    }
    await entry.refreshing
    return doc.text()
  }

  function edited(entry, view, textSource) {
    entry.doc.edited(textSource)
    if (entry.relaying || entry.views.size < 2) return
    const text = entry.doc.text()
    entry.relaying = true
    try {
      for (const [other, listeners] of [...entry.views]) if (other !== view) listeners.onText?.(text)
    } finally {
      entry.relaying = false
    }
  }

  function handleOf(entry, listeners) {
    const { doc } = entry
    let released = false
    const view = Object.create(doc)
    Object.defineProperties(view, {
      path: {
        enumerable: true,
        get: () => doc.path,
        set: (next) => {
          doc.path = next
        },
      },
      released: { get: () => released },
    })
    view.load = () => (released ? Promise.reject(new Error(`${doc.path}: released`)) : load(entry))
    view.edited = (textSource) => {
      if (!released) edited(entry, view, textSource)
    }
    // In the document's queue, so that a write of the view's text that follows comes after it.
    view.keepCopy = (text) =>
      doc.exclusive(async () => {
        const copyPath = await entry.kind.io.writeConflictCopy(doc.path, text, Date.now())
        fanOut(entry, 'onConflict', [{ path: doc.path, copyPath }])
        return copyPath
      })
    view.dispose = () => {
      if (released) return
      released = true
      entry.views.delete(view)
      if (entry.views.size > 0) return
      entries.delete(entry)
      if (byPath.get(doc.path) === entry) byPath.delete(doc.path)
      doc.dispose()
    }
    entry.views.set(view, listeners)
    return view
  }

  return {
    acquire(path, kind, listeners = {}) {
      let entry = findEntry(path)
      if (!entry) {
        entry = { doc: null, kind, views: new Map(), loading: null, refreshing: null, relaying: false }
        entry.doc = make(path, kind, callbacksOf(entry, listeners))
        entries.add(entry)
        byPath.set(path, entry)
        watchPath(entry)
      }
      return handleOf(entry, listeners)
    },
    find(path) {
      return findEntry(path)?.doc ?? null
    },
    // How many views hold the document at path (0 when none).
    holders(path) {
      return findEntry(path)?.views.size ?? 0
    },
    get size() {
      return entries.size
    },
    async flushAll() {
      for (const entry of [...entries]) await entry.doc.flush()
    },
  }
}
