// The first modal a window shows pays costs that no later one does, and they
// land on the user's first Ctrl+P as dropped frames:
// - the compositor builds its GL programs for a fading overlay above a moving
//   box the first time it draws one (tens of milliseconds with a software GL
//   driver even when the driver finds them in its shader cache, a few hundred
//   when it has to compile them);
// - the layout engine sets up the interface fonts at each size, and for each
//   script, the first time text is set in them.
// The first comparison of two texts by locale loads the collation data (about
// 12 ms); the note list is sorted so, and its first change is the first save of
// a note, in the middle of typing.
// warmUpWhenIdle() pays all three while the page is idle after start-up:
// warmUpFonts() sets a line of text in every interface face and size, unseen;
// warmUpCollation() compares two texts;
// warmUpFirstPaint() fades in a stand-in of a modal layered as the real ones
// are (an overlay fading over the window, a box moving in it, a scrolled area),
// nearly transparent, without text, inert, ignoring the pointer and hidden
// from assistive technology. It carries none of the modal classes, so nothing
// that looks for a dialog finds it, and it is gone after its fade.

import { afterFirstPaint } from '../startup.js'

const SAMPLE = 'Korvel 0123456789 文件名全文搜索…'
const SIZES = ['--font-ui-smaller', '--font-ui-size', '--font-ui-medium', '--font-text-size']
const FACES = ['--font-ui', '--font-text']
// Any opacity the compositor treats as visible: a fully transparent layer is not drawn at all.
const OPACITY = '0.02'
const HOLD_MS = 400

const css = (el, text) => {
  el.style.cssText = text
  return el
}

// Lines of text in every interface face and size; laid out once, they leave the fonts set up.
function sampleLines(doc) {
  const lines = []
  for (const face of FACES)
    for (const size of SIZES) {
      const line = css(doc.createElement('div'), `font-family:var(${face});font-size:var(${size});height:40px`)
      line.textContent = SAMPLE
      lines.push(line)
    }
  return lines
}

function standIn(doc) {
  const overlay = css(
    doc.createElement('div'),
    'position:fixed;inset:0;z-index:1000;display:flex;align-items:center;justify-content:center;' +
      'background:#00000080;opacity:0;pointer-events:none;transition:opacity .15s var(--anim-cb)',
  )
  overlay.inert = true
  overlay.setAttribute('aria-hidden', 'true')
  // No text, no border, no shadow: the page's own snapshots (WebDriver's screenshots among
  // them) show a nearly transparent layer's content as if it were plain to see. The fonts are
  // set up on their own.
  const box = css(
    doc.createElement('div'),
    'width:620px;max-width:92vw;display:flex;flex-direction:column;' +
      // Painted, so that its layer has something to draw, but too faint to see.
      'background:#00000001;border-radius:var(--radius-l);' +
      'transform:translateY(10px) scale(.97);transition:transform .17s var(--anim-cb)',
  )
  const scrolled = css(doc.createElement('div'), 'overflow-y:auto;height:120px;padding:4px')
  scrolled.append(css(doc.createElement('div'), 'height:400px'))
  box.append(scrolled)
  overlay.append(box)
  return { overlay, box }
}

// Sets the sample lines unseen and takes them out again (style and layout only, no painting).
export function warmUpFonts(win = window) {
  const doc = win.document
  const holder = css(doc.createElement('div'), 'position:fixed;left:0;top:0;visibility:hidden')
  holder.append(...sampleLines(doc))
  doc.body.append(holder)
  void holder.offsetHeight
  holder.remove()
}

export function warmUpCollation() {
  return 'a'.localeCompare('b')
}

// Resolves once the stand-in is gone. Each call paints once.
export function warmUpFirstPaint(win = window) {
  const doc = win.document
  const { overlay, box } = standIn(doc)
  doc.body.append(overlay)
  // Style and layout now, in their from-state, so the change below runs as transitions.
  void overlay.offsetHeight
  return new Promise((resolve) => {
    win.requestAnimationFrame(() =>
      win.requestAnimationFrame(() => {
        overlay.style.opacity = OPACITY
        box.style.transform = 'none'
        win.setTimeout(() => {
          overlay.remove()
          // The benchmarks measure the page once this is behind it.
          win.performance.mark('kvl-warm-up-done')
          resolve()
        }, HOLD_MS)
      }),
    )
  })
}

// Runs them once the page is idle a while after its first painted frame, each in an idle moment
// of its own, so that neither's cost adds to the other's frame. The returned function cancels
// what has not run.
export function warmUpWhenIdle(delayMs = 1000, win = window) {
  let cancelled = false
  const whenIdle = (step) => {
    const run = () => cancelled || step()
    if (win.requestIdleCallback) win.requestIdleCallback(run, { timeout: 1000 })
    else win.setTimeout(run, 100)
  }
  let timer = null
  // Counted from the window's first painted frame, so that none of it delays that frame.
  afterFirstPaint(() => {
    if (cancelled) return
    timer = win.setTimeout(() => {
      whenIdle(() => {
        warmUpFonts(win)
        whenIdle(() => {
          warmUpCollation()
          whenIdle(() => warmUpFirstPaint(win))
        })
      })
    }, delayMs)
  }, win)
  return () => {
    cancelled = true
    win.clearTimeout(timer)
  }
}
