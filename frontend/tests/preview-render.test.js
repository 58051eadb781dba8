// @vitest-environment happy-dom
// The preview's drawing, on a bare element: runs and their stand-ins, the live window that
// follows the view, heading jumps that settle before the window moves, embeds filled, and the
// copy of a whole note shown in part.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CHUNK_BLOCKS, createHeightModel, estimateHeight, htmlLength } from '../render/chunks.js'
import { createEmbedFiller } from '../render/embedFill.js'
import { findHeading, followJump, SETTLE_MS, STOPPED_MS } from '../render/headingJump.js'
import { renderMarkdown } from '../render/markdown.js'
import { createPreview } from '../render/preview.js'
import { createRuns } from '../render/previewRuns.js'
import { KEEP_SCREENS, showNearView } from '../render/previewWindow.js'
import { BLOCK_PX, fakeLayout } from './support/preview-layout.js'

const para = (i) => `<p>Paragraph ${i}.</p>\n`
const heading = (text) => `<h2 id="kvl-h-${text.toLowerCase().replace(/ /g, '-')}" data-heading="${text}">${text}</h2>\n`
// n paragraphs, with extra(i) put in place of some.
const blocks = (n, extra = () => null) => Array.from({ length: n }, (_, i) => extra(i) ?? para(i))
const shownNumbers = (el) => [...el.querySelectorAll(':scope > p')].map((p) => Number(p.textContent.match(/\d+/)[0]))
const standIns = (el) => [...el.children].filter((child) => child.classList.contains('kvl-unshown'))

