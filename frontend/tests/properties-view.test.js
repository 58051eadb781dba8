// The properties panel's reading of the front matter: again only when the front matter changed.
import { describe, expect, it } from 'vitest'
import { frontMatterReader } from '../panels/frontMatterView.js'
import { readFrontMatter } from '../render/frontmatter.js'

describe('the properties panel front matter', () => {
  it.each([
    '---\naliases: [P]\ntags: [a, b]\nstatus: draft\n---\nbody\n',
    '---\n: [\n---\nbody\n',
    'no front matter\n',
    '---\nunclosed\n',
    '',
  ])('reads %j as readFrontMatter does, without the body', (text) => {
    const { body: _body, ...expected } = readFrontMatter(text)
    expect(frontMatterReader()(text)).toEqual(expected)
  })

  it('keeps the same object while only the body changes, and reads a changed front matter', () => {
    const read = frontMatterReader()
    const first = read('---\ntags: [a]\n---\nbody\n')
    expect(read('---\ntags: [a]\n---\nbody typed\n')).toBe(first)
    const changed = read('---\ntags: [a, b]\n---\nbody typed\n')
    expect(changed).not.toBe(first)
    expect(changed.tags).toEqual(['a', 'b'])
    expect(read('body only\n').kind).toBe('none')
    expect(read('---\ntags: [a]\n---\nbody\n').tags).toEqual(['a'])
  })
})
