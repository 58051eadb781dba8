// Note templates: ordinary Markdown notes kept directly in the vault's
// templates folder, filled with a title and the current date and time.
import { api } from '../api.js'

const MD_EXTENSION = /\.md$/i

function trimSlashes(text) {
  return String(text ?? '').replace(/^\/+|\/+$/g, '')
}

// [{name, path}] for the notes directly in the templates folder (the setting
// templates_dir), in list_dir's order. A missing or unreadable folder has none.
export async function listTemplates(templatesDir = 'templates') {
  const folder = trimSlashes(templatesDir)
  let entries
  try {
    entries = await api.listDir(folder === '' ? null : folder)
  } catch {
    return []
  }
  if (!Array.isArray(entries)) return []
  return entries
    .filter((entry) => !entry.is_dir && entry.kind === 'md')
    .map((entry) => ({ name: entry.name.replace(MD_EXTENSION, ''), path: entry.path }))
}

const two = (n) => String(n).padStart(2, '0')

// "YYYY-MM-DD" in local time.
export function localDate(date) {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`
}

// "HH:mm" in local time, 24 hours.
export function localTime(date) {
  return `${two(date.getHours())}:${two(date.getMinutes())}`
}

const PLACEHOLDER = /\{\{(title|date|time)\}\}/gi

// The template text with every {{title}}, {{date}} and {{time}} (any case)
// replaced. One pass: a title that itself holds "{{date}}" or "$&" goes in
// as it is.
export function fillTemplate(text, title, date = new Date()) {
  const values = { title: String(title), date: localDate(date), time: localTime(date) }
  return String(text).replace(PLACEHOLDER, (_, name) => values[name.toLowerCase()])
}
