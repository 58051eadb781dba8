// The folders one change report touches: each once, only those the tree has loaded, a folder before
// the folders around it.
import { describe, expect, it } from 'vitest'
import { ancestorFolders, changedFolders } from '../panels/changedFolders.js'

describe('changedFolders', () => {
  it.each([
    ['no paths', [], null, []],
    ['many notes of one folder', ['a.md', 'b.md', 'c.md'], null, ['']],
    ['nested paths, nearest first, each once', ['x/y/a.md', 'x/b.md', 'x/y/c.md', 'z/d.md'], null, ['x/y', 'x', '', 'z']],
    ['only loaded folders', ['x/y/a.md', 'z/d.md', 'q.md'], ['', 'x/y'], ['x/y', '']],
    ['a deeper folder after its parent was seen', ['x/a.md', 'x/y/b.md'], null, ['x', '', 'x/y']],
  ])('%s', (_, paths, loaded, folders) => {
    const isLoaded = loaded ? (folder) => loaded.includes(folder) : undefined
    expect(changedFolders(paths, isLoaded)).toEqual(folders)
  })

  it('is the ancestors of every path, deduplicated', () => {
    const paths = Array.from({ length: 300 }, (_, i) => `f${i % 7}/g${i % 3}/n${i}.md`)
    const expected = [...new Set(paths.flatMap(ancestorFolders))].sort()
    expect([...changedFolders(paths)].sort()).toEqual(expected)
  })
})
