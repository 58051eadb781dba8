// @vitest-environment happy-dom
import { describe, expect, test } from 'vitest'
import { scrollParent, scrollToShow, visibleRange } from '../panels/listWindow.js'

describe('visibleRange', () => {
  test.each([
    // [what, args, expected]
    ['an empty list draws nothing', { scrollTop: 0, viewport: 500, rowHeight: 30, count: 0 }, [0, 0]],
    ['a short list is drawn whole', { scrollTop: 0, viewport: 500, rowHeight: 30, count: 5 }, [0, 5]],
    ['at the top: the shown rows and the overscan below', { scrollTop: 0, viewport: 300, rowHeight: 30, count: 300, overscan: 2 }, [0, 13]],
    ['scrolled: the overscan above as well', { scrollTop: 3000, viewport: 300, rowHeight: 30, count: 300, overscan: 2 }, [98, 113]],
    ['at the end: stops at the last row', { scrollTop: 8700, viewport: 300, rowHeight: 30, count: 300, overscan: 2 }, [288, 300]],
    ['scrolled past the end (a shorter new list)', { scrollTop: 99999, viewport: 300, rowHeight: 30, count: 10, overscan: 2 }, [10, 10]],
    ['a top padding moves the rows down', { scrollTop: 34, viewport: 300, rowHeight: 30, count: 300, offset: 4, overscan: 0 }, [1, 12]],
    ['no row height yet: every row', { scrollTop: 0, viewport: 300, rowHeight: 0, count: 40 }, [0, 40]],
  ])('%s', (_what, args, [start, end]) => {
    expect(visibleRange(args)).toEqual({ start, end })
  })

  test('every row between the box top and bottom is drawn, wherever it is scrolled', () => {
    const rowHeight = 47
    const viewport = 500
    const count = 300
    for (let scrollTop = 0; scrollTop <= count * rowHeight - viewport; scrollTop += 37) {
      const { start, end } = visibleRange({ scrollTop, viewport, rowHeight, count, offset: 4, overscan: 0 })
      const firstSeen = Math.floor(Math.max(0, scrollTop - 4) / rowHeight)
      const lastSeen = Math.min(count - 1, Math.floor((scrollTop + viewport - 4) / rowHeight))
      expect(start).toBeLessThanOrEqual(firstSeen)
      expect(end).toBeGreaterThan(lastSeen)
    }
  })
})

describe('scrollToShow', () => {
  test.each([
    ['a row in view stays put', { index: 3, rowHeight: 30, scrollTop: 0, viewport: 300 }, 0],
    ['a row below comes up to the bottom edge', { index: 12, rowHeight: 30, scrollTop: 0, viewport: 300 }, 90],
    ['a row above comes down to the top edge', { index: 2, rowHeight: 30, scrollTop: 200, viewport: 300 }, 60],
    ['the first row (Down on the last) goes back to the very top', { index: 0, rowHeight: 30, scrollTop: 8700, viewport: 300, offset: 4 }, 0],
    ['the last row (Up on the first) shows the bottom padding', { index: 299, rowHeight: 30, scrollTop: 0, viewport: 300, offset: 4 }, 8708],
  ])('%s', (_what, args, expected) => {
    expect(scrollToShow(args)).toBe(expected)
  })
})

describe('scrollParent', () => {
  test('finds the nearest ancestor that scrolls vertically, or none', () => {
    document.body.innerHTML = `
      <div id="outer" style="overflow-y: scroll"><div id="mid" style="overflow: hidden">
        <div id="body" style="overflow: auto"><div><div id="list"></div></div></div>
      </div></div>
      <div id="loose"><div id="alone"></div></div>`
    expect(scrollParent(document.getElementById('list'))?.id).toBe('body')
    expect(scrollParent(document.getElementById('body'))?.id).toBe('outer')
    expect(scrollParent(document.getElementById('alone'))).toBe(null)
    expect(scrollParent(null)).toBe(null)
  })
})
