// Brings the syntax tree up to the visible text (and a stretch beyond it) soon after a note opens
// or the view jumps, in short slices between other work, and once typing pauses.
//
// Until the tree reaches the viewport, every keystroke parses the gap synchronously (up to 20 ms
// a change), and the editor's own background parser, where the page has no idle callbacks (this
// web view has none), wakes every 500 ms and then parses for 100 ms at a stretch: typing at the
// end of a long note just opened costs a frame or more per key for seconds, with a key now and
// then stuck behind a 100 ms slice. Parsing ahead in slices of a few milliseconds, one task at a
// time, finishes that work early while keys still get through between the slices.
import { ViewPlugin } from '@codemirror/view'
import { ensureSyntaxTree, syntaxTreeAvailable } from '@codemirror/language'

export const SLICE_MS = 6
// While the text changes, parsing ahead waits for this pause. Each change's own parse is the
// editor's (a slice within the change's update, as in bare CodeMirror); a slice of parsing ahead
// that finishes a long note's tree cannot be cut short (an edit of a 2 MB note took 100 ms and
// more per slice), so none may fall between two keys.
export const TYPING_PAUSE_MS = 300
// How far past the visible text the tree is brought, as the editor's own parser does.
export const AHEAD_CHARS = 100_000

export function parseTarget(viewportTo, docLength) {
  return Math.min(docLength, viewportTo + AHEAD_CHARS)
}

export const parseAhead = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view
      this.pending = false
      this.closed = false
      this.typing = null
      // A message task runs as soon as the page is free, without the clamping of chained timers.
      this.channel = new MessageChannel()
      this.channel.port1.onmessage = () => this.step()
      this.schedule()
    }
    update(update) {
      if (update.docChanged) this.afterTyping()
      else if (update.viewportChanged) this.schedule()
    }
    afterTyping() {
      clearTimeout(this.typing)
      this.typing = setTimeout(() => {
        this.typing = null
        this.schedule()
      }, TYPING_PAUSE_MS)
    }
    schedule() {
      if (this.pending || this.closed) return
      this.pending = true
      this.channel.port2.postMessage(0)
    }
    step() {
      this.pending = false
      if (this.closed || this.typing !== null) return
      const { state } = this.view
      const target = parseTarget(this.view.viewport.to, state.doc.length)
      if (syntaxTreeAvailable(state, target)) return
      // A finished tree is published with an empty transaction; an unfinished slice keeps its
      // progress in the parse context for the next slice.
      if (ensureSyntaxTree(state, target, SLICE_MS)) this.view.dispatch({})
      else this.schedule()
    }
    destroy() {
      this.closed = true
      clearTimeout(this.typing)
      this.channel.port1.close()
    }
  },
)
