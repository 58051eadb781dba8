// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest'
import { createApp, h, nextTick, ref } from 'vue'
import Icon from '../components/Icon.vue'
import { iconMarkup, iconTable } from '../components/icons.js'

const NAMES = ['circle', 'x', 'minus', 'square', 'chevron-right', 'chevron-down', 'chevron-left', 'plus',
  'folder', 'folder-plus', 'file-text', 'file-plus', 'search', 'tag', 'calendar-days', 'settings', 'sun',
  'moon', 'trash-2', 'pencil', 'download', 'refresh-cw', 'image', 'layout-grid', 'share-2',
  'more-horizontal', 'external-link', 'alert-triangle', 'link', 'copy', 'book', 'cloud', 'check',
  'chevrons-right', 'chevrons-left', 'play']

function mount(props) {
  const host = document.createElement('div')
  const state = ref(props)
  createApp({ render: () => h(Icon, state.value) }).mount(host)
  return { svg: () => host.querySelector('svg'), state }
}

describe('icon table', () => {
  it('holds the 36 icons in order, each a drawing', () => {
    expect(Object.keys(iconTable)).toEqual(NAMES)
    for (const name of NAMES) expect(iconTable[name], name).toMatch(/^<(path|circle|rect|line)\b/)
  })

  it('draws the circle for a name outside the table', () => {
    expect(iconMarkup('no-such-icon')).toBe(iconTable.circle)
    expect(iconMarkup(undefined)).toBe(iconTable.circle)
    expect(iconMarkup('toString')).toBe(iconTable.circle)
    expect(iconTable.circle).toBe('<circle cx="12" cy="12" r="10"/>')
  })

  it('fills only the dots of more-horizontal and the hole of tag', () => {
    expect(iconTable['more-horizontal'].match(/fill="currentColor"/g)).toHaveLength(3)
    expect(iconTable.tag.match(/fill="currentColor"/g)).toHaveLength(1)
    const others = NAMES.filter((n) => n !== 'more-horizontal' && n !== 'tag')
    for (const name of others) expect(iconTable[name], name).not.toContain('fill=')
  })

  it('draws chevron-left as the mirror of chevron-right', () => {
    expect(iconTable['chevron-right']).toBe('<path d="m9 18 6-6-6-6"/>')
    expect(iconTable['chevron-left']).toBe('<path d="m15 18-6-6 6-6"/>')
  })
})

describe('Icon', () => {
  it('renders the svg with its fixed attributes, 16 px by default', () => {
    const svg = mount({ name: 'search' }).svg()
    const attrs = Object.fromEntries([...svg.attributes].map((a) => [a.name, a.value]))
    expect(attrs).toMatchObject({
      width: '16',
      height: '16',
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '2',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      class: 'kvl-icon',
      'aria-hidden': 'true',
    })
    expect(svg.innerHTML).toContain('m21 21-4.34-4.34')
  })

  it('takes a size and falls back to the circle', async () => {
    const icon = mount({ name: 'unknown', size: 24 })
    expect(icon.svg().getAttribute('width')).toBe('24')
    expect(icon.svg().getAttribute('height')).toBe('24')
    expect(icon.svg().innerHTML).toContain('r="10"')
    icon.state.value = { name: 'plus', size: 24 }
    await nextTick()
    expect(icon.svg().innerHTML).toContain('M12 5v14')
  })
})
