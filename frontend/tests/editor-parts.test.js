// The source editor's pure parts: markup marks, completions, pasted images, the AI button's place and
// the pane's rules.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { highlightTree } from '@lezer/highlight'
import { markdown, markdownLanguage } from '@codemirror/lang-markdown'
import { ensureSyntaxTree, syntaxTreeAvailable } from '@codemirror/language'
import { keepParseProgress, SLICE_MS } from '../editor/parseAhead.js'
import { Parser } from '@lezer/common'
import { Language } from '@codemirror/language'
import { commonmarkLanguage } from '@codemirror/lang-markdown'
import { sameOutline } from '../panels/outline.js'
import { editorHighlightStyle } from '../editor/highlight.js'
import { EditorState } from '@codemirror/state'
import { CompletionContext } from '@codemirror/autocomplete'
import { findMarks } from '../editor/marks.js'
import { firstAnswering, noteNameSource, tagSource } from '../editor/completion.js'
import { imageMarkdown, pastedImageExtension, firstImageFile } from '../editor/imagePaste.js'
import { aiButtonPlace } from '../editor/aiButton.js'
import { editSpan, editorState, gotoLineSpec, insertTextSpec } from '../editor/setup.js'
import { countWords, countWordsAfterEdit } from '../stores/editor.js'
import { keymap } from '@codemirror/view'
import { citeRows, dividerPercent, noteName, TOOLBAR, typedTag } from '../editor/pane.js'

describe('markup marks', () => {
  it.each([
    ['see [[Plan]] now', [['[[Plan]]', 'cm-wikilink']]],
    ['![[pic.png]]', [['![[pic.png]]', 'cm-embed-mark']]],
    ['a ==hi== b', [['==hi==', 'cm-mark']]],
    ['#项目/子 and a#b and #123', [['#项目/子', 'cm-mdtag'], ['#b', 'cm-mdtag'], ['#123', 'cm-mdtag']]],
    ['[[a[b]] [[x\ny]] == ==', [['== ==', 'cm-mark']]],
    ['# Heading', []],
  ])('%j', (text, expected) => {
    const marks = findMarks(text, 10)
    expect(marks.map((m) => [text.slice(m.from - 10, m.to - 10), m.cls])).toEqual(expected)
  })
})

describe('completions', () => {
  const suggestions = () => [
    { label: 'Plan', path: 'Plan.md' },
    { label: 'Other', path: 'b/Other.md' },
    { label: 'Second', path: 'b/Other.md' },
  ]
  const tags = () => [
    { tag: 'project', count: 3 },
    { tag: 'a/b', count: 1 },
  ]
  const source = firstAnswering(noteNameSource(suggestions), tagSource(tags, (n) => `${n} 篇`))
  const at = (doc, pos = doc.length) => source(new CompletionContext(EditorState.create({ doc }), pos, false))

  it('offers titles and aliases after "[[" and completes to the closed link', () => {
    const result = at('see [[')
    expect(result.from).toBe(6)
    expect(result.options.map((o) => [o.label, o.detail, o.apply])).toEqual([
      ['Plan', 'Plan.md', 'Plan]]'],
      ['Other', 'b/Other.md', 'Other]]'],
      ['Second', 'b/Other.md', 'Second]]'],
    ])
    expect(result.validFor.test('Pl an')).toBe(true)
    expect(result.validFor.test('Pl]')).toBe(false)
  })

  it('offers tags after "#" and a character, with their counts', () => {
    const result = at('text #pr')
    expect(result.from).toBe(5)
    expect(result.options.map((o) => [o.label, o.detail])).toEqual([
      ['#project', '3 篇'],
      ['#a/b', '1 篇'],
    ])
    expect(result.validFor.test('#a/b-c')).toBe(true)
    expect(result.validFor.test('#a b')).toBe(false)
  })

  // Asked after the typing pauses, the list opens on whatever was typed since the last "[[" on
  // the line, as long as it holds no bracket.
  it.each([
    ['[[Bu', 2],
    ['see [[Pl an', 6],
    ['[[Done]] and [[Ne', 15],
    ['[[[', 3],
    ['x\n[[Plan #he', 4],
  ])('offers note names for %j from %i', (doc, from) => {
    const result = at(doc)
    expect(result.from).toBe(from)
    expect(result.options[0].label).toBe('Plan')
  })

  it.each([['plain'], ['one ['], ['#'], ['# heading'], ['[[Plan]] after'], ['[[a [b'], ['[[Pl\nan'], ['[[Pl]x']])(
    'offers nothing for %j',
    (doc) => {
      expect(at(doc)).toBeNull()
    },
  )

  it('completes a name typed in part from where it began', () => {
    expect(at('[[Bu', 3).from).toBe(2)
    expect(at('[[Bu]]', 4).from).toBe(2)
  })
})

