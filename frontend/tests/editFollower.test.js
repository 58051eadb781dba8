import { describe, expect, it } from 'vitest'
import { ChangeSet, Text } from '@codemirror/state'
import { createBlockCache, planBlocks, planHtml, pruneCache, renderPlan } from '../render/blocks.js'
import { renderMarkdown } from '../render/markdown.js'
import { createEditFollower } from '../render/editFollower.js'

const note = Array.from({ length: 40 }, (_, i) => (i % 4 === 0 ? `## Section ${i}` : `Text ${i} with [[Known]] and #tag.`)).join('\n\n')

// An editor: its document, text version and open token, reporting changes to the follower.
function editorOf(text) {
  const follower = createEditFollower()
  const ed = { doc: Text.of(text.split('\n')), version: 0, token: 1, reads: 0 }
  ed.change = (edits, { report = true } = {}) => {
    const changes = ChangeSet.of(edits, ed.doc.length)
    ed.doc = changes.apply(ed.doc)
    ed.version++
    follower.changed(report ? changes : null, ed.version)
  }
  ed.read = () =>
    follower.read({
      token: ed.token,
      version: ed.version,
      doc: ed.doc,
      readText: () => {
        ed.reads++
        return ed.doc.toString()
      },
    })
  return ed
}

function render(read, cache) {
  const plan = planBlocks(read.text, cache, read.edit)
  expect(renderPlan(plan, null, cache)).toBe(true)
  pruneCache(plan, cache)
  return planHtml(plan)
}

describe('following the editor between renders', () => {
  it('reads the whole text first, then the document with the span changed', () => {
    const ed = editorOf(note)
    const first = ed.read()
    expect(first).toEqual({ text: note, edit: null })
    ed.change({ from: 10, insert: 'ab' })
    ed.change({ from: ed.doc.length, insert: '\n\nend' })
    const next = ed.read()
    expect(next.text).toBe(ed.doc)
    expect(next.edit).toEqual({ fromA: 10, toA: note.length, fromB: 10, toB: note.length + 7 })
    expect(ed.reads).toBe(1)
    // Nothing changed since: an empty span at the end.
    const end = ed.doc.length
    expect(ed.read()).toEqual({ text: ed.doc, edit: { fromA: end, toA: end, fromB: end, toB: end } })
    expect(ed.reads).toBe(1)
  })

  it.each([
    ['a change without its change set', (ed) => ed.change({ from: 3, insert: 'x' }, { report: false })],
    ['a version not reported', (ed) => ed.version++],
    ['another note opened', (ed) => ed.token++],
  ])('reads the whole text after %s', (_, miss) => {
    const ed = editorOf(note)
    ed.read()
    ed.change({ from: 5, insert: 'a' })
    miss(ed)
    ed.change({ from: 8, insert: 'b' })
    expect(ed.read()).toEqual({ text: ed.doc.toString(), edit: null })
  })

  it('keeps the render equal to the whole render over a run of typing', () => {
    const ed = editorOf(note)
    const cache = createBlockCache()
    render(ed.read(), cache)
    const edits = [
      (doc) => ({ from: doc.length, insert: 'x' }),
      (doc) => ({ from: 0, insert: '# Top\n\n' }),
      (doc) => ({ from: 200, to: 400 }),
      (doc) => ({ from: doc.length, insert: '\n\n```\ncode' }),
      (doc) => ({ from: doc.length, insert: '\n```\n\n[Known]: /x' }),
      (doc) => ({ from: 50, insert: '\n\n- item\n- item' }),
    ]
    for (const [i, edit] of edits.entries()) {
      ed.change(edit(ed.doc))
      if (i % 2) ed.change({ from: ed.doc.length, insert: ' y' })
      expect(render(ed.read(), cache)).toBe(renderMarkdown(ed.doc.toString()))
      // A render with nothing changed (the note list changed) shows the same.
      if (i % 3 === 0) expect(render(ed.read(), cache)).toBe(renderMarkdown(ed.doc.toString()))
    }
    expect(ed.reads).toBe(1)
  })
})
