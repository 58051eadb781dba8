// Brings the syntax tree to the end of the note soon after it opens, after a jump and after each
// edit, in short slices between other work (the keys typed meanwhile get through between slices).
//
// Until the tree reaches the viewport, every keystroke parses the gap synchronously (up to 20 ms
// a change), and the editor's own background parser, where the page has no idle callbacks, wakes
// every 500 ms and then parses for 100 ms at a stretch (this web view has none: idleCallback.js
// gives the page its own, with which that parser works in slices of 25 ms). Markdown is
// parsed from the start of the note on, so typing at the end of a long note just opened, or just
// jumped to, would cost a frame or more per key for seconds, with a key now and then stuck behind a
// 100 ms slice. Parsing the whole note ahead in slices of a few milliseconds, one task at a time,
// finishes that work before the user gets there. A slice cut short by a keystroke costs little: the
// parse after an edit takes the old tree over in a few large pieces (see reuseFragments.js).
//
// The slices must also survive the keys typed between them. An edit starts the next parse from the
// tree the language state last took from its parse, and the state takes the tree of an unfinished
// parse only after it has read the pieces it hands on, so all the work since the last take (every
// slice since the previous key) would be thrown away by the next key: in a 2 MB note just opened,
// typing at a key every 80 ms then made the parse keep up with no more than the 20 ms each key
// parses itself, and every key cost that for seconds. keepParseProgress takes the tree first.
import { EditorState } from '@codemirror/state'
import { ViewPlugin } from '@codemirror/view'
import { Language, ensureSyntaxTree, syntaxTreeAvailable } from '@codemirror/language'

export const SLICE_MS = 6

// Before an edit: the language state's unfinished parse hands over what it has parsed, as the state
// does anyway one step later (the parse is stopped where it got to, which costs no new parsing).
// Language.state is the language package's own field (marked internal, present in its build); where
// it or the parse context is missing this does nothing.
export const keepParseProgress = EditorState.transactionFilter.of((tr) => {
  if (tr.docChanged) tr.startState.field(Language.state, false)?.context?.takeTree?.()
  return tr
})

const sliceParser = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view
      this.pending = false
      this.closed = false
      // A message task runs as soon as the page is free, without the clamping of chained timers.
      this.channel = new MessageChannel()
      this.channel.port1.onmessage = () => this.step()
      this.schedule()
    }
    update(update) {
      if (update.docChanged || update.viewportChanged) this.schedule()
    }
    schedule() {
      if (this.pending || this.closed) return
      this.pending = true
      this.channel.port2.postMessage(0)
    }
    step() {
      this.pending = false
      if (this.closed) return
      const { state } = this.view
      const end = state.doc.length
      if (syntaxTreeAvailable(state, end)) return
      // A finished tree is published with an empty transaction; an unfinished slice keeps its
      // progress in the parse context for the next slice.
      if (ensureSyntaxTree(state, end, SLICE_MS)) this.view.dispatch({})
      else this.schedule()
    }
    destroy() {
      this.closed = true
      this.channel.port1.close()
    }
  },
)

export const parseAhead = [keepParseProgress, sliceParser]
