// Rules over the page's own source files, so they keep holding as components
// are added: every dictionary key the code uses exists in both languages, only
// shell.js touches the shell interface, and nothing uses browser storage.
import { readdirSync, readFileSync } from 'node:fs'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { dictionary } from '../i18n/dictionary.js'

const ROOT = fileURLToPath(new URL('..', import.meta.url))
const SKIPPED = new Set(['node_modules', 'dist', 'tests'])

function sourceFiles(dir = ROOT) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name.startsWith('.') || SKIPPED.has(entry.name)) return []
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return sourceFiles(path)
    return /\.(js|mjs|vue)$/.test(entry.name) ? [path] : []
  })
}

const FILES = sourceFiles().map((path) => ({
  name: relative(ROOT, path),
  text: readFileSync(path, 'utf8'),
}))

const NAMESPACES = new Set(Object.keys(dictionary).map((key) => key.split('.')[0]))

// Calls with a literal first argument: t('…'), translate("…"), translateWith(`…`).
const CALL = /\b(?:t|translate|translateWith)\(\s*(['"`])([^'"`$\\]+)\1/g
// Any other literal that reads as a key of a known namespace ("jot.open" in a menu table).
const LITERAL = /(['"`])([a-z][a-z0-9]*\.[a-z][A-Za-z0-9]*(?:\.[a-z][A-Za-z0-9]*)?)\1/g
const FILE_NAME = /\.(md|markdown|canvas|graph|css|js|mjs|vue|json|html|txt|png|jpe?g|gif|svg|webp)$/

function keysUsed() {
  const used = []
  for (const file of FILES) {
    for (const match of file.text.matchAll(CALL)) used.push({ file: file.name, key: match[2] })
    for (const match of file.text.matchAll(LITERAL)) {
      const key = match[2]
      if (NAMESPACES.has(key.split('.')[0]) && !FILE_NAME.test(key))
        used.push({ file: file.name, key })
    }
  }
  return used
}

describe('dictionary use in the source', () => {
  it('finds the source files', () => {
    expect(FILES.some((f) => f.name === 'api.js')).toBe(true)
  })

  it('every key used in the code has a Chinese and an English text', () => {
    const missing = keysUsed().filter(({ key }) => {
      const pair = dictionary[key]
      return !Array.isArray(pair) || pair.length !== 2 || !pair[0] || !pair[1]
    })
    expect(missing).toEqual([])
  })

  it('every dictionary entry has both texts', () => {
    for (const [key, pair] of Object.entries(dictionary)) {
      expect(pair, key).toHaveLength(2)
      expect(typeof pair[0] === 'string' && pair[0].length > 0, key).toBe(true)
      expect(typeof pair[1] === 'string' && pair[1].length > 0, key).toBe(true)
    }
  })

  it('the scanner sees calls in scripts and templates', () => {
    const sample = `{{ t('c.cancel') }} translateWith("sb.words", { n }) translate(\`no.suchKey\`) split('x.y')`
    expect([...sample.matchAll(CALL)].map((m) => m[2])).toEqual(['c.cancel', 'sb.words', 'no.suchKey'])
  })
})

describe('page boundaries', () => {
  it('only shell.js reaches the shell interface', () => {
    const users = FILES.filter((f) => f.text.includes('__KORVEL__')).map((f) => f.name)
    expect(users).toEqual(['shell.js'])
  })

  it('the page uses no browser storage', () => {
    const storage = /\b(localStorage|sessionStorage|indexedDB|document\.cookie|caches\.open)\b/
    expect(FILES.filter((f) => storage.test(f.text)).map((f) => f.name)).toEqual([])
  })
})
