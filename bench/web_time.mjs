// Times the web page's conversion of one text in headless Chromium: the
// page is served from build/web by python3 -m http.server, the text goes in
// through the file input, and the time is the page's own measure of the
// library's call (data-milliseconds), and the time from handing the file
// over until the book is ready, and the page's own marks of where that time
// went (milliseconds from the file's arrival to the end of each step).
// Prints one line per run:
//   page RUN CALL_MS TOTAL_MS read=.. title=.. frame=.. call=.. shown=.. preview=.. load=..
// (load: from asking for the page until it is ready)
//   node bench/web_time.mjs TEXT RUNS
// PALMDOC_PAGE_QUERY is added to the page's address (?warm-up=off: the
// module's code is not warmed while the page loads).
import { spawn } from 'node:child_process';
import path from 'node:path';
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');
const [text, runs = '5'] = process.argv.slice(2);

const port = await new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory',
  path.join(process.env.PALMDOC_BUILD || path.join(root, 'build'), 'web')], { stdio: 'ignore' });
try {
  for (let k = 0; k < 50; k++) {
    try { if ((await fetch(`http://127.0.0.1:${port}/index.html`)).ok) break; } catch (e) { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  for (let run = 1; run <= Number(runs); run++) {
    // A new page each run: the first conversion after loading is what a user gets.
    const page = await browser.newPage();
    const loading = Date.now();
    await page.goto(`http://127.0.0.1:${port}/index.html${process.env.PALMDOC_PAGE_QUERY || ''}`);
    await page.waitForSelector('body[data-ready=true]');
    // From asking for the page to its being ready (the module compiled).
    // The page then warms its code with a small book, which a file handed
    // over at once waits for: the time from outside holds that wait, the
    // page's own clock starts after it.
    const load = Date.now() - loading;
    await page.click('#settings summary');
    await page.uncheck('#auto-download');
    const started = Date.now();
    await page.setInputFiles('#text-input', text);
    const item = await page.waitForSelector('#text-list li[data-state]', { timeout: 120000 });
    const total = Date.now() - started;
    const state = await item.getAttribute('data-state');
    if (state !== 'done') throw new Error(`the page failed: ${await item.textContent()}`);
    // The page's own marks come once the preview is drawn.
    const marks = await (await page.waitForSelector('#text-list li[data-timings]')).getAttribute('data-timings');
    console.log(`page ${run} ${await item.getAttribute('data-milliseconds')} ${total} ${marks} load=${load}`);
    await page.close();
  }
  await browser.close();
} finally {
  server.kill();
}
