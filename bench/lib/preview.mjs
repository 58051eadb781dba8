// Page helpers shared by the benchmarks that measure the preview.
import { sleep } from '../../tests/e2e/lib/frontend.mjs'

// Once the preview's render of the note just opened is done (its measure is cleared before the
// note is opened), scrolls the preview to its end and waits until it stays there.
export async function previewToEnd(win) {
  await win.waitFor(
    `return !document.querySelector('.md-preview') || performance.getEntriesByName('kvl-preview-render').length > 0`,
    { timeout: 20_000 },
  ).catch(() => {})
  const script = `const p = document.querySelector('.md-preview'); if (!p) return 0; p.scrollTop = p.scrollHeight;
    return p.scrollTop + p.clientHeight >= p.scrollHeight - 2 ? p.scrollHeight : -1`
  let last = -1
  for (let i = 0; i < 40; i++) {
    const now = await win.run(script)
    if (now >= 0 && now === last) return
    last = now
    await sleep(250)
  }
}
