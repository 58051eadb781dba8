// Copying a whole rendered note out of a preview that shows a long note in part: the runs far from
// the view are empty stand-ins, so the page's own copy of a select-all would hold only the runs on
// screen. When the selection covers everything the preview shows, the copy is made from the whole
// note instead: the shown runs as they stand (embeds filled) and the others from their HTML.
// Takes DOM nodes and HTML texts; knows no store.

// Whether the range covers every piece of text inside root (the page may have moved the ends of a
// select-all into the first and the last text).
export function coversWhole(range, root) {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (/\S/.test(node.data) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
  })
  const first = walker.nextNode()
  if (!first) return false
  let last = first
  for (let node = walker.nextNode(); node; node = walker.nextNode()) last = node
  return range.comparePoint(first, 0) === 0 && range.comparePoint(last, last.data.length) === 0
}

const BLANK_AFTER = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE', 'BLOCKQUOTE', 'UL', 'OL', 'TABLE', 'HR'])
const LINE_AFTER = new Set(['LI', 'TR', 'DIV', 'DD', 'DT', 'DL', 'SECTION', 'FIGURE'])
const UNSHOWN = 'kvl-unshown'

// The plain text of rendered nodes, laid out as a copy from the page reads: blocks on lines of their
// own with a blank line after paragraphs, headings, lists, quotes, code and tables; list items and
// table rows one a line, cells apart by a tab; white space collapsed outside code.
export function plainText(nodes) {
  let out = ''
  let breaks = 0
  const text = (value) => {
    if (value === '') return
    if (out !== '' && breaks > 0) out = out.replace(/[ \n]+$/, '') + '\n'.repeat(breaks)
    breaks = 0
    out += value
  }
  const gap = (n) => {
    if (out !== '') breaks = Math.max(breaks, n)
  }
  const walk = (node, inPre) => {
    if (node.nodeType === 3) {
      if (inPre) return text(node.data)
      let value = node.data.replace(/[ \t\n\r\f]+/g, ' ')
      if (breaks > 0 || out === '' || out.endsWith('\n') || out.endsWith(' ') || out.endsWith('\t')) value = value.replace(/^ /, '')
      return text(value)
    }
    if (node.nodeType !== 1 || node.classList?.contains(UNSHOWN)) return
    const tag = node.tagName
    if (tag === 'BR') {
      out = out.replace(/ +$/, '')
      out += '\n'
      return
    }
    if (tag === 'TD' || tag === 'TH') {
      if (node.previousElementSibling) text('\t')
    }
    const block = BLANK_AFTER.has(tag) || LINE_AFTER.has(tag)
    if (block) gap(1)
    for (const child of node.childNodes) walk(child, inPre || tag === 'PRE')
    if (block) {
      out = out.replace(/ +$/, '')
      gap(BLANK_AFTER.has(tag) && !(tag === 'UL' || tag === 'OL' ? node.parentElement?.closest('li') : false) ? 2 : 1)
    }
  }
  for (const node of nodes) walk(node, false)
  return out.replace(/[ \n]+$/, '')
}

const escapeText = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')

function htmlOfNode(node) {
  if (node.nodeType === 1) return node.classList.contains(UNSHOWN) ? '' : node.outerHTML
  if (node.nodeType === 3) return escapeText(node.data)
  return ''
}

// The whole note, {text, html}, from its runs in order: each {nodes} (a shown run's nodes) or
// {htmls} (the block HTML of a run not shown).
export function wholeNote(runs, doc = document) {
  const nodes = []
  let html = ''
  for (const run of runs) {
    if (run.nodes) {
      nodes.push(...run.nodes)
      for (const node of run.nodes) html += htmlOfNode(node)
    } else {
      const joined = run.htmls.join('')
      const template = doc.createElement('template')
      template.innerHTML = joined
      nodes.push(...template.content.childNodes)
      html += joined
    }
  }
  return { text: plainText(nodes), html }
}
