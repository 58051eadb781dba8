// Calendar speed in the real window, on the generated 10,000-note vault with modification times
// spread over 90 days:
//   opening: ribbon click → the month painted with its counts (list_all_files_with_mtime included);
//   switching the month: click → the new grid rendered and laid out.
// Each figure is printed beside its reference. Run under X:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/calendar.bench.mjs
import { execFileSync } from 'node:child_process'
import { readdirSync, statSync, utimesSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { launch, makeHome, tempDir, writeVaults } from '../tests/e2e/lib/frontend.mjs'

const here = new URL('.', import.meta.url).pathname
const buildDir = process.env.KORVEL_BUILD_DIR ?? resolve(here, '../build')
const OPEN_RUNS = 5
const SWITCH_RUNS = 20

function files(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name)
    if (statSync(full).isDirectory()) files(full, out)
    else out.push(full)
  }
  return out
}

const vault = join(tempDir('kvl-bench-'), 'Vault')
execFileSync(join(buildDir, 'korvel-vault-gen'), [vault, '10000', '7'])
// Spread the times over the last 90 days, the same way on every run.
const now = Date.now() / 1000
const all = files(vault)
all.forEach((file, i) => {
  const when = now - ((i * 7919) % (90 * 86400))
  utimesSync(file, when, when)
})

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const fmt = (ms) => ms.toFixed(1) + ' ms'

const home = makeHome()
writeVaults(home, [vault])
const win = await launch(home)
try {
  await win.click('.vp-row')
  await win.waitFor(`return !!document.querySelector('.ws')`, { timeout: 120_000 })
  await win.waitForWarmUp()

  // Ribbon click → first frame painted after the grid shows counts.
  const open = []
  for (let run = 0; run < OPEN_RUNS; run++) {
    await win.patch('ui', { view: 'editor' })
    await win.waitFor(`return !document.querySelector('.cal') && !document.querySelector('.kvl-view-leave-active')`)
    const ms = await win.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      performance.mark('cal-open-start');
      document.querySelector('[data-ribbon="calendar"]').click();
      const check = () => {
        if (document.querySelector('.cal-cell .cal-stat'))
          requestAnimationFrame(() => requestAnimationFrame(() => {
            performance.mark('cal-open-end');
            const at = (name) => performance.getEntriesByName(name).at(-1).startTime;
            const start = at('cal-open-start');
            done({
              total: performance.measure('cal-open', 'cal-open-start', 'cal-open-end').duration,
              mounted: at('kvl-calendar-mounted') - start,
              listed: at('kvl-calendar-listed') - start,
            });
          }));
        else requestAnimationFrame(check);
      };
      check();`)
    open.push(ms)
  }

  // The listing command alone, page → reply, for comparison with the opening.
  const listing = []
  for (let run = 0; run < OPEN_RUNS; run++) {
    listing.push(
      await win.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        window.__KORVEL__.invoke('list_all_files_with_mtime', {}).then(() => done(performance.now() - t0));`),
    )
  }

  // Month switch → the new title and grid in the document and laid out.
  const switches = []
  for (let run = 0; run < SWITCH_RUNS; run++) {
    const button = run % 2 === 0 ? '.cal-prev-month' : '.cal-next-month'
    const ms = await win.driver.executeAsyncScript(
      `
      const done = arguments[arguments.length - 1];
      const grid = document.querySelector('.cal-grid');
      const title = document.querySelector('.cal-title');
      const observer = new MutationObserver(() => {
        observer.disconnect();
        performance.mark('cal-switch-patched');
        grid.getBoundingClientRect();
        void grid.lastElementChild.offsetHeight;
        performance.mark('cal-switch-end');
        done({
          total: performance.measure('cal-switch', 'cal-switch-start', 'cal-switch-end').duration,
          patched: performance.measure('cal-patch', 'cal-switch-start', 'cal-switch-patched').duration,
        });
      });
      observer.observe(title, { childList: true, characterData: true, subtree: true });
      performance.mark('cal-switch-start');
      document.querySelector(arguments[0]).click();`,
      button,
    )
    switches.push(ms)
  }

  console.log(`vault: ${all.length} files, mtimes over 90 days`)
  const totals = open.map((o) => o.total)
  console.log(`calendar open (click → month painted with counts): median ${fmt(median(totals))}, max ${fmt(Math.max(...totals))}  (reference ≤ 300 ms)`)
  console.log(`  of which: view mounted after ${fmt(median(open.map((o) => o.mounted)))}, file list in after ${fmt(median(open.map((o) => o.listed)))} (medians)`)
  console.log(`  list_all_files_with_mtime alone, page → reply: median ${fmt(median(listing))}`)
  const switchTotals = switches.map((s) => s.total)
  console.log(`month switch (click → grid rendered and laid out): median ${fmt(median(switchTotals))}, max ${fmt(Math.max(...switchTotals))}  (reference ≤ 16 ms)`)
  console.log(`  of which: rendered into the document after ${fmt(median(switches.map((s) => s.patched)))} (median), the rest is layout`)
} finally {
  await win.quit()
  home.remove()
}
