import { describe, expect, it } from 'vitest'
import { dictionary } from '../i18n/dictionary.js'
import { buildPrompt, contextLabel, cutUnits, systemPrompt, SYSTEM_PROMPTS } from '../ai/prompt.js'

const trIn = (lang) => (key) => dictionary[key][lang === 'en' ? 1 : 0]
const trWithIn = (lang) => (key, params) => {
  let text = trIn(lang)(key)
  for (const [name, value] of Object.entries(params)) text = text.split(`{${name}}`).join(String(value))
  return text
}

describe('system prompt', () => {
  it.each([
    ['en', SYSTEM_PROMPTS.en],
    ['zh', SYSTEM_PROMPTS.zh],
    ['fr', SYSTEM_PROMPTS.zh],
    ['', SYSTEM_PROMPTS.zh],
  ])('language %j', (lang, expected) => {
    expect(systemPrompt(lang)).toBe(expected)
  })

  it('says what the assistant is in each language', () => {
    expect(SYSTEM_PROMPTS.en).toBe(
      'You are the AI assistant inside Korvel, a note-taking app. Answer in English unless the note content is in another language. Output plain text or Markdown only.',
    )
    expect(SYSTEM_PROMPTS.zh).toBe(
      '你是 Korvel 笔记软件里的 AI 助手。回答使用简体中文（除非笔记内容是其它语言），输出纯文本或 Markdown，不要输出无关内容。',
    )
  })
})

describe('buildPrompt', () => {
  it.each([
    ['en', 'summarize', 'sel', '', '', 'Here is a selected excerpt from my note:\n\n<<<\nsel\n>>>\n\nSummarize as a Markdown bullet list, max 8 points, one sentence each.'],
    ['en', 'explain', '', 'note', '', 'Here is my full note:\n\n<<<\nnote\n>>>\n\nExplain this content: what it is about, key concepts and points.'],
    ['en', 'ask', '', 'note', 'why?', 'Here is my full note:\n\n<<<\nnote\n>>>\n\nMy question: why?'],
    ['en', 'ask', 'sel', 'note', '', 'Here is a selected excerpt from my note:\n\n<<<\nsel\n>>>\n\nPlease analyze this content'],
    ['zh', 'ask', '', '笔记', '', '以下是我的整篇笔记：\n\n<<<\n笔记\n>>>\n\n请分析这段内容'],
    ['zh', 'ask', '选中', '', '为什么', '以下是我笔记中选中的一段内容：\n\n<<<\n选中\n>>>\n\n我的问题是：为什么'],
    ['zh', 'translate', '选中', '', '', '以下是我笔记中选中的一段内容：\n\n<<<\n选中\n>>>\n\n请把这段内容翻译成简体中文（如果已是中文则翻译成英文），保持原有格式。'],
    ['zh', 'polish', '', '笔记', '', '以下是我的整篇笔记：\n\n<<<\n笔记\n>>>\n\n请润色这段文字：保持原意，使表达更通顺清晰，直接输出润色后的全文，不要解释。'],
    ['en', 'continue', '', 'note', '', 'Here is my full note:\n\n<<<\nnote\n>>>\n\nContinue this text naturally for 2-3 paragraphs in the same style. Output only the continuation.'],
  ])('%s %s (selection %j, note %j, question %j)', (lang, task, selection, note, question, expected) => {
    expect(buildPrompt({ task, selection, note, question, tr: trIn(lang) })).toBe(expected)
  })

  it.each([
    ['', ''],
    ['', '  \n\t'],
    [' \n ', 'a note that is not used'],
  ])('a blank source (selection %j, note %j) gives nothing', (selection, note) => {
    expect(buildPrompt({ task: 'summarize', selection, note, tr: trIn('en') })).toBeNull()
  })

  it('sends the whole note front matter included', () => {
    const note = '---\ntags: [a]\n---\nbody'
    expect(buildPrompt({ task: 'summarize', note, tr: trIn('en') })).toContain('<<<\n' + note + '\n>>>')
  })

  it('cuts a 45,000-unit note at 30,000 units', () => {
    const note = 'a'.repeat(29999) + '😀' + 'b'.repeat(15000 - 1)
    expect(note.length).toBe(45000)
    const prompt = buildPrompt({ task: 'summarize', note, tr: trIn('en') })
    const excerpt = prompt.slice(prompt.indexOf('<<<\n') + 4, prompt.indexOf('\n>>>'))
    // the pair straddles the cut (units 29,999 and 30,000): it is left out whole
    expect(excerpt).toBe('a'.repeat(29999))
  })

  it('sends a long selection whole', () => {
    const selection = 'x'.repeat(40000)
    const prompt = buildPrompt({ task: 'explain', selection, tr: trIn('en') })
    expect(prompt).toContain('<<<\n' + selection + '\n>>>')
  })
})

describe('cutUnits', () => {
  it.each([
    ['short text stays', 'abc', 5, 'abc'],
    ['exact length stays', 'abcde', 5, 'abcde'],
    ['plain cut', 'abcdef', 5, 'abcde'],
    ['pair ending at the cut is kept', 'abc😀d', 5, 'abc😀'],
    ['pair across the cut is dropped whole', 'abcd😀', 5, 'abcd'],
    ['CJK counts one unit each', '一二三四五六', 5, '一二三四五'],
  ])('%s', (_name, text, limit, expected) => {
    expect(cutUnits(text, limit)).toBe(expected)
  })
})

describe('contextLabel', () => {
  it.each([
    ['en', '', 'Whole note'],
    ['zh', '', '整篇笔记'],
    ['en', 'hello', '5 chars selected'],
    ['zh', '你好', '已选中 2 字'],
    ['en', '😀x', '3 chars selected'],
  ])('%s %j', (lang, selection, expected) => {
    expect(contextLabel(selection, trWithIn(lang))).toBe(expected)
  })
})
