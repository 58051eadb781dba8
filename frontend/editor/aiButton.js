// Where the floating "AI" button stands over a selection: {visible, x, y, text}, x and y in pixels
// inside the editor's wrapper.
export const HIDDEN = Object.freeze({ visible: false, x: 0, y: 0, text: '' })

// text: the main selection's text; head: the head's coordinates {left, top} or null;
// wrapper: the wrapper's rectangle {left, top, width} (width 0 or missing when unknown).
export function aiButtonPlace(text, head, wrapper) {
  if (text.trim() === '' || !head) return HIDDEN
  const width = wrapper.width || 400
  const x = Math.min(Math.max(head.left - wrapper.left, 8), width - 60)
  const y = Math.max(head.top - wrapper.top - 32, 6)
  return { visible: true, x, y, text }
}
