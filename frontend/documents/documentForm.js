// A form that edits a file's text on its own and writes it only when asked (the template editors,
// with their Save button), tied to the file's document (documentRegistry.js) so that its write
// takes another program's change, and another view's, by the document's rule instead of writing
// over it.
//
//   const form = createDocumentForm({ getText, setText })   // the form's field
//   const doc = registry.acquire(path, kind, form.listeners); form.attach(doc)
//   await form.load(); setText(form.latest())   // getText gives null until the field is shown
//   await form.save()     // rejects with the write's error; the field keeps its text
//
// The field's text is the document's business only at a save. Until then a change of the
// document (a file change it took, another view's edit) is merged into the field's text when the
// two can be merged, and shown as it is when the field is untouched. At a save the field's text
// is merged with whatever the document holds by then; where the two overlap, the document's
// version goes whole to a conflict copy before the field's text is written.
import { mergeLines } from './textMerge.js'

export function createDocumentForm({ getText, setText, merge = mergeLines }) {
  let doc = null
  // The document's text the field's text was made from.
  let seen = null
  // The text handed to the document (what its write asks for), once saved.
  let handed = null

  const merged = (base, theirs, mine) => {
    const result = merge(base, theirs, mine)
    return result && typeof result.text === 'string' ? result.text : null
  }

  const listeners = {
    onText(text) {
      handed = text
      if (seen === null) return
      const field = getText()
      // Not shown yet: the field will be made from the document's text as it is then (latest).
      if (field === null || field === seen) {
        setText(text)
        seen = text
        return
      }
      const both = merged(seen, text, field)
      if (both === null) return // kept as typed; the save settles it
      if (both !== field) setText(both)
      seen = text
    },
  }

  return {
    listeners,
    attach(held) {
      doc = held
    },
    // The document's text the field is to be made from.
    latest() {
      return seen
    },
    async load() {
      const text = await doc.load()
      seen = text
      return text
    },
    async save() {
      const field = getText()
      let next = field
      const now = doc.text()
      if (now !== seen) {
        const both = merged(seen, now, field)
        if (both === null) await doc.keepCopy(now)
        else next = both
      }
      if (next !== field) setText(next)
      seen = next
      handed = next
      doc.edited(() => handed)
      await doc.flush()
      return handed
    },
  }
}
