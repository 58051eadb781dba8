// Pasting an image: the bytes go to the vault's attachments folder and a reference to the new file is
// inserted at the cursor.
import { EditorView } from '@codemirror/view'

// The extension the backend gets: the name's part after its last ".", the whole name without one,
// "png" when empty; lower-cased.
export function pastedImageExtension(name) {
  const dot = name.lastIndexOf('.')
  const ext = (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase()
  return ext === '' ? 'png' : ext
}

// The image reference for a vault path. A bare destination cannot hold white space, control
// characters, parentheses, "<", ">" or backslashes; such paths go between angle brackets, where
// only "<", ">" and line breaks need care.
export function imageMarkdown(path) {
  if (/^[^\s\p{Cc}()<>\\]+$/u.test(path)) return '![](' + path + ')'
  return '![](<' + path.replace(/[<>]/g, (c) => '\\' + c).replace(/[\r\n]/g, '') + '>)'
}

export function firstImageFile(clipboardData) {
  for (const item of clipboardData?.items ?? []) {
    if (!item.type.startsWith('image/')) continue
    const file = item.getAsFile()
    if (file) return file
  }
  return null
}

// saveImage(bytes, ext) resolves with the vault path. watchNote() is called at the paste and answers a
// test of whether the view still shows that note when the path comes back; a reference never lands
// in a note opened meanwhile.
export function imagePaste({ saveImage, watchNote = () => () => true }) {
  return EditorView.domEventHandlers({
    paste(event, view) {
      const file = firstImageFile(event.clipboardData)
      if (!file) return false
      event.preventDefault()
      const ext = pastedImageExtension(file.name ?? '')
      const current = watchNote()
      file
        .arrayBuffer()
        .then((buffer) => saveImage(Array.from(new Uint8Array(buffer)), ext))
        .then((path) => {
          if (!current() || !view.dom.isConnected) return
          const at = view.state.selection.main.head
          const text = imageMarkdown(path)
          view.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } })
        })
        .catch(() => {
          // A failed save inserts nothing.
        })
      return true
    },
  })
}
