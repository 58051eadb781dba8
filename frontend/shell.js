// The one doorway from the page to the native shell. The shell injects
// `window.__KORVEL__` at document start; every other module goes through
// the functions below, so tests can stand a fake in its place.

const WINDOW_LABEL = 'main'

function host() {
  const shell = globalThis.window?.__KORVEL__
  if (!shell) throw new Error('Korvel shell interface is not available')
  return shell
}

// Calls a backend command (or a "plugin:" command of the shell). Resolves with
// the JSON result, rejects with the plain error string. utf8 (optional): { key: Uint8Array } the
// UTF-8 bytes of the long text args[key], which the shell may send in its place instead of encoding
// the text itself; the bytes must be exactly that text's.
export function invoke(cmd, args = {}, utf8 = undefined) {
  return utf8 ? host().invoke(cmd, args, utf8) : host().invoke(cmd, args)
}

// Subscribes to a backend event from any source. The handler receives the
// whole event {event, id, payload}; resolves with an unlisten function.
export function listen(event, handler) {
  return host().listen(event, handler)
}

// Native open dialog: {directory?, multiple?, title?, filters?, defaultPath?}.
// Resolves with a path, a list of paths, or null when cancelled.
export function openDialog(options = {}) {
  return invoke('plugin:dialog|open', { options })
}

// Native save dialog: {title?, defaultPath?, filters?}. Resolves with a path or null.
export function saveDialog(options = {}) {
  return invoke('plugin:dialog|save', { options })
}

export function minimizeWindow() {
  return invoke('plugin:window|minimize', { label: WINDOW_LABEL })
}

export function toggleMaximizeWindow() {
  return invoke('plugin:window|toggle_maximize', { label: WINDOW_LABEL })
}

export function closeWindow() {
  return invoke('plugin:window|close', { label: WINDOW_LABEL })
}

export function appVersion() {
  return invoke('plugin:app|version', {})
}
