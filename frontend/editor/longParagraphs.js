// Long paragraphs in the source editor's Markdown parse: a paragraph is cut into pieces of about
// PIECE_CHARS characters, each parsed as a paragraph of its own. The parser reads a paragraph's
// inline content in one go once the paragraph ends, and that read grows with the square of the
// brackets in it: a pasted block of 40,000 lines, each with a "[[link]]" and no blank line
// between them, held the page for 17 s in one step, which no time slicing can split. Pieces keep
// every step short, and an edit reparses only the piece it touched. A piece ends only before a
// line that continues every open container (a lazy continuation line of a quote or list item stays
// in its paragraph, so the blocks around it are unchanged); inline syntax that runs across the cut
// (an emphasis or link spanning lines) is read in each piece apart, which only paragraphs this long
// can meet.
export const PIECE_CHARS = 4000

export function endsLongParagraph(cx, line, leaf) {
  return leaf.content.length >= PIECE_CHARS && line.depth === cx.depth
}

export const longParagraphs = {
  parseBlock: [{ name: 'LongParagraphPiece', endLeaf: endsLongParagraph }],
}
