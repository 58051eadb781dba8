// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installBackend, settle } from './support/backend-fake.js'
import { useAiStore } from '../stores/ai.js'
import { useEditorStore } from '../stores/editor.js'
import { applyLanguage } from '../i18n/index.js'
import { SYSTEM_PROMPTS } from '../ai/prompt.js'

let backend
let pending
beforeEach(() => {
  setActivePinia(createPinia())
  applyLanguage('zh')
  backend = installBackend()
  pending = []
  // every ai_chat waits until the test answers it
  backend.commands.ai_chat = () =>
    new Promise((resolve, reject) => {
      pending.push({ resolve, reject })
    })
})

function events(name) {
  const seen = []
  window.addEventListener(name, (e) => seen.push(e.detail))
  return seen
}

describe('ai store', () => {
  it('openWith empties the last exchange and opens', () => {
    const ai = useAiStore()
    ai.$patch({ prompt: 'q', result: 'r', error: 'e' })
    ai.openWith('picked')
    expect(ai.$state).toMatchObject({ open: true, selection: 'picked', prompt: '', result: '', error: '', running: false })
    ai.openWith()
    expect(ai.selection).toBe('')
    ai.close()
    expect(ai.open).toBe(false)
    expect(ai.selection).toBe('')
  })

  it('labels the context in UTF-16 units', () => {
    const ai = useAiStore()
    ai.openWith('a😀')
    expect(ai.contextLabel).toBe('已选中 3 字')
    applyLanguage('en')
    ai.openWith('')
    expect(ai.contextLabel).toBe('Whole note')
  })

  it('sends the prompt with the system text of the language and keeps the answer', async () => {
    applyLanguage('en')
    const editor = useEditorStore()
    editor.content = 'my note'
    const ai = useAiStore()
    ai.openWith()
    const done = ai.run('summarize')
    expect(ai.running).toBe(true)
    await settle()
    expect(backend.argsOf('ai_chat')).toEqual([
      {
        prompt:
          'Here is my full note:\n\n<<<\nmy note\n>>>\n\nSummarize as a Markdown bullet list, max 8 points, one sentence each.',
        system: SYSTEM_PROMPTS.en,
      },
    ])
    pending[0].resolve('- point')
    await done
    expect(ai.$state).toMatchObject({ result: '- point', running: false, error: '' })
  })

  it('a rejection becomes the error text', async () => {
    const ai = useAiStore()
    ai.openWith('x')
    const done = ai.run('explain')
    await settle()
    pending[0].reject('未配置 AI API Key，请到 设置 → AI 中填写')
    await done
    expect(ai.$state).toMatchObject({ error: '未配置 AI API Key，请到 设置 → AI 中填写', result: '', running: false })
  })

  it('a blank source sends nothing', async () => {
    useEditorStore().content = '  \n '
    const ai = useAiStore()
    ai.openWith()
    await ai.run('summarize')
    expect(backend.names()).not.toContain('ai_chat')
    expect(ai.error).toBe('没有可用的内容')
    expect(ai.running).toBe(false)
  })

  it('ask with an empty or blank question sends the default question', async () => {
    const ai = useAiStore()
    ai.openWith('sel')
    ai.prompt = '   '
    ai.run('ask')
    await settle()
    expect(backend.argsOf('ai_chat')[0].prompt).toBe('以下是我笔记中选中的一段内容：\n\n<<<\nsel\n>>>\n\n请分析这段内容')
  })

  it('drops an answer that arrives after the dialog was reopened on other text', async () => {
    const ai = useAiStore()
    ai.openWith('old text')
    const first = ai.run('translate')
    await settle()
    ai.close()
    ai.openWith('new text')
    expect(ai.running).toBe(false)
    const second = ai.run('polish')
    await settle()
    pending[0].resolve('about old text')
    await first
    expect(ai.result).toBe('')
    expect(ai.running).toBe(true)
    pending[1].resolve('about new text')
    await second
    expect(ai.result).toBe('about new text')
    expect(ai.running).toBe(false)
  })

  it('drops a late error of a superseded request', async () => {
    const ai = useAiStore()
    ai.openWith('a')
    const first = ai.run('explain')
    await settle()
    ai.openWith('b')
    pending[0].reject('AI 服务返回 500：boom')
    await first
    expect(ai.error).toBe('')
  })

  it('an answer after close without reopening still lands', async () => {
    const ai = useAiStore()
    ai.openWith('a')
    const done = ai.run('explain')
    await settle()
    ai.close()
    pending[0].resolve('late')
    await done
    expect(ai.result).toBe('late')
  })

  it('insert frames the answer with line breaks, replace sends it alone, both close', async () => {
    const inserted = events('kvl-insert-text')
    const replaced = events('kvl-replace-selection')
    const ai = useAiStore()
    ai.openWith('x')
    ai.result = 'answer'
    await ai.insertResult()
    expect(inserted).toEqual(['\nanswer\n'])
    expect(ai.open).toBe(false)
    ai.open = true
    await ai.replaceSelection()
    expect(replaced).toEqual(['answer'])
    expect(ai.open).toBe(false)
  })

  it('without a result insert and replace do nothing', async () => {
    const inserted = events('kvl-insert-text')
    const ai = useAiStore()
    ai.openWith('x')
    await ai.insertResult()
    await ai.replaceSelection()
    expect(inserted).toEqual([])
    expect(ai.open).toBe(true)
  })

  it('in the preview mode switches to split before inserting', async () => {
    vi.useFakeTimers()
    try {
      const editor = useEditorStore()
      editor.setMode('preview')
      let modeAtDispatch = null
      window.addEventListener('kvl-insert-text', () => (modeAtDispatch = editor.mode), { once: true })
      const ai = useAiStore()
      ai.openWith()
      ai.result = 'r'
      const done = ai.insertResult()
      expect(editor.mode).toBe('split')
      await vi.advanceTimersByTimeAsync(100)
      await done
      expect(modeAtDispatch).toBe('split')
    } finally {
      vi.useRealTimers()
    }
  })

  it('copy writes the answer; a clipboard failure is silent', async () => {
    const writeText = vi.fn().mockRejectedValueOnce(new Error('denied')).mockResolvedValue(undefined)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const ai = useAiStore()
    ai.result = 'r'
    await ai.copyResult()
    await ai.copyResult()
    expect(writeText).toHaveBeenCalledTimes(2)
    expect(writeText).toHaveBeenLastCalledWith('r')
  })
})
