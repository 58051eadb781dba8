import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { installFakeShell } from './fake-shell.js'
import { fillTemplate, listTemplates } from '../notes/templates.js'

const file = (path, kind = 'md') => ({ name: path.split('/').pop(), path, is_dir: false, kind })
const dir = (path) => ({ name: path.split('/').pop(), path, is_dir: true, kind: 'dir' })

let shell
beforeEach(() => {
  shell = installFakeShell()
})
afterEach(() => shell.uninstall())

describe('listTemplates', () => {
  it('lists the notes directly in the folder, in list order, names without ".md"', async () => {
    shell.on('list_dir', () => [
      dir('tpl/sub'),
      file('tpl/Weekly.MD'),
      file('tpl/daily.md'),
      file('tpl/pic.png', 'image'),
      file('tpl/board.canvas', 'canvas'),
      file('tpl/notes.txt', 'other'),
    ])
    expect(await listTemplates('/tpl/')).toEqual([
      { name: 'Weekly', path: 'tpl/Weekly.MD' },
      { name: 'daily', path: 'tpl/daily.md' },
    ])
    expect(shell.calls.map((c) => c.args)).toEqual([{ path: 'tpl' }])
  })

  it('lists "templates" by default and the root for an empty folder', async () => {
    shell.on('list_dir', () => [])
    await listTemplates()
    await listTemplates('/')
    expect(shell.calls.map((c) => c.args.path)).toEqual(['templates', null])
  })

  it('gives none when the folder is missing', async () => {
    shell.on('list_dir', () => {
      throw '读取目录失败：No such file or directory (os error 2)'
    })
    expect(await listTemplates('templates')).toEqual([])
  })
})

describe('fillTemplate', () => {
  const march5 = new Date(2025, 2, 5, 9, 7, 30)

  it.each([
    ['Title: {{TITLE}} on {{Date}} at {{time}}', 'Plan', 'Title: Plan on 2025-03-05 at 09:07'],
    ['{{title}} {{title}} {{DATE}}{{date}}', 'A', 'A A 2025-03-052025-03-05'],
    ['# {{title}}', '{{date}} $& $1', '# {{date}} $& $1'],
    ['{{ title }} {title} {{tit}}', 'x', '{{ title }} {title} {{tit}}'],
    ['', 'x', ''],
  ])('%j for %j', (text, title, filled) => {
    expect(fillTemplate(text, title, march5)).toBe(filled)
  })

  it('pads the hour and minute and the month and day', () => {
    expect(fillTemplate('{{date}} {{time}}', '', new Date(2024, 10, 30, 23, 59))).toBe('2024-11-30 23:59')
    expect(fillTemplate('{{date}} {{time}}', '', new Date(2025, 0, 1, 0, 0))).toBe('2025-01-01 00:00')
  })
})
