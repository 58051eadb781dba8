// The stylesheet's custom properties, read from the file itself.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'

const CSS = readFileSync(new URL('../styles/global.css', import.meta.url), 'utf8')

function block(selector) {
  const start = CSS.indexOf(`${selector} {`)
  expect(start, selector).toBeGreaterThanOrEqual(0)
  const body = CSS.slice(start, CSS.indexOf('}', start))
  return Object.fromEntries(
    [...body.matchAll(/(--[a-z0-9-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]),
  )
}

describe('global stylesheet', () => {
  const root = block(':root')
  const dark = block('[data-theme="dark"]')
  const light = block('[data-theme="light"]')

  it('defines the shared properties on the root', () => {
    expect(Object.keys(root)).toHaveLength(23)
    expect(root['--font-scale']).toBe('.925')
    expect(root['--font-ui-size']).toBe('calc(13px * var(--font-scale))')
    expect(root['--font-text-size']).toBe('calc(16px * var(--font-scale))')
    expect(root['--anim-fast']).toBe('.12s cubic-bezier(.33, .66, .5, 1)')
  })

  it('gives both themes the same 43 properties', () => {
    expect(Object.keys(dark)).toHaveLength(43)
    expect(Object.keys(light)).toEqual(Object.keys(dark))
    for (const name of ['--graph-node', '--graph-line', '--graph-text']) {
      expect(dark[name]).toBeDefined()
      expect(light[name]).toBeDefined()
    }
  })

  it('keeps the accent and error colours in both themes', () => {
    for (const name of ['--interactive-accent', '--text-error', '--text-accent', '--text-on-accent'])
      expect(light[name]).toBe(dark[name])
    expect(dark['--background-primary']).toBe('#1e1e1e')
    expect(light['--background-primary']).toBe('#ffffff')
  })

  it('has the shared classes and named transitions', () => {
    for (const name of ['kvl-btn', 'kvl-btn-accent', 'kvl-panel-header', 'kvl-tree-item', 'kvl-modal-bg', 'kvl-modal'])
      expect(CSS).toContain(`.${name}`)
    for (const name of ['kvl-fade', 'kvl-pop', 'kvl-side-l', 'kvl-side-r', 'kvl-view', 'kvl-pane']) {
      expect(CSS).toContain(`.${name}-enter-active`)
      expect(CSS).toContain(`.${name}-leave-to`)
    }
  })
})