let el
beforeEach(() => {
  el = document.createElement('div')
  el.className = 'md-preview'
  document.body.append(el)
})
afterEach(() => {
  el.remove()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('runs', () => {
  it('shows a short note whole and replaces only the blocks an edit changed', () => {
    const runs = createRuns(el, createHeightModel())
    expect(runs.show(['<h1>A</h1>\n', para(1), para(2)])).toBe(true)
    expect(runs.partial).toBe(false)
    expect(el.innerHTML).toBe('<h1>A</h1>\n<p>Paragraph 1.</p>\n<p>Paragraph 2.</p>\n')
    const [title, , last] = el.children
    expect(runs.show(['<h1>A</h1>\n', '<p>Changed.</p>\n', para(2)])).toBe(true)
    expect(el.innerHTML).toBe('<h1>A</h1>\n<p>Changed.</p>\n<p>Paragraph 2.</p>\n')
    expect([el.children[0], el.children[2]]).toEqual([title, last])
    expect(runs.show(['<h1>A</h1>\n', '<p>Changed.</p>\n', para(2)])).toBe(false)
    runs.clear()
    expect([el.childNodes.length, runs.count]).toEqual([0, 0])
  })

  it('keeps the runs of a long note as stand-ins of their estimated height until shown', () => {
    const heights = createHeightModel()
    const runs = createRuns(el, heights)
    const htmls = blocks(200)
    expect(runs.show(htmls)).toBe(false)
    expect(runs.partial).toBe(true)
    expect(runs.count).toBe(7)
    expect(el.children).toHaveLength(7)
    const first = standIns(el)[0]
    expect(first.getAttribute('aria-hidden')).toBe('true')
    expect(first.style.height).toBe(`${estimateHeight(heights, htmlLength(htmls.slice(0, 32)))}px`)

    runs.showRun(1)
    expect(shownNumbers(el)).toEqual(Array.from({ length: 32 }, (_, i) => 32 + i))
    expect(el.children[1].textContent).toBe('Paragraph 32.')
    expect(standIns(el)).toHaveLength(6)

    // Back to a stand-in of the height it had, in its place.
    runs.hideRun(1, 640)
    expect(el.children).toHaveLength(7)
    expect(el.children[1].style.height).toBe('640px')

    // An edit inside a stand-in changes its height by the estimate of what it gained.
    const longer = [...htmls]
    longer[40] = '<p>' + 'x'.repeat(1000) + '</p>\n'
    runs.show(longer)
    const grown = 640 + estimateHeight(heights, htmlLength(longer.slice(32, 64))) - estimateHeight(heights, htmlLength(htmls.slice(32, 64)))
    expect(el.children[1].style.height).toBe(`${grown}px`)

    // Shortened below the length shown in part: shown whole.
    runs.show(blocks(10))
    expect(runs.partial).toBe(false)
    expect(shownNumbers(el)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9])
    expect(standIns(el)).toHaveLength(0)
  })

  // Told which blocks at each end are unchanged, a show looks only at the blocks between: an edit
  // inside one run changes that run alone (the stand-ins after it keep their heights however many
  // blocks it added), one over several runs cuts them again. Either way the page holds the blocks
  // of the shown runs in order, and the whole note is what a show told nothing gives; a telling
  // larger than the lists is held to them.
  const changed = (i) => `<p>Changed ${i}.</p>\n`
  const standInHeights = (element) => standIns(element).map((gap) => gap.style.height)
  it.each([
    ['a block changed in a shown run', (b) => b.map((h, i) => (i === 40 ? changed(i) : h)), { head: 40, tail: 559 }, true, true],
    ['a block turned into two in a stand-in', (b) => b.map((h, i) => (i === 300 ? changed(i) + changed(i) : h)), { head: 300, tail: 299 }, true, false],
    ['a block added in a shown run', (b) => [...b.slice(0, 35), changed(35), ...b.slice(35)], { head: 35, tail: 565 }, true, true],
    ['a block added in a stand-in', (b) => [...b.slice(0, 300), changed(300), ...b.slice(300)], { head: 300, tail: 300 }, true, false],
    ['a block removed at the start', (b) => b.slice(1), { head: 0, tail: 599 }, true, false],
    ['the last block changed', (b) => [...b.slice(0, -1), changed(599)], { head: 599, tail: 0 }, true, false],
    ['nothing changed, told more than the lists hold', (b) => b, { head: Infinity, tail: Infinity }, true, false],
    ['blocks removed over several runs', (b) => [...b.slice(0, 50), ...b.slice(150)], { head: 50, tail: 450 }, false, true],
    ['the note shortened below the length shown in part', (b) => b.slice(0, 20), { head: 20, tail: 0 }, false, true],
  ])('%s: shows what a show told nothing shows', (_, edit, same, oneRun, shownTouched) => {
    const before = blocks(600)
    const after = edit(before)
    const told = createRuns(el, createHeightModel())
    const other = document.createElement('div')
    document.body.append(other)
    const untold = createRuns(other, createHeightModel())
    for (const runs of [told, untold]) {
      runs.show(before)
      runs.showRun(1)
      runs.showRun(2)
    }
    const kept = el.children[0]
    const heightsBefore = standInHeights(el)
    // Whether the elements shown changed (the runs shown hold blocks 32 to 95).
    expect(told.show(after, same)).toBe(shownTouched)
    untold.show(after)
    expect(told.htmls().flat()).toEqual(after)
    const shownHtml = told.htmls().filter((_, i) => told.isShown(i)).flat().join('')
    expect(el.innerHTML.replace(/<div class="kvl-unshown"[^>]*><\/div>/g, '')).toBe(shownHtml)
    expect(told.wholeNote()).toEqual(untold.wholeNote())
    if (after.length > 96) expect(el.children[0]).toBe(kept)
    if (oneRun) {
      const heightsAfter = standInHeights(el)
      expect(heightsAfter).toHaveLength(heightsBefore.length)
      expect(heightsAfter.filter((h, i) => h !== heightsBefore[i]).length).toBeLessThanOrEqual(1)
    }
    other.remove()
  })

  it('gives the whole note to copy: shown runs as they stand, stand-ins from their HTML', () => {
    const runs = createRuns(el, createHeightModel())
    runs.show(blocks(200, (i) => (i === 33 ? '<div class="kvl-embed"></div>\n' : null)))
    runs.showRun(1)
    el.querySelector('.kvl-embed').textContent = 'filled in'
    const { text, html } = runs.wholeNote()
    const lines = text.split(/\n+/)
    expect(lines).toHaveLength(200)
    expect(lines.slice(0, 2)).toEqual(['Paragraph 0.', 'Paragraph 1.'])
    expect(lines[33]).toBe('filled in')
    expect(lines.at(-1)).toBe('Paragraph 199.')
    expect(html).not.toContain('kvl-unshown')
    expect(html).toContain('<div class="kvl-embed">filled in</div>')
    expect(html.indexOf('Paragraph 31.')).toBeLessThan(html.indexOf('Paragraph 32.'))
  })
})

describe('the live window', () => {
  it('shows the runs within a screen of the view, lets far ones go and keeps the view in place', () => {
    fakeLayout()
    const heights = createHeightModel()
    const runs = createRuns(el, heights)
    runs.show(blocks(600))
    expect(showNearView(el, runs, heights)).toBe(true)
    const atTop = shownNumbers(el)
    expect(atTop[0]).toBe(0)
    // The first screen and one more are shown; no run shown begins beyond the distance kept.
    expect(atTop.length * BLOCK_PX).toBeGreaterThanOrEqual(window.innerHeight * 2)
    const lastRunTop = Math.floor(atTop.at(-1) / CHUNK_BLOCKS) * CHUNK_BLOCKS * BLOCK_PX
    expect(lastRunTop).toBeLessThan(window.innerHeight * (1 + KEEP_SCREENS))
    // The runs shown were measured: the estimate is now near what a run took, not the default.
    expect(estimateHeight(createHeightModel(), runs.chars(0))).toBeLessThan(200)
    expect(Math.abs(estimateHeight(heights, runs.chars(0)) - CHUNK_BLOCKS * BLOCK_PX)).toBeLessThan(64)

    // Far down: the runs at the top go, the view is filled with blocks in text order.
    el.scrollTop = 7000
    expect(showNearView(el, runs, heights)).toBe(true)
    const middle = shownNumbers(el)
    expect(middle).not.toContain(0)
    expect(middle).toEqual([...middle].sort((a, b) => a - b))
    const inView = [...el.querySelectorAll(':scope > p')].filter((p) => {
      const r = p.getBoundingClientRect()
      return r.bottom > 0 && r.top < window.innerHeight
    })
    expect(inView.length).toBeGreaterThanOrEqual(window.innerHeight / BLOCK_PX - 1)
    // Nothing to do when nothing moved.
    expect(showNearView(el, runs, heights)).toBe(false)
  })

  it('keeps what the view shows in place while stand-ins above it turn into taller runs', () => {
    fakeLayout()
    const heights = createHeightModel()
    const runs = createRuns(el, heights)
    runs.show(blocks(600))
    // Run 12 at the top of the view, its place estimated; the runs above it are shorter
    // stand-ins than they turn out to be.
    el.scrollTop = runs.head(12).getBoundingClientRect().top
    const estimated = el.scrollTop
    expect(showNearView(el, runs, heights)).toBe(true)
    expect([runs.isShown(11), runs.isShown(12)]).toEqual([true, true])
    expect(runs.head(12).getBoundingClientRect().top).toBe(0)
    expect(el.scrollTop).toBeGreaterThan(estimated)
    expect(el.querySelector(':scope > p').textContent).not.toBe('Paragraph 0.')
  })
})

describe('heading jumps', () => {
  it('finds a heading by its id, else by its text', () => {
    el.innerHTML = heading('Plan') + '<h3 data-heading="a &amp; b!">x</h3>'
    expect(findHeading(el, 'Plan').id).toBe('kvl-h-plan')
    expect(findHeading(el, 'a & b!').tagName).toBe('H3')
    expect(findHeading(el, 'None')).toBeUndefined()
  })

  // A target whose offset from the top of the element is what offset() says.
  function jumpTarget(offset) {
    el.innerHTML = heading('Far')
    const target = el.firstElementChild
    vi.spyOn(el, 'getBoundingClientRect').mockReturnValue({ top: 0, bottom: 600 })
    vi.spyOn(target, 'getBoundingClientRect').mockImplementation(() => ({ top: offset(), bottom: offset() + 20 }))
    Object.defineProperty(el, 'clientHeight', { value: 600, configurable: true })
    const scrolled = vi.spyOn(target, 'scrollIntoView').mockImplementation(() => {})
    return { target, scrolled }
  }

  it.each([
    // [case, offset at the start, offset where the scroll stopped, reader moved, put at the top]
    ['reached the top', 3000, 0, false, false],
    ['stopped short of the heading', 3000, 900, false, true],
    ['stopped near the top after the reader moved', 3000, 200, true, true],
    ['moved far away by the reader', 3000, -2000, true, false],
  ])('a jump that %s settles once the scrolling stops', async (_, start, stop, moved, fixed) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] })
    let offset = start
    const { target, scrolled } = jumpTarget(() => offset)
    const done = vi.fn()
    const jump = followJump(el, target, done)
    offset = stop
    if (moved) jump.readerMoved()
    jump.settle()
    vi.advanceTimersByTime(SETTLE_MS - 1)
    jump.settle()
    vi.advanceTimersByTime(SETTLE_MS - 1)
    expect(done).not.toHaveBeenCalled()
    vi.advanceTimersByTime(STOPPED_MS + SETTLE_MS)
    expect(done).toHaveBeenCalledTimes(1)
    expect(scrolled.mock.calls).toEqual(fixed ? [[{ block: 'start' }]] : [])
  })

  it('a cancelled jump ends without its callback', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] })
    const { target } = jumpTarget(() => 0)
    const done = vi.fn()
    followJump(el, target, done).cancel()
    vi.advanceTimersByTime(STOPPED_MS * 2)
    expect(done).not.toHaveBeenCalled()
  })
})

