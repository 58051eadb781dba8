import { describe, expect, it } from 'vitest'
import {
  argsToText,
  deleteServer,
  envToText,
  formFromServer,
  formProblem,
  parseArgs,
  parseEnv,
  parseSchedule,
  saveServer,
  serverFromForm,
} from '../components/settings/mcpForm.js'
import { providerSettings, snippetEntryName } from '../components/settings/paneRules.js'

describe('env lines', () => {
  it.each([
    ['A=1', { A: '1' }],
    ['A = 1 = 2', { A: '1 = 2' }],
    ['=x\nnoequals\n  \nB=2', { B: '2' }],
    ['A=1\nA=2', { A: '2' }],
    [' K =  v ', { K: 'v' }],
    ['E=', { E: '' }],
  ])('%j gives %j', (text, env) => {
    expect(parseEnv(text)).toEqual(env)
  })

  it('are filled in the record order', () => {
    expect(envToText({ B: '2', A: '1' })).toBe('B=2\nA=1')
    expect(envToText(undefined)).toBe('')
  })
})

describe('args', () => {
  it.each([
    ['-y  server-filesystem\t/tmp ', ['-y', 'server-filesystem', '/tmp']],
    ['', []],
    ['"/home/u/My Notes" --x', ['/home/u/My Notes', '--x']],
    ['a"b c"d', ['ab cd']],
    ['"say \\"hi\\"" "C:\\dir\\x"', ['say "hi"', 'C:\\dir\\x']],
    ['C:\\a\\b', ['C:\\a\\b']],
    ['""', ['']],
  ])('%j splits into %j', (text, args) => {
    expect(parseArgs(text)).toEqual(args)
  })

  it.each([
    [['-y', 'pkg', '/tmp']],
    [['/home/u/My Notes', '--flag']],
    [['say "hi"', 'back\\slash', 'quote\\"mix']],
    [['', 'x']],
    [['C:\\Program Files\\mcp.exe']],
  ])('%j survives filling and saving', (args) => {
    expect(parseArgs(argsToText(args))).toEqual(args)
  })

  it('fills plain arguments joined by single blanks', () => {
    expect(argsToText(['-y', 'pkg', '/tmp'])).toBe('-y pkg /tmp')
  })
})

const record = (name, extra = {}) => ({ name, command: 'node', args: [], env: {}, enabled: true, tool_map: {}, ...extra })

describe('saving a server', () => {
  it('builds a new record enabled with an empty tool map', () => {
    expect(serverFromForm({ name: ' S ', command: ' npx ', args: '-y  p', env: 'K=v' })).toEqual({
      name: 'S',
      command: 'npx',
      args: ['-y', 'p'],
      env: { K: 'v' },
      enabled: true,
      tool_map: {},
    })
  })

  it('keeps an edited server enabled flag and tool map', () => {
    const old = record('S', { enabled: false, tool_map: { list: 'ls', download: null } })
    const saved = serverFromForm(formFromServer(old), old)
    expect(saved).toEqual(old)
    expect(saved.tool_map).not.toBe(old.tool_map)
  })

  it.each([
    [{ name: '', command: 'x' }, null, 'empty'],
    [{ name: 'A', command: '  ' }, null, 'empty'],
    [{ name: ' B ', command: 'x' }, null, 'taken'],
    [{ name: 'B', command: 'x' }, 'A', 'taken'],
    [{ name: 'A', command: 'x' }, 'A', null],
    [{ name: 'C', command: 'x' }, 'A', null],
    [{ name: 'C', command: 'x' }, null, null],
  ])('form %j opened for %j: %j', (fields, originalName, problem) => {
    const servers = [record('A'), record('B')]
    expect(formProblem({ args: '', env: '', ...fields }, servers, originalName)).toBe(problem)
  })

  it.each([
    ['adding makes the first server active', { mcp_configs: [], active_mcp: null }, null, 'N', ['N'], 'N'],
    ['adding keeps another active', { mcp_configs: [record('A')], active_mcp: 'A' }, null, 'N', ['A', 'N'], 'A'],
    ['renaming the active one follows it', { mcp_configs: [record('A'), record('B')], active_mcp: 'A' }, 'A', 'Z', ['Z', 'B'], 'Z'],
    ['renaming another leaves it', { mcp_configs: [record('A'), record('B')], active_mcp: 'A' }, 'B', 'Z', ['A', 'Z'], 'A'],
    ['an empty active takes the saved one', { mcp_configs: [record('A')], active_mcp: '' }, 'A', 'A', ['A'], 'A'],
  ])('%s', (_, data, originalName, name, names, active) => {
    const after = saveServer(data, originalName, record(name))
    expect(after.mcp_configs.map((s) => s.name)).toEqual(names)
    expect(after.active_mcp).toBe(active)
  })

  it('edits the first of two servers read with the same name', () => {
    const data = { mcp_configs: [record('A', { command: '1' }), record('A', { command: '2' })], active_mcp: 'A' }
    const after = saveServer(data, 'A', record('A', { command: '3' }))
    expect(after.mcp_configs.map((s) => s.command)).toEqual(['3', '2'])
  })
})

describe('deleting a server', () => {
  it.each([
    ['the active one hands over to the first left', ['A', 'B', 'C'], 'B', 'B', ['A', 'C'], 'A'],
    ['the last one leaves none', ['A'], 'A', 'A', [], null],
    ['another keeps the active', ['A', 'B'], 'A', 'B', ['A'], 'A'],
    ['every server of the name goes', ['A', 'B', 'A'], 'B', 'A', ['B'], 'B'],
  ])('%s', (_, names, active, name, left, nowActive) => {
    const after = deleteServer({ mcp_configs: names.map((n) => record(n)), active_mcp: active }, name)
    expect(after.mcp_configs.map((s) => s.name)).toEqual(left)
    expect(after.active_mcp).toBe(nowActive)
  })
})

describe('schedule field', () => {
  it.each([
    ['abc', null],
    ['-1', null],
    ['2.5', null],
    ['', null],
    ['1e3', null],
    ['5', 5],
    [' 30 ', 30],
    ['0', 0],
  ])('%j reads as %j', (text, value) => {
    expect(parseSchedule(text)).toBe(value)
  })
})

describe('provider defaults', () => {
  it.each([
    ['openai', { ai_provider: 'openai', ai_base_url: 'https://api.openai.com/v1', ai_model: 'gpt-4o-mini' }],
    ['anthropic', { ai_provider: 'anthropic', ai_base_url: 'https://api.anthropic.com', ai_model: 'claude-sonnet-4-20250514' }],
  ])('%s', (provider, settings) => {
    expect(providerSettings(provider)).toEqual(settings)
  })
})

describe('snippet names', () => {
  it.each([
    ['  wide  ', 'wide.css'],
    ['x.css', 'x.css'],
    ['X.CSS', 'X.CSS'],
    ['a.cs', 'a.cs.css'],
  ])('%j is listed as %j', (typed, name) => {
    expect(snippetEntryName(typed)).toBe(name)
  })
})
