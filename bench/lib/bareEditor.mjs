// Bundles bench/bare/editor.js with the front end's own Vite and CodeMirror packages (so the
// reference runs exactly the versions the application ships) into one script that defines
// window.__bareEditor = { mount(parent, text) } when run in the page. Built when the benchmark runs;
// nothing of it is kept.
import { createRequire } from 'node:module'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { dirname, join } from 'node:path'

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url))
const entry = fileURLToPath(new URL('../bare/editor.js', import.meta.url))

export async function bareEditorScript(entryFile = entry) {
  const require = createRequire(join(frontend, 'package.json'))
  const { build } = await import(pathToFileURL(require.resolve('vite')).href)
  const modules = join(frontend, 'node_modules')
  const result = await build({
    configFile: false,
    root: frontend,
    logLevel: 'silent',
    // The entry lives outside the front end: its bare imports are the front end's packages.
    resolve: {
      alias: [
        { find: /^@codemirror\/(.*)$/, replacement: `${modules}/@codemirror/$1` },
        { find: /^@lezer\/(.*)$/, replacement: `${modules}/@lezer/$1` },
      ],
    },
    build: {
      write: false,
      minify: true,
      lib: { entry: entryFile, formats: ['iife'], name: '__bareEditor', fileName: () => 'bare-editor.js' },
    },
  })
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output)
  const chunk = outputs.find((o) => o.type === 'chunk')
  if (!chunk) throw new Error('the bare editor did not bundle')
  // An IIFE's `var __bareEditor = ...` stays local inside the script the driver runs.
  return `${chunk.code}\nwindow.__bareEditor = __bareEditor;`
}