describe('embeds', () => {
  const FILES = {
    'Other.md': '# Top\nintro\n## Part\nunder part\n## Next\nno\n\nfirst\nlast ^b1\n',
    'A.md': 'in A\n\n![[B]]',
    'B.md': 'in B\n\n![[A]]',
  }
  let reads
  const source = (files = FILES) => ({
    readNote: async (path) => {
      reads.push(path)
      if (!(path in files)) throw new Error('gone')
      return files[path]
    },
    resolveNote: (target) => (['Other', 'A', 'B', 'Ghost'].includes(target) ? `${target}.md` : null),
    titleOf: (path) => (path === 'Other.md' ? 'Other title' : undefined),
    attachmentsDir: () => 'files/',
    renderNote: (text) => renderMarkdown(text),
    notFound: (name) => `Note not found: ${name}`,
    readFailed: () => 'Failed to load embed',
  })
  beforeEach(() => {
    reads = []
  })
  const embedsOf = (text) => {
    el.innerHTML = renderMarkdown(text)
    return [...el.querySelectorAll('.kvl-embed')]
  }

  it('fills notes, sections, blocks and images, and names what is missing as text', async () => {
    const embeds = embedsOf('![[Other]]\n\n![[Other#part]]\n\n![[Other#^b1]]\n\n![[pic.png]]\n\n![[img/a b.png]]\n\n![[<b>Gone</b>]]\n\n![[#Head]]\n\n![[]]')
    await createEmbedFiller(el, source()).fill()
    const head = embeds[0].querySelector('.kvl-embed-head a.internal-link')
    expect([head.textContent, head.dataset.target, head.dataset.subpath, head.getAttribute('href')]).toEqual(['Other title', 'Other', '', 'javascript:void(0)'])
    expect(embeds[0].querySelector('.kvl-embed-body h1').textContent).toBe('Top')
    expect(embeds[1].querySelector('.kvl-embed-body').innerHTML).toBe('<p>under part</p>\n')
    expect(embeds[2].querySelector('.kvl-embed-body').innerHTML).toBe('<p>first\nlast</p>\n')
    expect(embeds[3].innerHTML).toBe('<img src="kvlasset://vault/files%2Fpic.png" alt="pic.png">')
    expect(embeds[4].querySelector('img').getAttribute('src')).toBe('kvlasset://vault/img%2Fa%20b.png')
    const gone = embeds[5].querySelector('.kvl-embed-missing')
    expect([gone.textContent, gone.children.length]).toEqual(['Note not found: <b>Gone</b>', 0])
    expect(embeds[6].textContent).toBe('Note not found: Head')
    expect(embeds[7].childNodes).toHaveLength(0)
    expect(reads).toEqual(['Other.md', 'Other.md', 'Other.md'])
  })

  it('shows a failed read in place and fills the others', async () => {
    embedsOf('![[Ghost]]\n\n![[Other#part]]')
    await createEmbedFiller(el, source()).fill()
    expect(el.querySelector('.kvl-embed-missing').textContent).toBe('Failed to load embed')
    expect(el.querySelector('.kvl-embed-body').textContent.trim()).toBe('under part')
  })

  it('stops four levels deep for notes that embed each other', async () => {
    embedsOf('![[A]]')
    await createEmbedFiller(el, source()).fill()
    const bodies = el.querySelectorAll('.kvl-embed-body')
    expect(bodies).toHaveLength(4)
    expect(bodies[3].querySelector('.kvl-embed').childNodes).toHaveLength(0)
    expect(reads).toEqual(['A.md', 'B.md', 'A.md', 'B.md'])
  })

  it('fills an embed once, again after forget, and drops the filling of an older render', async () => {
    const [embed] = embedsOf('![[Other#part]]')
    const files = { ...FILES }
    const filler = createEmbedFiller(el, source(files))
    await filler.fill()
    await filler.fill()
    expect(reads).toEqual(['Other.md'])
    files['Other.md'] = '## Part\nrewritten'
    filler.forget()
    await filler.fill()
    expect(embed.querySelector('.kvl-embed-body').textContent.trim()).toBe('rewritten')

    // A newer render while a read is on its way: the late answer is not put in.
    const [late] = embedsOf('![[A]]')
    let answer
    const slow = { ...source(), readNote: () => new Promise((resolve) => (answer = resolve)) }
    const stale = createEmbedFiller(el, slow)
    const filling = stale.fill()
    stale.restart()
    answer('in A')
    await filling
    expect(late.childNodes).toHaveLength(0)
  })
})

