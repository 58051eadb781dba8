// The rows of the backlinks panel, without the page.

// Outgoing rows of an indexed note: its links in order, each target once
// (exact text), empty targets left out. resolve(target) gives the path of the
// note the target names, or null. byPath finds that note's record.
export function outgoingRows(note, resolve, byPath) {
  const rows = []
  const seen = new Set()
  for (const link of note?.links ?? []) {
    const target = link.target ?? ''
    if (target === '' || seen.has(target)) continue
    seen.add(target)
    const path = resolve(target)
    const label = link.alias || (path ? byPath.get(path)?.title : '') || target
    rows.push({ key: target, label, target, subpath: link.subpath ?? '', path: path ?? null })
  }
  return rows
}

// The second line of a backlink row: the link's alias, else its raw text.
export function backlinkDetail(backlink) {
  return backlink.link?.alias || backlink.link?.raw || ''
}

// Where a resolved outgoing link lands in its note: the block's line for a
// "^id" subpath the note has, the heading for another subpath, else nowhere.
export function outgoingJump(subpath, targetNote) {
  const sub = subpath ?? ''
  if (sub.startsWith('^')) {
    const block = (targetNote?.block_ids ?? []).find((b) => b.id === sub.slice(1))
    return block ? { line: block.line } : null
  }
  return sub !== '' ? { anchor: sub } : null
}

// Left padding of an outline row for its heading level.
export function outlineIndent(level) {
  return 6 + (level - 1) * 12
}
