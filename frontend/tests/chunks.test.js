import { describe, expect, it } from 'vitest'
import {
  chunkHtmls,
  createHeightModel,
  estimateHeight,
  headingChunk,
  htmlLength,
  learnHeight,
  liveWindow,
  sameHtmls,
} from '../render/chunks.js'
import { renderMarkdown } from '../render/markdown.js'

describe('chunkHtmls', () => {
  it.each([
    [[], 2, []],
    [['a'], 2, [['a']]],
    [['a', 'b'], 2, [['a', 'b']]],
    [['a', 'b', 'c', 'd', 'e'], 2, [['a', 'b'], ['c', 'd'], ['e']]],
  ])('%j in runs of %i', (htmls, size, chunks) => {
    expect(chunkHtmls(htmls, size)).toEqual(chunks)
    expect(chunkHtmls(htmls, size).flat()).toEqual(htmls)
  })
})

describe('sameHtmls and htmlLength', () => {
  it('compares element by element and counts characters', () => {
    expect(sameHtmls(['a', 'b'], ['a', 'b'])).toBe(true)
    expect(sameHtmls(['a', 'b'], ['a', 'c'])).toBe(false)
    expect(sameHtmls(['a'], ['a', 'b'])).toBe(false)
    expect(htmlLength(['ab', '', 'cde'])).toBe(5)
  })
})

describe('the height model', () => {
  it('estimates before any measurement and then from what was measured', () => {
    const model = createHeightModel()
    expect(estimateHeight(model, 1000)).toBeGreaterThan(0)
    learnHeight(model, 1000, 500)
    learnHeight(model, 3000, 1500)
    expect(estimateHeight(model, 2000)).toBe(1000)
  })

  it('ignores empty chunks and unusable heights, and never estimates zero', () => {
    const model = createHeightModel()
    learnHeight(model, 0, 100)
    learnHeight(model, 100, Number.NaN)
    learnHeight(model, 100, -5)
    expect(model).toEqual({ px: 0, chars: 0 })
    expect(estimateHeight(model, 0)).toBe(1)
  })
})

describe('liveWindow', () => {
  // Ten chunks of 100 px each, the content ending at 1000.
  const tops = Array.from({ length: 10 }, (_, i) => i * 100)
  it.each([
    ['the top of the note', 0, 150, [], { first: 0, last: 2, drop: [] }],
    ['the middle, far chunks let go', 450, 550, [0, 2, 4, 9], { first: 3, last: 6, drop: [0, 9] }],
    ['the end', 900, 1000, [8, 9], { first: 8, last: 9, drop: [] }],
    ['a view past the end', 2000, 2100, [], { first: 9, last: 9, drop: [] }],
  ])('%s', (_, viewTop, viewBottom, shown, expected) => {
    expect(liveWindow(tops, 1000, viewTop, viewBottom, 100, 200, shown)).toEqual(expected)
  })

  it('wants nothing of no chunks', () => {
    expect(liveWindow([], 0, 0, 100, 100, 200, [])).toEqual({ first: 0, last: -1, drop: [] })
  })
})

describe('headingChunk', () => {
  const chunks = [
    [renderMarkdown('# Intro'), renderMarkdown('text with id="kvl-h-far" in it')],
    [renderMarkdown('`<h2 id="kvl-h-far">`')],
    [renderMarkdown('para'), renderMarkdown('## Far')],
    [renderMarkdown('## A & "B"')],
  ]
  it.each([
    ['Intro', 0],
    ['Far', 2],
    ['far', 2],
    ['A & "B"', 3],
    ['Nowhere', -1],
  ])('%s is in chunk %i', (text, index) => {
    expect(headingChunk(chunks, text)).toBe(index)
  })

  it('finds the first of two headings with one id, as the id lookup in the page does', () => {
    const twins = [[renderMarkdown('# !!!')], [renderMarkdown('# ???')]]
    expect(headingChunk(twins, '???')).toBe(0)
  })

  it('falls back to the heading text when no id matches', () => {
    const html = [['<p>x</p>'], ['<h2 data-heading="Raw *x*">Raw <em>x</em></h2>']]
    expect(headingChunk(html, 'Raw *x*')).toBe(1)
  })
})
