// The pieces of the previous syntax tree a Markdown parse after an edit may take over, cut so that it
// takes them over in a few large steps instead of block by block.
//
// After an edit, the Markdown parser walks the text from its start and takes over the old tree's
// blocks up to the change. To keep the tree balanced it takes over a group of blocks only when the
// group is at most a quarter of the text parsed so far, a bound it fixes once per piece of old tree
// it takes over: from the start of a note, where that bound is nought, it takes over every block of
// the unchanged text one at a time (some 10,000 in a 2 MB note) and then balances the note's
// top-level blocks again from scratch, which costs tens of milliseconds on every keystroke. Offered
// the same old tree cut into pieces at block ends at doubling distances from the start, the parser
// takes each piece over in groups of up to a quarter of the distance already covered: a few dozen
// steps for the whole note. Each piece is marked as bordering on a change at its cuts, so at a cut
// the parser takes over only what it would take over next to a real edit (never a block whose end
// depends on the lines after the cut) and parses the rest of the block before the cut again: a dozen
// blocks in all, and the new tree is the one a parse from scratch gives.
import { TreeFragment } from '@lezer/common'

// The first cut's distance from the start of the parse; each next one is twice as far.
export const FIRST_CUT = 4096

// Where to cut `fragment`: ends of its tree's top-level blocks near start + FIRST_CUT * 2^k, strictly
// inside the fragment, in order.
export function cutPoints(fragment, start = 0) {
  const { from, to, offset, tree } = fragment
  const cuts = []
  for (let distance = FIRST_CUT; start + distance < to; distance *= 2) {
    const target = start + distance
    if (target <= from) continue
    // The last top-level block that starts before the target (the tree counts from the fragment's
    // offset): its end is a block boundary at or past the target.
    const block = tree.topNode.childBefore(target + offset)
    const at = block ? block.to - offset : -1
    if (at > from && at < to && (cuts.length === 0 || at > cuts[cuts.length - 1])) cuts.push(at)
  }
  return cuts
}

// `fragments` (as the editor hands them to a parse starting at `start`) with each long one cut at
// its cut points; the same array when none is cut.
export function fragmentsForReuse(fragments, start = 0) {
  let out = null
  fragments.forEach((fragment, i) => {
    const cuts = cutPoints(fragment, start)
    if (cuts.length === 0) {
      out?.push(fragment)
      return
    }
    out ??= fragments.slice(0, i)
    let from = fragment.from
    for (const at of cuts) {
      out.push(new TreeFragment(from, at, fragment.tree, fragment.offset, from !== fragment.from || fragment.openStart, true))
      from = at
    }
    out.push(new TreeFragment(from, fragment.to, fragment.tree, fragment.offset, true, fragment.openEnd))
  })
  return out ?? fragments
}
