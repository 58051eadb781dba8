// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { applyLanguage, currentLanguage, dictionary, translate, translateWith } from '../i18n/index.js'

afterEach(() => applyLanguage('zh'))

describe('translate', () => {
  it('starts in Chinese', () => {
    expect(currentLanguage.value).toBe('zh')
    expect(translate('c.cancel')).toBe('取消')
  })

  it('follows the language', () => {
    applyLanguage('en')
    expect(translate('c.cancel')).toBe('Cancel')
    applyLanguage('zh')
    expect(translate('c.cancel')).toBe('取消')
  })

  it('falls back to Chinese for any other language value', () => {
    applyLanguage('fr')
    expect(translate('c.confirm')).toBe('确定')
  })

  it('shows an unknown key as itself in both languages', () => {
    expect(translate('no.such')).toBe('no.such')
    applyLanguage('en')
    expect(translate('no.such')).toBe('no.such')
  })

  it('keeps line breaks and quotes', () => {
    expect(translate('se.table')).toBe('| 列1 | 列2 |\n| --- | --- |\n| 内容 | 内容 |')
    applyLanguage('en')
    expect(translate('fe.confirmDel')).toBe('Delete "{name}"? It will go to the Recycle Bin.')
    expect(translate('jot.empty').split('\n')).toHaveLength(2)
  })

  it('holds the defined entries and the jot list menu key', () => {
    // 438 defined entries plus the jot list's "jot.open"; later keys may join.
    expect(Object.keys(dictionary).length).toBeGreaterThanOrEqual(439)
    expect(dictionary['jot.open']).toEqual(['打开', 'Open'])
    expect(dictionary['st.ai']).toEqual(['AI', 'AI'])
    expect(dictionary['vs.prefix']).toEqual(['知识库：', 'Vault: '])
    expect(dictionary['st.about.tagline'][1]).toBe('A local-first Markdown knowledge base')
  })
})

describe('translateWith', () => {
  it.each([
    ['zh', 'sb.words', { n: 12 }, '12 字'],
    ['en', 'sb.words', { n: 12 }, '12 words'],
    ['en', 'sy.done', { u: 1, d: 2, e: 0, l: 10, r: 9 }, 'Done: up 1 · down 2 · failed 0 (local 10 / remote 9)'],
    ['zh', 'sy.done', { u: 1, d: 2, e: 0, l: 10, r: 9 }, '同步完成：上传 1 · 下载 2 · 失败 0（本地 10 / 云端 9）'],
    ['en', 'gf.counts', { n: 3 }, '3 nodes · {m} links'],
    ['en', 'c.cancel', { n: 3 }, 'Cancel'],
    ['zh', 'cal.tplVars', { date: 'x' }, '占位符：{{date}} 日期 · {{items}} 当天素材'.replace('{date}', 'x')],
    ['zh', 'fe.batchDelete', { n: 2 }, '删除 {} 个文件'],
    ['en', 'no.key', { n: 1 }, 'no.key'],
  ])('%s %s %j', (lang, key, params, text) => {
    applyLanguage(lang)
    expect(translateWith(key, params)).toBe(text)
  })

  it('replaces every occurrence, with $ patterns taken literally', () => {
    dictionary['x.twice'] = ['{a}-{a}', '{a}+{a}']
    try {
      expect(translateWith('x.twice', { a: '$&' })).toBe('$&-$&')
      applyLanguage('en')
      expect(translateWith('x.twice', { a: 7 })).toBe('7+7')
    } finally {
      delete dictionary['x.twice']
    }
  })
})

describe('applyLanguage', () => {
  it('marks the root element and is reactive', async () => {
    applyLanguage('en')
    expect(document.documentElement.getAttribute('data-lang')).toBe('en')
    expect(currentLanguage.value).toBe('en')
    applyLanguage('zh')
    await nextTick()
    expect(document.documentElement.getAttribute('data-lang')).toBe('zh')
  })
})
