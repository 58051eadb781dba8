import { describe, expect, it } from 'vitest'
import {
  GENERATE_SYSTEM,
  adjustSystem,
  buildMaterial,
  collectMaterial,
  fillRules,
  generatePrompt,
  journalSaveAction,
  journalTitle,
} from '../views/calendar/journal.js'
import {
  currentRules,
  defaultJournalTemplate,
  journalTemplatesDir,
  listJournalTemplates,
  newJournalTemplateText,
} from '../views/calendar/journalTemplates.js'

describe('material', () => {
  it('reads the 15 newest of 20 notes, each cut to 800 characters', async () => {
    const files = Array.from({ length: 20 }, (_, i) => ({ path: `n${i}.md`, kind: 'md' }))
    files.splice(3, 0, { path: 'pic.png', kind: 'image' })
    const read = []
    const material = await collectMaterial(files, async (path) => {
      read.push(path)
      return path + ':' + 'x'.repeat(1000)
    })
    expect(read).toEqual(files.filter((f) => f.kind === 'md').slice(0, 15).map((f) => f.path))
    const parts = material.split('\n\n')
    expect(parts).toHaveLength(15)
    expect(parts[0]).toBe('### n0.md\n' + ('n0.md:' + 'x'.repeat(1000)).slice(0, 800))
  })

  it('skips an unreadable note without taking the 16th', async () => {
    const files = Array.from({ length: 16 }, (_, i) => ({ path: `n${i}.md`, kind: 'md' }))
    const material = await collectMaterial(files, async (path) => {
      if (path === 'n1.md') throw 'gone'
      return 't'
    })
    expect(material.split('\n\n').map((p) => p.split('\n')[0])).toHaveLength(14)
    expect(material).not.toContain('n15.md')
  })

  it('says so when nothing could be read', () => {
    expect(buildMaterial([])).toBe('(无笔记内容)')
  })

  it('counts UTF-16 units when cutting', () => {
    expect(buildMaterial([{ path: 'a.md', text: '😀'.repeat(500) }])).toBe('### a.md\n' + '😀'.repeat(400))
  })
})

describe('rules', () => {
  it.each([
    ['## {{date}} 日志\n{{items}}\n', '## 2025-03-01 日志\nM\n'],
    ['{{DATE}} {{Items}} {{items}}', '2025-03-01 M M'],
    ['规则 {{date}}', '规则 2025-03-01\n\n当天编辑的素材：\nM'],
  ])('%j becomes %j', (template, expected) => {
    expect(fillRules(template, '2025-03-01', 'M')).toBe(expected)
  })

  it('passes "$&" and "$1" in the material as written', () => {
    expect(fillRules('{{items}}', 'd', 'cost $& and $1 $$')).toBe('cost $& and $1 $$')
    expect(fillRules('x', 'd', 'a $& b')).toBe('x\n\n当天编辑的素材：\na $& b')
  })

  it('builds the prompt and both system texts byte for byte', () => {
    expect(generatePrompt('R')).toBe('《生成规则》\nR')
    expect(GENERATE_SYSTEM).toBe(
      '你是日志生成助手。《生成规则》来自用户配置，可能是一份很长的公司规范或技能文档，必须逐条严格遵守，与用户素材冲突时以规则为准。规则中若已包含输出格式，按格式输出；输出纯 Markdown 正文，不要任何解释或代码块围栏。用户可以通过后续对话继续调整结果。',
    )
    expect(adjustSystem('T {{date}}', '')).toBe(
      '你是日志调整助手，必须继续遵守《生成规则》。\n《生成规则》：\nT {{date}}\n\n根据用户的要求修改日志内容，直接输出修改后的完整日志，不要解释。',
    )
    expect(adjustSystem('T', 'R')).toBe(
      '你是日志调整助手，必须继续遵守《生成规则》。\n《生成规则》：\nT\n\n当前生成的日志：\nR\n\n根据用户的要求修改日志内容，直接输出修改后的完整日志，不要解释。',
    )
  })
})

