// Which folders of the file tree one change report touches. A report can name thousands of paths in
// the same few folders (a branch switch rewrites a flat vault at once): each folder is listed once
// for the whole report, not once per path in it, which held the page for seconds.

// The ancestors of a vault-relative path, nearest first, ending with the root ("").
export function ancestorFolders(path) {
  const parts = path.split('/')
  parts.pop()
  const folders = []
  while (parts.length > 0) {
    folders.push(parts.join('/'))
    parts.pop()
  }
  folders.push('')
  return folders
}

// The folders holding any of paths, each once, keeping only those isLoaded(folder) accepts (the
// tree lists only what it has loaded). Per path nearest first, in the order the paths come, so a
// folder comes before the folders around it.
export function changedFolders(paths, isLoaded = () => true) {
  const seen = new Set()
  const folders = []
  for (const path of paths) {
    for (const folder of ancestorFolders(path)) {
      // The folders around one already seen were seen with it.
      if (seen.has(folder)) break
      seen.add(folder)
      if (isLoaded(folder)) folders.push(folder)
    }
  }
  return folders
}
