// The export style sheet, written from the export block of the Markdown style sheet: every rule of
// the exported file, in either theme, and the reading of the block itself.
import { describe, expect, it } from 'vitest'
import { exportSheetOf, exportStyleSheet, parseRules } from '../render/exportSheet.js'

// The exported file's sheet, rule by rule; {text, background, ...} are the theme's colours.
const sheet = (c) =>
  [
    `body { font-family: "Segoe UI", "PingFang SC", "Microsoft YaHei", sans-serif; color: ${c.text}; background: ${c.background}; max-width: 820px; margin: 0 auto; padding: 40px 28px; line-height: 1.7; }`,
    'h1, h2, h3, h4 { line-height: 1.35; margin: 1.4em 0 0.5em; }',
    `a { color: ${c.link}; }`,
    `blockquote { border-left: 3px solid ${c.quoteBorder}; margin: 1em 0; padding: 0.1em 1em; color: ${c.quote}; }`,
    `code { background: ${c.code}; border-radius: 4px; padding: 0.1em 0.35em; font-size: 0.9em; }`,
    `pre { background: ${c.pre}; border: 1px solid ${c.border}; border-radius: 8px; padding: 12px 14px; overflow-x: auto; }`,
    'pre code { background: none; padding: 0; }',
    'img { max-width: 100%; }',
    'table { border-collapse: collapse; }',
    `th, td { border: 1px solid ${c.border}; padding: 6px 12px; }`,
    `hr { border: none; border-top: 1px solid ${c.hr}; margin: 2em 0; }`,
    '@media print { body { padding: 0; } }',
  ].join('\n')

const DARK = { text: '#dcddde', background: '#1e1e1e', link: '#a882ff', quoteBorder: '#4a4a4a', quote: '#999', code: 'rgba(255,255,255,0.06)', pre: '#161616', border: '#333', hr: '#333' }
const LIGHT = { text: '#222', background: '#fff', link: '#705dcf', quoteBorder: '#cfcfcf', quote: '#666', code: 'rgba(0,0,0,0.05)', pre: '#f6f6f6', border: '#dbdbdc', hr: '#d8d8d8' }

describe('export style sheet', () => {
  it.each([
    ['dark', DARK],
    ['light', LIGHT],
    ['system', LIGHT],
    [undefined, LIGHT],
  ])('theme %s', (theme, colours) => {
    expect(exportStyleSheet(theme)).toBe(sheet(colours))
  })
})

describe('reading the export block', () => {
  const CSS = `/* a comment { with braces } */
.page a { color: red; }
@media kvl-export {
  .theme-dark { --x: #000; }
  .theme-light {
    --x: #fff;
  }
  /* left out */
  h1,
  h2 {
    color: var(--x);
    border: 1px solid var(--unknown);
    margin:   0   auto;
  }
  @media print { body { padding: 0 } }
}`

  it('writes its rules one a line with the theme in place of var() and leaves the page rules out', () => {
    expect(exportSheetOf(CSS, 'dark')).toBe('h1, h2 { color: #000; border: 1px solid var(--unknown); margin: 0 auto; }\n@media print { body { padding: 0; } }')
    expect(exportSheetOf(CSS, 'light')).toContain('h1, h2 { color: #fff;')
  })

  it('parses nested blocks and gives nothing for a sheet without the block', () => {
    const [page, block] = parseRules(CSS)
    expect(page).toEqual({ prelude: '.page a', declarations: [['color', 'red']], rules: [] })
    expect(block.rules.map((rule) => rule.prelude)).toEqual(['.theme-dark', '.theme-light', 'h1, h2', '@media print'])
    expect(exportSheetOf('.page a { color: red; }', 'dark')).toBe('')
  })
})