describe('journal note', () => {
  it.each([
    ['zh', '日志-2025-03-01'],
    ['en', 'Journal-2025-03-01'],
  ])('is named in %s as %s', (lang, title) => {
    expect(journalTitle(lang, '2025-03-01')).toBe(title)
  })

  it.each([
    [undefined, undefined, 'R', 'create'],
    ['old result', 'old result', 'R', 'replace'],
    ['R', undefined, 'R', 'replace'],
    ['hand written', 'old result', 'R', 'confirm'],
    ['hand written', undefined, 'R', 'confirm'],
    [null, undefined, 'R', 'confirm'],
  ])('existing %j, last saved %j, saving %j: %s', (existing, lastSaved, result, action) => {
    expect(journalSaveAction(existing, lastSaved, result)).toBe(action)
  })
})

describe('journal templates', () => {
  it.each([
    ['', 'log-templates'],
    ['/rules/', 'rules'],
    ['a/b', 'a/b'],
  ])('folder of %j is %j', (setting, dir) => {
    expect(journalTemplatesDir(setting)).toBe(dir)
  })

  it('lists template files by name, any case of ending, folders skipped', async () => {
    const entries = [
      { name: 'Daily.MD', path: 'log-templates/Daily.MD', is_dir: false, kind: 'md' },
      { name: 'x.md', path: 'log-templates/x.md', is_dir: true, kind: 'dir' },
      { name: 'long.Markdown', path: 'log-templates/long.Markdown', is_dir: false, kind: 'md' },
      { name: 'plain.txt', path: 'log-templates/plain.txt', is_dir: false, kind: 'other' },
      { name: 'team.SKILL', path: 'log-templates/team.SKILL', is_dir: false, kind: 'other' },
      { name: 'pic.png', path: 'log-templates/pic.png', is_dir: false, kind: 'image' },
    ]
    const seen = []
    const list = await listJournalTemplates('log-templates', async (dir) => {
      seen.push(dir)
      return entries
    })
    expect(seen).toEqual(['log-templates'])
    expect(list).toEqual([
      { name: 'Daily', path: 'log-templates/Daily.MD' },
      { name: 'long', path: 'log-templates/long.Markdown' },
      { name: 'plain', path: 'log-templates/plain.txt' },
      { name: 'team', path: 'log-templates/team.SKILL' },
    ])
  })

  it('gives an empty list when the folder cannot be listed', async () => {
    expect(
      await listJournalTemplates('x', async () => {
        throw '读取目录失败：No such file or directory'
      }),
    ).toEqual([])
  })

  it('holds the two built-in texts', () => {
    expect(defaultJournalTemplate).toBe('## {{date}} 日志\n\n### 今日完成\n{{items}}\n\n### 明日计划\n\n### 备注\n')
    expect(newJournalTemplateText).toBe(
      '# 日志生成规则\n\n（整个文件会作为生成规则发给 AI，可以写很长的公司规范；支持占位符 {{date}} 和 {{items}}）\n\n## 输出格式\n\n' +
        '## {{date}} 日志\n\n### 今日完成\n{{items}}\n\n### 明日计划\n\n### 备注\n' +
        '\n## 要求\n\n- 用简体中文，语气客观\n- 只输出 Markdown 正文，不要解释\n',
    )
  })

  it.each([
    ['team', 'FILE', '', 'FILE'],
    ['team', null, 'STORED', 'STORED'],
    ['gone', 'FILE', 'STORED', 'STORED'],
    ['', 'FILE', 'STORED', 'STORED'],
    ['', 'FILE', '', defaultJournalTemplate],
  ])('chosen %j with file %j and log_template %j uses %j', async (chosenName, file, logTemplate, expected) => {
    const templates = [{ name: 'team', path: 'log-templates/team.md' }]
    const readText = async () => {
      if (file === null) throw 'unreadable'
      return file
    }
    expect(await currentRules({ chosenName, templates, logTemplate, readText })).toBe(expected)
  })
})
