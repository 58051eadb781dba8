// Names the canvas editor shows and the note picker's choice. The callers
// pass the translated fallbacks, so this module stays free of the page.

const lastSegment = (path) => String(path ?? '').split('/').pop()

// The canvas's name: the last path segment without ".canvas" (any case), or
// the fallback when that leaves nothing.
export function canvasName(path, fallback) {
  const name = lastSegment(path).replace(/\.canvas$/i, '')
  return name === '' ? fallback : name
}

// The header title of a card. fallbacks: {note, image, text}.
export function cardTitle(card, fallbacks) {
  if (card.type === 'file') {
    const name = typeof card.file === 'string' ? lastSegment(card.file).replace(/\.md$/i, '') : ''
    return name === '' ? fallbacks.note : name
  }
  if (card.type === 'image') {
    const name = typeof card.file === 'string' ? lastSegment(card.file) : ''
    return name === '' ? fallbacks.image : name
  }
  return fallbacks.text
}

export const PICKER_LIMIT = 30

// The notes the picker lists for a query: with a query that is empty once
// trimmed, the first 30 of the index; else the first 30 whose title or path,
// lower-cased, holds the lower-cased query as typed.
export function pickNotes(notes, query) {
  const raw = String(query ?? '')
  if (raw.trim() === '') return notes.slice(0, PICKER_LIMIT)
  const q = raw.toLowerCase()
  const out = []
  for (const note of notes) {
    if (String(note.title).toLowerCase().includes(q) || String(note.path).toLowerCase().includes(q)) {
      out.push(note)
      if (out.length === PICKER_LIMIT) break
    }
  }
  return out
}

// The extension of a chosen image file: the text after the last "." of its
// name, lower-cased; empty when the name has none (the image is then stored
// under the default extension).
export function imageExtension(path) {
  const name = String(path ?? '').split(/[\\/]/).pop()
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}
