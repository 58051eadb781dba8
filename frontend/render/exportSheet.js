// The style sheet of an exported note, in either theme, read from the export block of the
// Markdown style sheet (styles/markdown.css, "@media kvl-export"): its rules one a line, with the
// chosen theme's palette in place of each var(). The page's own sheet is thus the one place where
// rendered Markdown is styled, exported files included.
import MARKDOWN_CSS from '../styles/markdown.css?raw'

const EXPORT_BLOCK = '@media kvl-export'

// The rules of a CSS text as [{prelude, declarations: [[name, value]], rules}], nested blocks in
// rules. Enough for the plain sheet it reads: no braces or semicolons inside strings.
export function parseRules(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '')
  const rules = []
  let at = 0
  for (let open = text.indexOf('{', at); open !== -1; open = text.indexOf('{', at)) {
    let depth = 1
    let end = open + 1
    for (; end < text.length && depth > 0; end++) {
      if (text[end] === '{') depth++
      else if (text[end] === '}') depth--
    }
    const prelude = text.slice(at, open).trim().replace(/\s*,\s*/g, ', ').replace(/\s+/g, ' ')
    const body = text.slice(open + 1, end - 1)
    if (body.includes('{')) rules.push({ prelude, declarations: [], rules: parseRules(body) })
    else rules.push({ prelude, declarations: declarationsOf(body), rules: [] })
    at = end
  }
  return rules
}

function declarationsOf(body) {
  return body
    .split(';')
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .map((part) => {
      const colon = part.indexOf(':')
      return [part.slice(0, colon).trim(), part.slice(colon + 1).trim().replace(/\s+/g, ' ')]
    })
}

function ruleText(rule, palette) {
  if (rule.rules.length > 0) return `${rule.prelude} { ${rule.rules.map((inner) => ruleText(inner, palette)).join(' ')} }`
  const declarations = rule.declarations.map(
    ([name, value]) => `${name}: ${value.replace(/var\((--[\w-]+)\)/g, (whole, property) => palette.get(property) ?? whole)}`,
  )
  return `${rule.prelude} { ${declarations.join('; ')}; }`
}

// The export sheet of the theme "dark", or else of the light theme, from the given Markdown sheet.
export function exportSheetOf(css, theme) {
  const block = parseRules(css).find((rule) => rule.prelude === EXPORT_BLOCK)
  if (!block) return ''
  const paletteName = theme === 'dark' ? '.theme-dark' : '.theme-light'
  const palette = new Map(block.rules.find((rule) => rule.prelude === paletteName)?.declarations ?? [])
  return block.rules
    .filter((rule) => !rule.prelude.startsWith('.theme-'))
    .map((rule) => ruleText(rule, palette))
    .join('\n')
}

const sheets = new Map()

export function exportStyleSheet(theme) {
  const key = theme === 'dark' ? 'dark' : 'light'
  if (!sheets.has(key)) sheets.set(key, exportSheetOf(MARKDOWN_CSS, key))
  return sheets.get(key)
}