describe('pasted images', () => {
  it.each([
    ['image.PNG', 'png'],
    ['photo.jpeg', 'jpeg'],
    ['a.b.GIF', 'gif'],
    ['noext', 'noext'],
    ['', 'png'],
    ['trailing.', 'png'],
  ])('the extension of %j is %j', (name, ext) => {
    expect(pastedImageExtension(name)).toBe(ext)
  })

  it.each([
    ['assets/pic.png', '![](assets/pic.png)'],
    ['assets/Pasted image 20250314093005.png', '![](<assets/Pasted image 20250314093005.png>)'],
    ['assets/a(1).png', '![](<assets/a(1).png>)'],
    ['assets/a<b>.png', '![](<assets/a\\<b\\>.png>)'],
    ['assets/图片.png', '![](assets/图片.png)'],
  ])('%j is referenced as %j', (path, text) => {
    expect(imageMarkdown(path)).toBe(text)
  })

  it('takes the first clipboard item that is an image and yields a file', () => {
    const file = { name: 'x.png' }
    const items = [
      { type: 'text/plain', getAsFile: () => ({ name: 'no' }) },
      { type: 'image/png', getAsFile: () => null },
      { type: 'image/jpeg', getAsFile: () => file },
    ]
    expect(firstImageFile({ items })).toBe(file)
    expect(firstImageFile({ items: items.slice(0, 2) })).toBeNull()
    expect(firstImageFile(null)).toBeNull()
  })
})

describe('the AI button', () => {
  const wrapper = { left: 100, top: 50, width: 500 }
  it.each([
    ['', { left: 200, top: 200 }, wrapper, { visible: false }],
    ['  \n ', { left: 200, top: 200 }, wrapper, { visible: false }],
    ['x', null, wrapper, { visible: false }],
    ['sel', { left: 200, top: 200 }, wrapper, { visible: true, x: 100, y: 118, text: 'sel' }],
    ['sel', { left: 101, top: 60 }, wrapper, { visible: true, x: 8, y: 6 }],
    ['sel', { left: 900, top: 60 }, wrapper, { visible: true, x: 440 }],
    ['sel', { left: 900, top: 60 }, { left: 0, top: 0 }, { visible: true, x: 340 }],
  ])('%j at %j', (text, head, box, expected) => {
    expect(aiButtonPlace(text, head, box)).toMatchObject(expected)
  })
})

describe('go to line and inserted text', () => {
  const state = EditorState.create({ doc: Array.from({ length: 10 }, (_, i) => `line ${i}`).join('\n') })
  it.each([
    [3, 'line 3'],
    [1000, 'line 9'],
    [-5, 'line 0'],
    ['x', 'line 0'],
  ])('line %j lands at the start of %j', (line, text) => {
    const next = state.update(gotoLineSpec(state, line)).state
    const head = next.selection.main.head
    expect(next.doc.lineAt(head).text).toBe(text)
    expect(next.doc.lineAt(head).from).toBe(head)
  })

  it('replaces the selection and puts the cursor after the text', () => {
    const s = EditorState.create({ doc: 'abcdef', selection: { anchor: 1, head: 3 } })
    const next = s.update(insertTextSpec(s, 'XY')).state
    expect(next.doc.toString()).toBe('aXYdef')
    expect(next.selection.main.head).toBe(3)
  })
})

