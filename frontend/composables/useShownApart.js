import { nextTick, onBeforeUnmount, shallowRef, watch } from 'vue'

// A value of the page's chrome that follows the editor (the save state in the pane's title and in
// the status bar, the word counts), shown right after the next frame in a task of its own and laid
// out there.
//
// The web view lays out a changed box that is a layout boundary by itself. But when two such boxes
// have changed since the last frame (the editor's line and the status bar; the title and the status
// bar at a save) it lays out the whole page instead: 4-8 ms, in the frame of the key that made the
// change. Shown apart, each box is laid out alone, after the key's frame and before the next key;
// nobody can tell a mark shown one frame late.
//
//   const dirty = useShownApart(() => editor.isDirty, () => root.value)
//
// read: the value as it is now; compared with Object.is, so give a primitive or a value whose
// identity changes only when it does. box: the element to lay out once the value is shown.
export function useShownApart(read, box) {
  const shown = shallowRef(read())
  let frame = 0
  let timer = null

  async function show() {
    timer = null
    const value = read()
    if (Object.is(value, shown.value)) return
    shown.value = value
    await nextTick()
    void box()?.offsetHeight
  }

  // One update at a time: it shows the value as it is when it runs.
  watch(read, () => {
    if (frame || timer !== null) return
    frame = requestAnimationFrame(() => {
      frame = 0
      timer = setTimeout(show, 0)
    })
  })

  onBeforeUnmount(() => {
    if (frame) cancelAnimationFrame(frame)
    clearTimeout(timer)
    frame = 0
    timer = null
  })

  return shown
}
