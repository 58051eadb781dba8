// Journal templates: rules texts kept as files in one vault folder, plus the two built-in texts.
import { api } from '../../api.js'

const ENDINGS = ['.md', '.markdown', '.txt', '.skill']

// The vault folder of the journal templates: log_templates_dir, or "log-templates" when empty,
// without leading and trailing "/".
export function journalTemplatesDir(logTemplatesDir) {
  return (logTemplatesDir || 'log-templates').replace(/^\/+|\/+$/g, '')
}

// The template files directly in dir, in the listing's order, as {name, path}; the name drops
// the ending whatever its case. Any failure gives an empty list.
export async function listJournalTemplates(dir, listDir = api.listDir) {
  let entries
  try {
    entries = await listDir(dir)
  } catch {
    return []
  }
  if (!Array.isArray(entries)) return []
  const out = []
  for (const entry of entries) {
    if (entry.is_dir) continue
    const lower = entry.name.toLowerCase()
    const ending = ENDINGS.find((e) => lower.endsWith(e))
    if (ending) out.push({ name: entry.name.slice(0, entry.name.length - ending.length), path: entry.path })
  }
  return out
}

export const defaultJournalTemplate = [
  '## {{date}} 日志',
  '',
  '### 今日完成',
  '{{items}}',
  '',
  '### 明日计划',
  '',
  '### 备注',
]
  .map((line) => line + '\n')
  .join('')

export const newJournalTemplateText =
  [
    '# 日志生成规则',
    '',
    '（整个文件会作为生成规则发给 AI，可以写很长的公司规范；支持占位符 {{date}} 和 {{items}}）',
    '',
    '## 输出格式',
    '',
  ]
    .map((line) => line + '\n')
    .join('') +
  defaultJournalTemplate +
  ['', '## 要求', '', '- 用简体中文，语气客观', '- 只输出 Markdown 正文，不要解释'].map((line) => line + '\n').join('')

// The rules text in force: the chosen template's file when it is listed and readable, else the
// stored log_template when not empty, else the built-in default.
export async function currentRules({ chosenName, templates, logTemplate, readText = api.readTextFile }) {
  if (chosenName) {
    const entry = templates.find((tpl) => tpl.name === chosenName)
    if (entry) {
      try {
        return await readText(entry.path)
      } catch {
        // an unreadable file falls back like a missing one
      }
    }
  }
  return logTemplate ? logTemplate : defaultJournalTemplate
}
