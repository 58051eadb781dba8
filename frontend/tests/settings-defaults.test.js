// The page's default settings are the backend's: both are held to the one fixture the
// backend's settings tests read, key order included (settings.json is written in that order).
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { defaultSettings } from '../stores/settings.js'

const HERE = dirname(fileURLToPath(import.meta.url))
const FIXTURE = join(HERE, '../../tests/fixtures/settings_default.json')

describe('defaultSettings', () => {
  const expected = JSON.parse(readFileSync(FIXTURE, 'utf8'))

  it('holds the same keys, in the same order, with the same values as the backend', () => {
    const defaults = defaultSettings()
    expect(Object.keys(defaults)).toEqual(Object.keys(expected))
    expect(defaults).toEqual(expected)
  })

  it('gives a fresh record each time, so editing one never changes the next', () => {
    const first = defaultSettings()
    first.mcp_configs.push({ name: 'x' })
    first.css_snippets.push('a.css')
    expect(defaultSettings()).toEqual(expected)
  })
})
