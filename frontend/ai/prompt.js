// The AI assistant's prompts: the system prompt of each interface language, the
// request text built from the note or the selection and a task, and the label
// naming what the dialog works on. Pure functions; the caller hands in the
// translation function of the current language.

export const SYSTEM_PROMPTS = {
  en: 'You are the AI assistant inside Korvel, a note-taking app. Answer in English unless the note content is in another language. Output plain text or Markdown only.',
  zh: '你是 Korvel 笔记软件里的 AI 助手。回答使用简体中文（除非笔记内容是其它语言），输出纯文本或 Markdown，不要输出无关内容。',
}

// English for "en", Chinese for every other language setting.
export function systemPrompt(lang) {
  return lang === 'en' ? SYSTEM_PROMPTS.en : SYSTEM_PROMPTS.zh
}

// A whole note is sent only up to this many UTF-16 code units.
export const NOTE_LIMIT = 30000

export const TASKS = ['ask', 'explain', 'summarize', 'translate', 'polish', 'continue']

const TASK_KEYS = {
  explain: 'ai.pExplain',
  summarize: 'ai.pSum',
  translate: 'ai.pTr',
  polish: 'ai.pPolish',
  continue: 'ai.pCont',
}

function isHighSurrogate(code) {
  return code >= 0xd800 && code <= 0xdbff
}

// The first `limit` code units of text; a surrogate pair straddling the cut is
// left out whole rather than split into a lone half.
export function cutUnits(text, limit = NOTE_LIMIT) {
  if (text.length <= limit) return text
  const end = isHighSurrogate(text.charCodeAt(limit - 1)) ? limit - 1 : limit
  return text.slice(0, end)
}

// The request text for a task, or null when there is nothing to work on.
// selection: the selected text ('' = whole note); note: the editor's text;
// question: the typed question (ask only); tr: key -> text.
export function buildPrompt({ task, selection = '', note = '', question = '', tr }) {
  const hasSelection = selection !== ''
  const source = hasSelection ? selection : note
  if (source.trim() === '') return null
  const excerpt = hasSelection ? selection : cutUnits(note)
  const context = tr(hasSelection ? 'ai.pSelCtx' : 'ai.pNoteCtx') + '\n\n<<<\n' + excerpt + '\n>>>\n\n'
  if (task === 'ask') {
    return context + (question === '' ? tr('ai.pAskDef') : tr('ai.pAsk') + question)
  }
  const key = TASK_KEYS[task]
  if (!key) throw new Error(`unknown AI task: ${task}`)
  return context + tr(key)
}

// "n chars selected" (UTF-16 code units) or "Whole note".
export function contextLabel(selection, trWith) {
  return selection !== '' ? trWith('ai.selected', { n: selection.length }) : trWith('ai.whole', {})
}
