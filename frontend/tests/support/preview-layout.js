// A laid-out page stand-in for previews under happy-dom, which lays nothing out: the element of
// class "md-preview" is window.innerHeight tall and stacks its children, a stand-in
// ("kvl-unshown") at its own height and any other element at BLOCK_PX.
import { vi } from 'vitest'

export const BLOCK_PX = 20

export function fakeLayout() {
  const heightOf = (child) => (child.classList.contains('kvl-unshown') ? parseFloat(child.style.height) : BLOCK_PX)
  const rect = (top, height) => ({ top, bottom: top + height, height, left: 0, right: 100, width: 100, x: 0, y: top })
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function () {
    const preview = this.closest('.md-preview')
    if (!preview) return rect(0, 0)
    if (this === preview) return rect(0, window.innerHeight)
    let node = this
    while (node.parentElement !== preview) node = node.parentElement
    let top = -preview.scrollTop
    for (const child of preview.children) {
      if (child === node) break
      top += heightOf(child)
    }
    return rect(top, heightOf(node))
  })
}
