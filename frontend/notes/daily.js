// Daily notes: one Markdown note per day, named by the daily_format pattern
// in the daily_dir folder, created from the daily template and tag when it
// does not exist yet.
import { api } from '../api.js'
import { addTagToFrontMatter } from '../render/frontmatter.js'
import { noteFileName } from './fileName.js'
import { fillTemplate, listTemplates } from './templates.js'

const two = (n) => String(n).padStart(2, '0')

// The pattern with YYYY, MM, DD, HH, mm and ss replaced (case-sensitive,
// every occurrence, in that order) by the local date and time.
export function formatDailyName(pattern, date = new Date()) {
  return String(pattern)
    .replaceAll('YYYY', String(date.getFullYear()))
    .replaceAll('MM', two(date.getMonth() + 1))
    .replaceAll('DD', two(date.getDate()))
    .replaceAll('HH', two(date.getHours()))
    .replaceAll('mm', two(date.getMinutes()))
    .replaceAll('ss', two(date.getSeconds()))
}

// {folder, name, path} of the daily note for `date` under the settings
// `data`. folder is "" for the vault root. The path is the one create_note
// gives the name (the backend's file-name rule applied), so the note made by
// one Ctrl+D is the note the next one finds.
export function dailyNoteLocation(data, date = new Date()) {
  const name = formatDailyName(data.daily_format || 'YYYY-MM-DD', date)
  const folder = String(data.daily_dir || 'daily').replace(/^\/+|\/+$/g, '')
  const file = noteFileName(name)
  return { folder, name, path: folder === '' ? file : folder + '/' + file }
}

// The text of a new daily note: the daily template filled with its name,
// then the daily tag. A missing or unreadable template gives the empty text.
export async function dailyNoteContent(data, name) {
  let content = ''
  if (data.daily_template) {
    const templates = await listTemplates(data.templates_dir)
    const template = templates.find((t) => t.name === data.daily_template)
    if (template) {
      try {
        content = fillTemplate(await api.readTextFile(template.path), name)
      } catch {
        content = ''
      }
    }
  }
  let tag = String(data.daily_tag ?? '').trim()
  if (tag.startsWith('#')) tag = tag.slice(1)
  if (tag !== '') content = addTagToFrontMatter(content, tag)
  return content
}

let underWay = null

// Opens the daily note of `date`, creating it first when it does not exist,
// and shows the editor view. stores: {settings, editor, vault, ui}. While one
// call is under way, a further call joins it and creates nothing more.
// Never rejects: an existing note that cannot be opened shows its error.
export function openDailyNote(date = new Date(), stores, notify = (text) => globalThis.alert?.(text)) {
  if (underWay) return underWay
  underWay = run(date, stores, notify).finally(() => {
    underWay = null
  })
  return underWay
}

async function run(date, { settings, editor, vault, ui }, notify) {
  const data = settings.data
  const { folder, name, path } = dailyNoteLocation(data, date)
  try {
    if (await api.pathExists(path)) {
      await editor.openNote(path)
      ui.view = 'editor'
      return
    }
  } catch (error) {
    notify(String(error))
    return
  }
  try {
    const content = await dailyNoteContent(data, name)
    await vault.newNote(folder === '' ? null : folder, name, content)
    ui.view = 'editor'
  } catch (error) {
    // Creating is not reported to the user; the console keeps the cause.
    console.error(error)
  }
}
