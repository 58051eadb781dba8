// The AI journal: what a day's notes become in the request, the two system texts and the
// journal note's name.
import { dictionary } from '../../i18n/dictionary.js'

export const MATERIAL_FILES = 15
export const MATERIAL_CUT = 800
export const NO_MATERIAL = '(无笔记内容)'

export const GENERATE_SYSTEM =
  '你是日志生成助手。《生成规则》来自用户配置，可能是一份很长的公司规范或技能文档，必须逐条严格遵守，与用户素材冲突时以规则为准。规则中若已包含输出格式，按格式输出；输出纯 Markdown 正文，不要任何解释或代码块围栏。用户可以通过后续对话继续调整结果。'

// The day's files that feed the journal: its Markdown files (notes and jots) in the listing's
// order (newest first), at most 15.
export function materialFiles(dayFiles) {
  return dayFiles.filter((file) => file.kind === 'md').slice(0, MATERIAL_FILES)
}

// The material from the files that could be read ([{path, text}]): each as a heading with its
// path and its first 800 characters, joined by blank lines.
export function buildMaterial(parts) {
  if (parts.length === 0) return NO_MATERIAL
  return parts.map((part) => '### ' + part.path + '\n' + part.text.slice(0, MATERIAL_CUT)).join('\n\n')
}

// Reads the files with read (failures skipped, not replaced) and builds the material.
export async function collectMaterial(dayFiles, read) {
  const parts = []
  for (const file of materialFiles(dayFiles)) {
    try {
      parts.push({ path: file.path, text: await read(file.path) })
    } catch {
      // an unreadable file is left out
    }
  }
  return buildMaterial(parts)
}

// The rules with their placeholders filled. The replacement is a function so that "$&" or "$1"
// in a note reaches the model as written.
export function fillRules(template, date, material) {
  const dated = template.replace(/\{\{date\}\}/gi, () => date)
  if (/\{\{items\}\}/i.test(dated)) return dated.replace(/\{\{items\}\}/gi, () => material)
  return dated + '\n\n当天编辑的素材：\n' + material
}

export function generatePrompt(rules) {
  return '《生成规则》' + '\n' + rules
}

// The system text of an adjustment: the rules as stored (placeholders unfilled) and the current
// result when there is one.
export function adjustSystem(template, result) {
  return (
    '你是日志调整助手，必须继续遵守《生成规则》。' +
    '\n' +
    '《生成规则》：' +
    '\n' +
    template +
    '\n' +
    (result ? '\n' + '当前生成的日志：' + '\n' + result + '\n' : '') +
    '\n' +
    '根据用户的要求修改日志内容，直接输出修改后的完整日志，不要解释。'
  )
}

// The journal note's title for date in the interface language ("zh" or "en").
export function journalTitle(language, date) {
  const pair = dictionary['cal.logFileName']
  return (language === 'en' ? pair[1] : pair[0]).split('{d}').join(date)
}

// What saving may do to the journal file: "create" when there is none, "replace" when it holds
// what this view last saved there (or the very text being saved), otherwise "confirm": the file
// holds text of its own (a hand edit, or a journal written elsewhere) and the user must agree.
// existing is the file's text, undefined when there is no such file, null when it cannot be read.
export function journalSaveAction(existing, lastSaved, result) {
  if (existing === undefined) return 'create'
  if (existing !== null && (existing === lastSaved || existing === result)) return 'replace'
  return 'confirm'
}
