// The backend's rule for names it creates (create_note, create_folder,
// rename, import), so the page can know the path a new note will get.
// tests/fixtures/file_names.json holds both sides to the same cases.

// The nine characters that Windows file names cannot hold.
const FORBIDDEN = /["*/:<>?\\|]/g
// Unicode White_Space (not JavaScript's \s, which adds U+FEFF and lacks U+0085).
const WS = '\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000'
const EDGE_SPACE = new RegExp(`^[${WS}]+|[${WS}]+$`, 'g')
const TRAILING_DOTS = /\.+$/

export const UNTITLED = '未命名'

// Forbidden characters become "-", white space goes from both ends, then
// trailing dots; nothing left gives "未命名".
export function sanitizeFileName(name) {
  const cleaned = String(name).replace(FORBIDDEN, '-').replace(EDGE_SPACE, '').replace(TRAILING_DOTS, '')
  return cleaned === '' ? UNTITLED : cleaned
}

// The file name create_note gives a title: sanitised, with ".md" added
// unless it already ends so (any case).
export function noteFileName(title) {
  const name = sanitizeFileName(title)
  return name.toLowerCase().endsWith('.md') ? name : name + '.md'
}
