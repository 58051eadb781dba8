// The page's window events: every name the views send each other, in one place.
// Each carries its value in `detail`; the comment says what that value is.
export const PAGE_EVENTS = Object.freeze({
  // none: a snippet was switched on or off, created or deleted; the app applies them again
  snippetsChanged: 'kvl-snippets-changed',
  // the vault-relative path of a canvas file changed on disk
  canvasChanged: 'kvl-canvas-changed',
  // the vault-relative path of a graph file changed on disk
  graphChanged: 'kvl-graph-changed',
  // a 0-based line number for the source editor to go to
  gotoLine: 'kvl-goto-line',
  // the name of a formatting command for the source editor
  format: 'kvl-format',
  // text the source editor puts in place of its selection
  insertText: 'kvl-insert-text',
  // text that replaces the source editor's selection
  replaceSelection: 'kvl-replace-selection',
  // the set of paths selected in the file tree and the explorer
  multiSelectChanged: 'kvl-multi-select-changed',
  // a tag (without "#") clicked in the preview
  selectTag: 'kvl-select-tag',
})

export function sendPageEvent(name, detail) {
  window.dispatchEvent(new CustomEvent(name, { detail }))
}
