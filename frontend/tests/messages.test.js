import { describe, expect, it } from 'vitest'
import { errorText, failureText } from '../messages.js'

describe('the text of a failure', () => {
  it.each([
    ['a backend text as it is', '写入失败：disk full', '写入失败：disk full'],
    ['an error thrown on the page without its "Error: "', new Error('Korvel shell interface is not available'), 'Korvel shell interface is not available'],
    ['a type error without its name', new TypeError('x is not a function'), 'x is not a function'],
    ['a write refused again and again by its last refusal', { changedOnDisk: true, error: '写入失败：文件已被其他程序改动' }, '写入失败：文件已被其他程序改动'],
    ['a refusal that carries an error', { changedOnDisk: true, error: new Error('gone') }, 'gone'],
    ['a number', 404, '404'],
    ['nothing', undefined, 'undefined'],
  ])('shows %s', (_, error, text) => {
    expect(errorText(error)).toBe(text)
  })
})

describe('a failure with what failed', () => {
  it.each([
    ['导入失败', '无法访问文件夹：No such file or directory (os error 2)', '导入失败: 无法访问文件夹：No such file or directory (os error 2)'],
    ['Export failed', new Error('no print root'), 'Export failed: no print root'],
    ['Failed to read image', { changedOnDisk: true, error: 'busy' }, 'Failed to read image: busy'],
  ])('%s', (label, error, text) => {
    expect(failureText(label, error)).toBe(text)
  })
})
