// Follows the editor's changes between two renders of a note, so a render of a
// long note can read the editor's document around the change instead of
// joining the whole document and comparing it with the text before. A change
// not seen here (one without its change set, another note, a version skipped)
// makes the next read take the whole text.
import { editSpan } from '../editor/setup.js'

export function createEditFollower() {
  // What the last read gave: the note (its open token), the text's version and
  // length; the changes made since, composed into one change set.
  let token = null
  let version = -1
  let length = -1
  let changes = null

  return {
    // One change of the text, which is now at `now` (the editor's textVersion);
    // `change` is its change set, or null when unknown.
    changed(change, now) {
      if (version < 0) return
      let next = null
      if (change && now === version + 1) {
        try {
          next = changes ? changes.compose(change) : change
        } catch {
          next = null
        }
      }
      changes = next
      version = next ? now : -1
    },
    // The text to render: {text, edit}, where text is the editor's document
    // `doc` and edit the span changed since the last read (empty when nothing
    // changed) when they are known, and otherwise readText() with edit null.
    read({ token: nowToken, version: now, doc, readText }) {
      const follows = doc && nowToken === token && now === version
      // Nothing changed since the last read: an empty span at the end.
      const edit = !follows ? null : changes ? editSpan(changes) : { fromA: length, toA: length, fromB: length, toB: length }
      token = nowToken
      version = now
      changes = null
      if (edit && doc.length === length + edit.toB - edit.fromB - (edit.toA - edit.fromA)) {
        length = doc.length
        return { text: doc, edit }
      }
      const text = readText()
      length = text.length
      return { text, edit: null }
    },
  }
}
