import { onBeforeUnmount, onMounted } from 'vue'

// Listens on `target` (the window unless given) while the calling component is mounted.
// `target` may be a function, read at mount time, for an element that exists only then.
export function useListener(type, handler, options = {}) {
  const { target = window, ...listenerOptions } = options
  let bound = null
  onMounted(() => {
    bound = typeof target === 'function' ? target() : target
    bound?.addEventListener(type, handler, listenerOptions)
  })
  onBeforeUnmount(() => {
    bound?.removeEventListener(type, handler, listenerOptions)
    bound = null
  })
}
