// Where a caret lands when the text around it is replaced by another (a note card's text taking
// another program's lines while the user types in it): a place before the first difference stays
// where it is, one after the last keeps its distance from the end, one inside the changed part
// goes to the end of the new part.
export function caretAfter(before, after, position) {
  const shorter = Math.min(before.length, after.length)
  let head = 0
  while (head < shorter && before[head] === after[head]) head++
  if (position <= head) return position
  let tail = 0
  while (tail < shorter - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++
  const fromEnd = before.length - position
  return fromEnd <= tail ? after.length - fromEnd : after.length - tail
}
