// Word counts of a note, exact and cheap enough for every keystroke: a count of the whole text in
// one pass without copies, and a count carried from one version of the editor's document to the next
// through the change between them, which reads only the lines the change touched. Pure.

// Word count of a note: each CJK character (U+4E00-U+9FFF, U+3400-U+4DBF) counts one, and so does each
// run of other characters between white space, the Markdown marks # * ` ~ [ ] ( ) ! > - and CJK
// characters. One pass without copies.
// ASCII codes that end a word: white space and the Markdown marks.
const ASCII_BREAK = new Uint8Array(128)
for (const c of ' \t\n\v\f\r#*`~[]()!>-') ASCII_BREAK[c.charCodeAt(0)] = 1

function isWideSpace(code) {
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  )
}

export function countWords(content) {
  let count = 0
  let inWord = false
  for (let i = 0; i < content.length; i++) {
    const code = content.charCodeAt(i)
    if (code < 128) {
      if (ASCII_BREAK[code] === 1) inWord = false
      else if (!inWord) {
        count++
        inWord = true
      }
    } else if ((code >= 0x4e00 && code <= 0x9fff) || (code >= 0x3400 && code <= 0x4dbf)) {
      count++
      inWord = false
    } else if (isWideSpace(code)) {
      inWord = false
    } else if (!inWord) {
      count++
      inWord = true
    }
  }
  return count
}

// The word count of `after` from that of `before`, given the one span where they differ: before
// [fromA, toA) became after [fromB, toB). A line feed always ends a word, so only the lines the
// span touches are counted again; the rest of a long note is not read.
export function countWordsAfterEdit(before, beforeCount, after, { fromA, toA, fromB, toB }) {
  const start = fromA === 0 ? 0 : before.lastIndexOf('\n', fromA - 1) + 1
  let endA = before.indexOf('\n', toA)
  if (endA === -1) endA = before.length
  const endB = endA - toA + toB
  return beforeCount - countWords(before.slice(start, endA)) + countWords(after.slice(start, endB))
}

// The one span where two texts differ, for an edit seen only as the text before and after it (a
// text area's input): the common head and tail are left out.
export function spanBetween(before, after) {
  const shorter = Math.min(before.length, after.length)
  let from = 0
  while (from < shorter && before.charCodeAt(from) === after.charCodeAt(from)) from++
  let tail = 0
  while (
    tail < shorter - from &&
    before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)
  )
    tail++
  return { fromA: from, toA: before.length - tail, fromB: from, toB: after.length - tail }
}

// The words of a CodeMirror document, line by line (a line feed always ends a word, so the sum over
// the lines is the count of the whole text), without joining the lines into one string.
export function countDocWords(doc) {
  let count = 0
  for (const iter = doc.iter(); !iter.next().done; ) if (!iter.lineBreak) count += countWords(iter.value)
  return count
}

// The words of `doc` from those of `before`, `changes` (a ChangeSet) leading from one to the other:
// the lines from the first change to the last are counted again in both, the rest is not read.
export function countDocWordsAfterChange(before, beforeCount, doc, changes) {
  let span = null
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (span === null) span = { fromA, toA, fromB, toB }
    else Object.assign(span, { toA, toB })
  })
  if (span === null) return beforeCount
  const start = before.lineAt(span.fromA).from
  const endA = before.lineAt(span.toA).to
  const endB = endA - span.toA + span.toB
  return beforeCount - countWords(before.sliceString(start, endA)) + countWords(doc.sliceString(start, endB))
}

// The count of the open note, kept across its changes: changed(changes) after every change of the
// text (a ChangeSet, or null when the change is not known), then count(doc) whenever it is read.
// Changes between two reads are composed, so a count read now and then still reads only the lines
// they touched.
export function createWordCounter() {
  let doc = null
  let count = 0
  let pending = null
  let known = true
  return {
    changed(changes) {
      if (!known || doc === null) return
      if (!changes || (pending ? pending.newLength : doc.length) !== changes.length) known = false
      else pending = pending ? pending.compose(changes) : changes
    },
    count(now) {
      if (now === doc && !pending) return count
      if (known && doc !== null && pending && pending.length === doc.length && pending.newLength === now.length)
        count = countDocWordsAfterChange(doc, count, now, pending)
      else if (now !== doc) count = countDocWords(now)
      doc = now
      pending = null
      known = true
      return count
    },
  }
}
