// The formatting commands on an EditorState. In the texts, «…» is the selection and ¦ the cursor.
import { describe, expect, it } from 'vitest'
import { EditorSelection, EditorState } from '@codemirror/state'
import { clearFormatting, FORMAT_KEYS, formatCommand } from '../editor/format.js'
import { dictionary } from '../i18n/dictionary.js'

const zh = (key) => dictionary[key][0]
const en = (key) => dictionary[key][1]

function stateOf(marked) {
  const cursor = marked.indexOf('¦')
  if (cursor >= 0) {
    const doc = marked.replace('¦', '')
    return EditorState.create({ doc, selection: EditorSelection.cursor(cursor) })
  }
  const from = marked.indexOf('«')
  const to = marked.indexOf('»') - 1
  const doc = marked.replace('«', '').replace('»', '')
  return EditorState.create({ doc, selection: EditorSelection.single(from, to) })
}

function marked(state) {
  const { from, to } = state.selection.main
  const doc = state.doc.toString()
  if (from === to) return doc.slice(0, from) + '¦' + doc.slice(from)
  return doc.slice(0, from) + '«' + doc.slice(from, to) + '»' + doc.slice(to)
}

function run(text, key, tr = zh) {
  const state = stateOf(text)
  const change = formatCommand(state, key, tr)
  return marked(state.update(change).state)
}

describe('formatting commands', () => {
  it('knows the 21 keys and answers null for another', () => {
    expect(FORMAT_KEYS).toHaveLength(21)
    for (const key of FORMAT_KEYS) expect(formatCommand(stateOf('x¦'), key, zh), key).not.toBeNull()
    expect(formatCommand(stateOf('x¦'), 'bogus', zh)).toBeNull()
  })

  it.each([
    // headings
    ['# Title¦', 'h2', '## Title¦'],
    ['## Title¦', 'h2', 'Title¦'],
    ['plain¦', 'h1', '# plain¦'],
    ['###### six¦', 'h3', '### six¦'],
    ['#tag¦', 'h1', '# #tag¦'],
    ['«# a\nb\n## c»', 'h3', '«### a\n### b\n### c»'],
    // wrapping
    ['**«word»**', 'bold', '¦word'],
    ['a «word» b', 'bold', 'a **«word»** b'],
    ['¦', 'bold', '**«文本»**'],
    ['¦', 'italic', '*«文本»*'],
    ['«x»', 'strike', '~~«x»~~'],
    ['«x»', 'icode', '`«x»`'],
    ['¦', 'mark', '==«高亮»=='],
    ['«Plan»', 'wikilink', '[[«Plan»]]'],
    ['[[«Plan»]]', 'wikilink', '¦Plan'],
    ['*«x»*', 'bold', '***«x»***'],
    // links and images
    ['«site»', 'link', '[«site»](https://)'],
    ['¦', 'link', '[«链接文字»](https://)'],
    ['¦', 'image', '![«描述»](assets/图片.png)'],
    ['«cat»', 'image', '![«cat»](assets/图片.png)'],
    // line prefixes
    ['«one\n- two\nthree»', 'ul', '- «one\n- two\n- three»'],
    ['«- one\n- two\n- three»', 'ul', '«one\ntwo\nthree»'],
    ['«a\nb»', 'ol', '1. «a\n1. b»'],
    ['x¦', 'task', '- [ ] x¦'],
    ['x¦', 'quote', '> x¦'],
    ['> x¦', 'quote', 'x¦'],
    // blocks
    ['¦', 'hr', '---\n¦'],
    ['ab¦cd', 'hr', 'ab\n\n---\n¦cd'],
    ['mid¦dle', 'table', 'mid\n\n| 列1 | 列2 |\n| --- | --- |\n| 内容 | 内容 |\n¦dle'],
    ['«gone»', 'table', '| 列1 | 列2 |\n| --- | --- |\n| 内容 | 内容 |\n¦'],
    // tasks
    ['  * [X] done¦', 'taskdone', '  * [ ] done¦'],
    ['- [ ] todo¦', 'taskdone', '- [x] todo¦'],
    ['3. [x] n¦', 'taskdone', '3. [ ] n¦'],
    ['buy milk¦', 'taskdone', '- [x] buy milk¦'],
    ['«a\n- [ ] b»', 'taskdone', '«a\n- [x] b»'],
    // indentation
    ['«a\nb»', 'indent', '  «a\n  b»'],
    ['\tx¦', 'outdent', 'x¦'],
    ['   x¦', 'outdent', ' x¦'],
    [' x¦', 'outdent', 'x¦'],
    ['x¦', 'outdent', 'x¦'],
    // clearing
    ['«## **b** and *i* ~~s~~ ==m== `c`»', 'clearfmt', 'b and i s m c¦'],
    ['keep ¦this', 'clearfmt', 'keep ¦this'],
    ['«> - [x] done\n  3. n»', 'clearfmt', 'done\nn¦'],
  ])('%j with %s gives %j', (text, key, expected) => {
    expect(run(text, key)).toBe(expected)
  })

  it('uses the placeholders of the interface language', () => {
    expect(run('¦', 'bold', en)).toBe('**«text»**')
    expect(run('¦', 'wikilink', en)).toBe('[[«note name»]]')
    expect(run('¦', 'image', en)).toBe('![«alt text»](assets/image.png)')
    expect(run('¦', 'table', en)).toBe('| Col 1 | Col 2 |\n| --- | --- |\n| Cell | Cell |\n¦')
  })

  it('is one transaction: a single undo step restores the text', async () => {
    const { undo, history } = await import('@codemirror/commands')
    let state = EditorState.create({ doc: 'a\nb', extensions: [history()], selection: EditorSelection.single(0, 3) })
    state = state.update(formatCommand(state, 'ul', zh)).state
    expect(state.doc.toString()).toBe('- a\n- b')
    undo({ state, dispatch: (tr) => (state = tr.state) })
    expect(state.doc.toString()).toBe('a\nb')
  })

  it('clears markers only when nothing of the marker is between them', () => {
    expect(clearFormatting('**a*b**')).toBe('*ab**')
    expect(clearFormatting('==a=b==')).toBe('==a=b==')
    expect(clearFormatting('#tag')).toBe('tag')
  })
})
