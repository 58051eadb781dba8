// Markdown language support for the source editor: the language package's own support (its Enter
// and Backspace keymap, pasting a web address over a selection as a link, HTML inside notes), with
// a parser that looks for nested HTML only in a note that holds a "<".
//
// The package's parser wraps the Markdown parse in a second pass that walks the whole syntax tree
// after every change to find HTML blocks and tags to parse as HTML. On a long note that walk costs
// more than the incremental Markdown parse itself, on every keystroke, while most notes hold no HTML
// at all. Every HTML node of Markdown (a tag, an HTML block, a comment, a processing instruction)
// starts with "<", so a note without one parses exactly the same without that pass. Both parsers
// share one set of node types, so the trees of one serve as fragments for the other when the first
// "<" is typed or the last one deleted: nodes taken over unchanged hold no "<" either way. Either
// parser is offered the old tree cut for quick reuse after an edit (see reuseFragments.js).
import { Parser } from '@lezer/common'
import { Language, LanguageSupport } from '@codemirror/language'
import { commonmarkLanguage, markdown } from '@codemirror/lang-markdown'
import { frontMatter } from './frontMatter.js'
import { longParagraphs } from './longParagraphs.js'
import { fragmentsForReuse } from './reuseFragments.js'

// Per piece of a document (its text is immutable and shared between versions): whether it holds a
// "<". After an edit only the pieces along the changed line are new and get looked at.
const holdsAngle = new WeakMap()

export function textHoldsAngle(text) {
  let known = holdsAngle.get(text)
  if (known === undefined) {
    known = text.children ? text.children.some(textHoldsAngle) : text.toString().includes('<')
    holdsAngle.set(text, known)
  }
  return known
}

// input: a parser input; the editor's own input carries its document as `doc`.
function inputHoldsAngle(input) {
  const doc = input.doc
  if (doc && typeof doc === 'object' && 'children' in doc && typeof doc.toString === 'function')
    return textHoldsAngle(doc)
  return input.read(0, input.length).includes('<')
}

export class HtmlWhenPresent extends Parser {
  constructor(plain, withHtml) {
    super()
    this.plain = plain
    this.withHtml = withHtml
  }
  createParse(input, fragments, ranges) {
    const parser = inputHoldsAngle(input) ? this.withHtml : this.plain
    return parser.createParse(input, fragmentsForReuse(fragments, ranges[0].from), ranges)
  }
}

export function markdownSupport() {
  // The front-matter block is defined once, in the plain parser; the full one is made from it.
  const plain = commonmarkLanguage.parser.configure([frontMatter, longParagraphs])
  const full = markdown({ base: new Language(commonmarkLanguage.data, plain, [], 'markdown') })
  const parser = new HtmlWhenPresent(plain, full.language.parser)
  const language = new Language(full.language.data, parser, [], 'markdown')
  return new LanguageSupport(language, full.support)
}