describe('editor pane rules', () => {
  it.each([
    ['notes/Plan.md', 'Plan'],
    ['Plan.MD', 'Plan'],
    ['a.md.md', 'a.md'],
    ['.md', ''],
    ['canvas.txt', 'canvas.txt'],
  ])('%j is shown as %j', (path, name) => {
    expect(noteName(path)).toBe(name)
  })

  it('filters the cite rows by label or path, ignoring case, at most 50', () => {
    const many = Array.from({ length: 80 }, (_, i) => ({ label: `N${i}`, path: `n${i}.md` }))
    const rows = [{ label: 'Plan', path: 'work/p.md' }, { label: 'x', path: 'PLANS/x.md' }, ...many]
    expect(citeRows(rows, '  plan ').map((r) => r.label)).toEqual(['Plan', 'x'])
    expect(citeRows(rows, '')).toHaveLength(50)
    expect(citeRows(rows, 'zzz')).toEqual([])
  })

  it.each([
    [0, 20],
    [150, 20],
    [500, 50],
    [1000, 80],
    [950, 80],
    [300, 30],
  ])('the divider at x=%d over a 1000-pixel body is %d %%', (x, pct) => {
    expect(dividerPercent(x + 100, 100, 1000)).toBeCloseTo(pct)
  })

  it('takes a typed tag without its "#"', () => {
    expect(typedTag('  #work/a ')).toBe('work/a')
    expect(typedTag('##x')).toBe('#x')
    expect(typedTag('   ')).toBe('')
  })

  it('lists the toolbar in its order', () => {
    const keys = TOOLBAR.map((item) => (item ? item.key : '|')).join(' ')
    expect(keys).toBe(
      'h1 h2 h3 | bold italic mark icode strike | link wikilink image | ul ol task taskdone quote | indent outdent table hr clearfmt',
    )
  })
})

describe('syntax colours', () => {
  const css = readFileSync(new URL('../styles/global.css', import.meta.url), 'utf8')
  const themeProps = (selector) => {
    const start = css.indexOf(`${selector} {`)
    return new Set([...css.slice(start, css.indexOf('}', start)).matchAll(/(--[a-z0-9-]+):/g)].map((m) => m[1]))
  }
  const dark = themeProps('[data-theme="dark"]')
  const light = themeProps('[data-theme="light"]')
  const colourOf = (cls) => {
    const rule = editorHighlightStyle.module.getRules().split('\n').find((r) => r.startsWith(`.${cls} `) || r.startsWith(`.${cls}{`))
    return rule?.match(/color:\s*([^;}]+)/)?.[1].trim()
  }

  it('takes every colour from a property that both themes define', () => {
    const colours = editorHighlightStyle.specs.filter((rule) => rule.color).map((rule) => rule.color)
    expect(colours.length).toBeGreaterThan(0)
    for (const colour of colours) {
      const name = /^var\((--[a-z0-9-]+)\)$/.exec(colour)?.[1]
      expect(name, colour).toBeDefined()
      expect(dark.has(name) && light.has(name), name).toBe(true)
    }
  })

  it('colours front-matter fences and code with theme properties', () => {
    const text = '---\ntitle: Plan\n---\nA `code` line\n\n***\n'
    const spans = []
    highlightTree(markdownLanguage.parser.parse(text), editorHighlightStyle, (from, to, classes) =>
      spans.push({ text: text.slice(from, to), classes }),
    )
    const opening = spans.find((s) => s.text === '---')
    expect(opening).toBeDefined()
    const colours = opening.classes.split(' ').map(colourOf).filter(Boolean)
    expect(colours).toEqual(['var(--link-color)'])
    const rule = spans.find((s) => s.text === '***')
    expect(rule.classes.split(' ').map(colourOf).filter(Boolean)).toEqual(['var(--link-color)'])
  })
})

describe('application keys in the editor', () => {
  it('leaves Ctrl+D to the application: the first binding of the key does nothing to the editor', () => {
    const state = editorState('foo foo\n', {
      tr: (key) => key,
      suggestions: () => [],
      tags: () => [],
      countText: String,
      saveImage: async () => '',
      watchNote: () => () => true,
      onUpdate: () => {},
    })
    const bindings = state.facet(keymap).flat().filter((b) => /^(Mod|Ctrl)-d$/i.test(b.key ?? ''))
    expect(bindings.length).toBeGreaterThan(0)
    let dispatched = false
    const fakeView = { state, dispatch: () => (dispatched = true) }
    expect(bindings[0].run(fakeView)).toBe(true)
    expect(dispatched).toBe(false)
    expect(bindings[0].stopPropagation).toBeFalsy()
  })
})

