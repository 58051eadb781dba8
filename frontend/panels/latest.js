// Keeps only the answer to the latest request. Each call of `track` takes a
// new ticket; an answer is handed on only while its ticket is still the
// newest one, so a slow answer to an older request never replaces what the
// user now sees. `invalidate` drops every answer still on its way (a cleared
// box, a switched tab, a closed dialog).
export function latestOnly() {
  let ticket = 0
  return {
    // Resolves with {current, value}: current is false when a newer request
    // or an invalidate came after this one. Rejections pass through.
    async track(promise) {
      const mine = ++ticket
      const value = await promise
      return { current: mine === ticket, value }
    },
    invalidate() {
      ticket++
    },
    isCurrent(mine) {
      return mine === ticket
    },
  }
}
