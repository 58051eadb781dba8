import { afterEach, beforeEach, expect, it } from 'vitest'
import * as shellApi from '../shell.js'
import { installFakeShell } from './fake-shell.js'

let shell
beforeEach(() => {
  shell = installFakeShell()
})
afterEach(() => shell.uninstall())

it('invoke passes the command and arguments through, {} by default', async () => {
  shell.on('get_tags', () => [{ tag: 'a', count: 1 }])
  await expect(shellApi.invoke('get_tags')).resolves.toEqual([{ tag: 'a', count: 1 }])
  expect(shell.calls[0]).toMatchObject({ cmd: 'get_tags', args: {} })
})

it('the plugin helpers send the shell commands with their arguments', async () => {
  await shellApi.openDialog({ directory: true, title: 'T' })
  await shellApi.saveDialog({ defaultPath: 'a.html', filters: [{ name: 'HTML', extensions: ['html'] }] })
  await shellApi.minimizeWindow()
  await shellApi.toggleMaximizeWindow()
  await shellApi.closeWindow()
  await expect(shellApi.appVersion()).resolves.toBe('0.2.0')
  expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
    ['plugin:dialog|open', { options: { directory: true, title: 'T' } }],
    ['plugin:dialog|save', { options: { defaultPath: 'a.html', filters: [{ name: 'HTML', extensions: ['html'] }] } }],
    ['plugin:window|minimize', { label: 'main' }],
    ['plugin:window|toggle_maximize', { label: 'main' }],
    ['plugin:window|close', { label: 'main' }],
    ['plugin:app|version', {}],
  ])
})

it('listen hands the whole event to the handler', async () => {
  const seen = []
  const stop = await shellApi.listen('mcp-sync-progress', (e) => seen.push(e))
  shell.emit('mcp-sync-progress', { message: 'm', done: 1, total: 2 })
  expect(seen).toEqual([{ event: 'mcp-sync-progress', id: 1, payload: { message: 'm', done: 1, total: 2 } }])
  await stop()
  shell.emit('mcp-sync-progress', {})
  expect(seen).toHaveLength(1)
})

it('without the shell interface a call fails clearly', () => {
  shell.uninstall()
  expect(() => shellApi.invoke('get_tags')).toThrow('Korvel shell interface is not available')
})
