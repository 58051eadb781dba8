// The name of a conflict copy: the file's own name, what the copy is and when it was made, in the
// language of the interface ("Note (conflict copy 2026-12-17 0412).md"). The time has no ":" so the
// name is valid on every system; the backend makes it unique like any new file.

const pad = (n) => String(n).padStart(2, '0')

// Local time as "YYYY-MM-DD HHmm".
export function copyTime(when) {
  const d = new Date(when)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}${pad(d.getMinutes())}`
}

// path: the file's vault-relative path; when: a time in ms; label(name, time): the translated
// pattern. Returns { folder, stem, extension } of the copy, beside the file.
export function conflictCopyName(path, when, label) {
  const slash = path.lastIndexOf('/')
  const folder = slash === -1 ? '' : path.slice(0, slash)
  const file = path.slice(slash + 1)
  const dot = file.lastIndexOf('.')
  const stem = dot > 0 ? file.slice(0, dot) : file
  const extension = dot > 0 ? file.slice(dot) : ''
  return { folder, stem: label(stem, copyTime(when)), extension }
}