describe('the span of an edit', () => {
  it.each([
    ['one insertion', [{ from: 3, insert: 'X' }]],
    ['two changes on different lines', [{ from: 1, to: 2, insert: '' }, { from: 9, insert: ' new words\n' }]],
    ['a replacement across lines', [{ from: 2, to: 11, insert: '中文 z' }]],
  ])('covers every change: %s', (_, changes) => {
    const state = EditorState.create({ doc: 'ab cd\nef gh\nij kl\n' })
    const tr = state.update({ changes })
    const span = editSpan(tr.changes)
    const before = state.doc.toString()
    const after = tr.state.doc.toString()
    expect(before.slice(0, span.fromA)).toBe(after.slice(0, span.fromB))
    expect(before.slice(span.toA)).toBe(after.slice(span.toB))
    expect(countWordsAfterEdit(before, countWords(before), after, span)).toBe(countWords(after))
  })

  it('is null for a transaction without changes', () => {
    const state = EditorState.create({ doc: 'x' })
    expect(editSpan(state.update({ selection: { anchor: 1 } }).changes)).toBeNull()
  })
})

describe('parsing ahead in slices', () => {
  it('finishes a long note in short slices, keeping progress across slices and edits', () => {
    const doc = Array.from({ length: 2000 }, (_, i) => (i % 7 === 0 ? `## Head ${i}` : `- item ${i} [[Note]] #tag`)).join('\n')
    let state = EditorState.create({ doc, extensions: markdown() })
    expect(syntaxTreeAvailable(state, doc.length)).toBe(false)
    let slices = 0
    while (!ensureSyntaxTree(state, state.doc.length, SLICE_MS)) {
      slices++
      if (slices % 4 === 0) state = state.update({ changes: { from: 0, insert: 'x' } }).state
      expect(slices).toBeLessThan(5000)
    }
    expect(syntaxTreeAvailable(state, state.doc.length)).toBe(true)
  }, 60_000)

  // The parse's steps are counted: a parse interrupted by edits between its slices takes about the
  // steps of one parse of the whole note, because the edits keep what the slices parsed.
  it('keeps the work of its slices across the edits typed between them', () => {
    const doc = Array.from({ length: 60000 }, (_, i) =>
      i % 9 === 0 ? `## Head ${i}` : i % 3 === 0 ? '' : `- item ${i} with [[Note]] and #tag and some words`,
    ).join('\n')
    const counting = (extensions) => {
      const counter = { steps: 0 }
      const inner = commonmarkLanguage.parser
      const parser = new (class extends Parser {
        createParse(input, fragments, ranges) {
          const parse = inner.createParse(input, fragments, ranges)
          return {
            advance: () => (counter.steps++, parse.advance()),
            get parsedPos() { return parse.parsedPos },
            get stoppedAt() { return parse.stoppedAt },
            stopAt: (pos) => parse.stopAt(pos),
          }
        }
      })()
      const language = new Language(commonmarkLanguage.data, parser, [], 'markdown')
      return { counter, state: EditorState.create({ doc, extensions: [language, ...extensions] }) }
    }
    const whole = counting([])
    expect(ensureSyntaxTree(whole.state, doc.length, 1e9)).toBeTruthy()
    const onePass = whole.counter.steps

    const typed = counting([keepParseProgress])
    let { state } = typed
    let slices = 0
    while (!ensureSyntaxTree(state, state.doc.length, SLICE_MS)) {
      // A key typed at the end of the note after every second slice.
      if (++slices % 2 === 0) state = state.update({ changes: { from: state.doc.length, insert: 'x' } }).state
      expect(slices).toBeLessThan(5000)
    }
    expect(syntaxTreeAvailable(state, state.doc.length)).toBe(true)
    expect(slices).toBeGreaterThan(4)
    expect(typed.counter.steps).toBeLessThan(onePass * 1.15)
  }, 60_000)
})

describe('outline refresh', () => {
  const h = (level, text, line) => ({ level, text, line })
  it.each([
    ['the same headings', [h(1, 'A', 0), h(2, 'B', 4)], [h(1, 'A', 0), h(2, 'B', 4)], true],
    ['a heading moved to another line', [h(1, 'A', 0)], [h(1, 'A', 1)], false],
    ['a heading renamed', [h(1, 'A', 0)], [h(1, 'Ab', 0)], false],
    ['a level changed', [h(1, 'A', 0)], [h(2, 'A', 0)], false],
    ['one more heading', [h(1, 'A', 0)], [h(1, 'A', 0), h(1, 'C', 2)], false],
    ['both empty', [], [], true],
  ])('%s', (_, a, b, same) => expect(sameOutline(a, b)).toBe(same))
})