describe('a preview element', () => {
  const notes = { 'A.md': 'embedded words' }
  const source = {
    readNote: async (path) => notes[path],
    resolveNote: (target) => (`${target}.md` in notes ? `${target}.md` : null),
    titleOf: () => undefined,
    attachmentsDir: () => '',
    renderNote: (text) => renderMarkdown(text),
    notFound: (name) => `Note not found: ${name}`,
    readFailed: () => 'Failed to load embed',
  }
  const embed = '<div class="kvl-embed" data-embed-target="A" data-embed-sub=""></div>\n'

  it('shows a far heading with its neighbours and holds the window until the jump settles', async () => {
    fakeLayout()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
    const scrolls = []
    vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function (options) {
      scrolls.push([this.id, options])
      el.scrollTop += this.getBoundingClientRect().top
    })
    const preview = createPreview(el, source)
    preview.show(blocks(600, (i) => (i === 450 ? heading('Far Down') : i === 452 ? embed : null)))
    preview.updateLive()
    expect(shownNumbers(el)[0]).toBe(0)
    expect(el.querySelector('#kvl-h-far-down')).toBeNull()

    preview.scrollToHeading('Far Down')
    // Runs 13 to 15 (blocks 416 to 511) are shown around the heading's run, 14.
    const target = el.querySelector('#kvl-h-far-down')
    expect(target?.isConnected).toBe(true)
    expect(shownNumbers(el)).toEqual(expect.arrayContaining([416, 449, 451, 511]))
    expect(scrolls).toEqual([['kvl-h-far-down', { behavior: 'smooth', block: 'start' }]])
    expect(target.getBoundingClientRect().top).toBe(0)

    // While the scroll goes on, the window stays as it is (a render meanwhile included): the runs
    // at the top are kept.
    const during = shownNumbers(el)
    el.dispatchEvent(new Event('scroll'))
    preview.updateLive()
    await vi.advanceTimersByTimeAsync(SETTLE_MS - 10)
    expect(shownNumbers(el)).toEqual(during)
    expect(during).toContain(0)
    // Settled at the heading: the runs near the view are shown, the ones at the top let go.
    await vi.advanceTimersByTimeAsync(SETTLE_MS)
    const after = shownNumbers(el)
    expect(after).not.toContain(0)
    expect(after).toContain(450 - 1)
    expect(target.getBoundingClientRect().top).toBe(0)
    expect(el.querySelector('.kvl-embed-body')?.textContent.trim()).toBe('embedded words')
    preview.destroy()
  })

  it('copies the whole note when everything shown of a note shown in part is selected', async () => {
    fakeLayout()
    const preview = createPreview(el, source)
    preview.show(blocks(300, (i) => (i === 1 ? embed : null)))
    preview.updateLive()
    await preview.fillEmbeds()
    expect(standIns(el).length).toBeGreaterThan(0)

    const selection = window.getSelection()
    selection.selectAllChildren(el)
    const whole = preview.copyOf(selection, true)
    const parts = whole.text.split('\n\n')
    expect(parts).toHaveLength(300)
    expect(parts.slice(0, 3)).toEqual(['Paragraph 0.', 'A\nembedded words', 'Paragraph 2.'])
    expect(parts.at(-1)).toBe('Paragraph 299.')
    expect(whole.html).toContain('<p>Paragraph 299.</p>')
    expect(whole.html).not.toContain('kvl-unshown')

    // A part of it is the page's own copy.
    const range = document.createRange()
    range.selectNodeContents(el.querySelector('p'))
    selection.removeAllRanges()
    selection.addRange(range)
    expect(preview.copyOf(selection, false)).toBeNull()
    // So is a note shown whole.
    preview.show(blocks(3))
    selection.selectAllChildren(el)
    expect(preview.copyOf(selection, true)).toBeNull()
    preview.destroy()
  })

  it('stops following the view once destroyed', async () => {
    fakeLayout()
    const preview = createPreview(el, source)
    preview.show(blocks(600))
    preview.updateLive()
    const shown = shownNumbers(el)
    preview.destroy()
    el.scrollTop = 8000
    el.dispatchEvent(new Event('scroll'))
    await new Promise((resolve) => requestAnimationFrame(resolve))
    preview.updateLive()
    expect(shownNumbers(el)).toEqual(shown)
  })
})
