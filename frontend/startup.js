// Start-up work that must not delay the window's first frame.

// Runs fn once the page has painted its next frame: the callback of the frame after the next
// one runs after that frame's painting, and a task queued from it runs before any later frame
// is prepared, so fn's own cost lands between frames instead of on the first one.
export function afterFirstPaint(fn, win = window) {
  win.requestAnimationFrame(() => win.requestAnimationFrame(() => win.setTimeout(fn, 0)))
}
