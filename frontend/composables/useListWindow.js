import { computed, nextTick, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import { scrollParent, visibleRange } from '../panels/listWindow.js'

// A long list of rows of one height drawn as a window (see panels/listWindow.js): the rows that the
// panel's scrolled body can show, and a few more, inside a spacer as tall as every row. Rows share
// one height, measured from the first row drawn (the element matching `rowSelector`) and then given
// to every row; `estimate` stands in until then.
//
//   const { list, shown, rowStyle, listStyle, windowStyle } =
//     useListWindow({ items: () => items.value, rowSelector: '.my-row', estimate: 28 })
//   <div ref="list" :style="listStyle">
//     <div :style="windowStyle"><div v-for="{ i, item } in shown" :key="i" class="my-row" :style="rowStyle"> ...
export function useListWindow({ items, rowSelector, estimate }) {
  const count = () => items().length
  const rowHeight = ref(0)
  const list = ref(null)
  let scroller = null
  const followed = ref(false)
  const view = ref({ scrollTop: 0, viewport: window.innerHeight, offset: 0 })
  const height = () => rowHeight.value || estimate

  function measureRow() {
    if (rowHeight.value) return
    const row = list.value?.querySelector(rowSelector)
    if (row && row.offsetHeight > 0) rowHeight.value = row.offsetHeight
  }

  // Where the list lies in the scrolled body, and how much of the body shows.
  function track() {
    if (!scroller || !list.value) return
    const offset = list.value.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop
    const next = { scrollTop: scroller.scrollTop, viewport: scroller.clientHeight, offset }
    const now = view.value
    const moved = next.scrollTop !== now.scrollTop || next.viewport !== now.viewport || next.offset !== now.offset
    if (moved) view.value = next
  }

  const range = computed((previous) => {
    const next = visibleRange({
      ...view.value,
      // Without a scrolled body to follow, every row is drawn.
      viewport: followed.value ? view.value.viewport : Infinity,
      rowHeight: height(),
      count: count(),
    })
    return previous && previous.start === next.start && previous.end === next.end ? previous : next
  })
  const rowStyle = computed(() => (rowHeight.value ? { height: rowHeight.value + 'px' } : null))
  const listStyle = computed(() => ({ height: count() * height() + 'px' }))
  const windowStyle = computed(() => ({ transform: 'translateY(' + range.value.start * height() + 'px)' }))

  // The drawn rows, each with its index in the whole list.
  const shown = computed(() => {
    const all = items()
    const rows = []
    for (let i = range.value.start; i < range.value.end; i++) rows.push({ i, item: all[i] })
    return rows
  })

  // Once new rows are in the page: the row height from the first of them, and where the list lies.
  watch(items, () =>
    nextTick(() => {
      measureRow()
      track()
    }),
  )

  let resizes = null
  onMounted(() => {
    scroller = scrollParent(list.value)
    if (!scroller) return
    followed.value = true
    scroller.addEventListener('scroll', track, { passive: true })
    resizes = new ResizeObserver(track)
    resizes.observe(scroller)
    measureRow()
    track()
  })
  onBeforeUnmount(() => {
    scroller?.removeEventListener('scroll', track)
    resizes?.disconnect()
  })

  return { list, shown, rowStyle, listStyle, windowStyle }
}
