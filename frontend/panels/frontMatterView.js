// The properties panel's view of the open note's front matter, read again only when the front
// matter itself changed: typing in the body of a note leaves the parsed fields (and so the panel)
// as they were, instead of parsing the YAML again on every keystroke. Pure.
import { splitFrontMatter } from '../render/markdown.js'
import { readFrontMatter } from '../render/frontmatter.js'

// A reader that remembers the last front matter it parsed; (text) => readFrontMatter(text) without
// its `body`, the very same object while the front matter stays the same.
export function frontMatterReader() {
  let lastFm
  let last = null
  return (text) => {
    const { fm } = splitFrontMatter(text)
    if (last === null || fm !== lastFm) {
      const { body: _body, ...view } = readFrontMatter(text)
      last = view
      lastFm = fm
    }
    return last
  }
}
