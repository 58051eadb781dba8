// @vitest-environment happy-dom
// The vault io's expected-content arguments: a short text is sent as it is, a long one by the
// SHA-256 of its UTF-8 bytes in the form the backend compares (lower-case hex).
import { describe, expect, it } from 'vitest'
import { createHash } from 'node:crypto'
import { afterEach, beforeEach } from 'vitest'
import { DIGEST_FROM_LENGTH, expectedArgs, readVaultFileChanged, sha256Hex, writeVaultFile } from '../documents/vaultIo.js'
import { installBackend } from './support/backend-fake.js'

describe('vault io', () => {
  it.each([
    ['base\n', 'f34848ca92665c342abd5816c9e3eda0e82180671195362bcd0080544a3bc2ac'],
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['中文 ✓\n', createHash('sha256').update('中文 ✓\n', 'utf8').digest('hex')],
  ])('digest of %j', async (text, hex) => {
    expect(await sha256Hex(text)).toBe(hex)
  })

  it('names a short expected text by itself and a long one by its digest', async () => {
    expect(await expectedArgs('a.md', null)).toEqual({})
    expect(await expectedArgs('a.md', 'old')).toEqual({ expected: 'old' })
    const long = 'é'.repeat(DIGEST_FROM_LENGTH)
    const hex = createHash('sha256').update(long, 'utf8').digest('hex')
    expect(await expectedArgs('a.md', long)).toEqual({ expected_sha256: hex })
    // Another text at the same path gets its own digest, not the one kept from before.
    const other = long.slice(1) + 'e'
    expect(await expectedArgs('a.md', other)).toEqual({ expected_sha256: createHash('sha256').update(other, 'utf8').digest('hex') })
  })
})

describe('vault io against the backend', () => {
  let backend
  beforeEach(() => {
    backend = installBackend()
    backend.state.root = '/v'
  })
  afterEach(() => delete window.__KORVEL__)

  it.each([
    ['short', 'a\n'],
    ['long', 'x'.repeat(DIGEST_FROM_LENGTH) + '\n'],
  ])('a %s text: a file still holding it reads as null, a changed one as its text', async (_, text) => {
    await writeVaultFile('n.md', text)
    expect(await readVaultFileChanged('n.md', text)).toBe(null)
    await writeVaultFile('n.md', text + 'more\n', text)
    expect(await readVaultFileChanged('n.md', text)).toBe(text + 'more\n')
    // A write expecting the old text is refused once another text is on disk.
    await expect(writeVaultFile('n.md', 'mine', text)).rejects.toMatchObject({ changedOnDisk: true })
  })
})
