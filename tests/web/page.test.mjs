// The web page in a real browser: Debian's Chromium, headless, driven by
// playwright-core. The page is served from build/web by a local static
// server (python3 -m http.server), files go in through its file inputs, and
// what it hands back is compared with what the palmdoc program built from
// the same tree makes of the same files:
//   - books it makes equal `palmdoc --book` byte for byte (dates masked);
//   - texts it opens equal `palmdoc -d --charset=UTF-8 --palm-charset=auto`;
//   - a damaged, an encrypted and a non-Doc book give the program's messages;
//   - no request leaves the page's origin;
//   - the preview's first page equals a saved picture, pixel for pixel.
// Screenshots of the main states go to build/web-screens/ (or
// $PALMDOC_WEB_SCREENS). Run: make web-test, or from web/:
//   node --test ../tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const build = process.env.PALMDOC_BUILD || path.join(root, 'build');
const webDir = path.join(build, 'web');
const program = process.env.PALMDOC_PROGRAM || path.join(build, 'palmdoc');
const screens = process.env.PALMDOC_WEB_SCREENS || path.join(build, 'web-screens');
const reference = path.join(here, 'preview-reference.png');
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'palmdoc-web-'));
let server;
let origin;
let browser;
const requests = [];

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

async function waitForServer(url) {
  for (let k = 0; k < 100; k++) {
    try {
      const r = await fetch(url);
      if (r.ok) return;
    } catch (e) { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the server at ${url} did not answer`);
}

function run(args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'buffer', env: { ...process.env, LC_ALL: 'C.UTF-8' }, ...options });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString('utf8') };
}

// A Doc file's header holds three dates (creation, modification, backup)
// at bytes 36 to 47; two books made at different times differ only there.
function masked(bytes) {
  const b = Buffer.from(bytes);
  b.fill(0, 36, 48);
  return b;
}

function write(name, content) {
  const p = path.join(work, name);
  fs.writeFileSync(p, content);
  return p;
}

// The texts: the project's sample, a Project Gutenberg header with a long
// title and chapters in Latin-1, UTF-8 with characters CP1252 has.
const texts = {};
function makeTexts() {
  texts.sample = path.join(root, 'samples', 'sample.txt');
  const chapters = ['I', 'II', 'III'].map((n, k) =>
    `CHAPTER ${n}\n\n` + `The ${['first', 'second', 'third'][k]} part of the story goes on over several\n` +
    'short lines, as a plain-text edition wraps its paragraphs at\nseventy columns or so.\n\n' +
    'A second paragraph, also hard-wrapped, so that reflowing\njoins it into one line.\n\n').join('');
  texts.gutenberg = write('gutenberg.txt', Buffer.concat([
    Buffer.from('The Project Gutenberg eBook of a test\n\nTitle: A Tale of Two\n       Caf', 'latin1'),
    Buffer.from([0xE9, 0x73]),
    Buffer.from('\n\nAuthor: Nobody\n\n*** START OF THE PROJECT GUTENBERG EBOOK ***\n\n', 'latin1'),
    Buffer.from(chapters.replace('story', 'story \u00e0 la fa\u00e7on'), 'latin1'),
  ]));
  texts.utf8 = write('quotes.txt', '\u201cCurly quotes\u201d and \u2014 dashes, na\u00efve caf\u00e9s, 10 \u20ac.\n\n' +
    'Chapter 1\n\nSome text\nthat wraps.\n');
}

before(async () => {
  assert.ok(fs.existsSync(path.join(webDir, 'index.html')), `${webDir} is not built: run make web`);
  assert.ok(fs.existsSync(program), `${program} is not built`);
  fs.mkdirSync(screens, { recursive: true });
  console.log(`# web screenshots: ${screens}`);
  makeTexts();
  const port = await freePort();
  server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', webDir],
    { stdio: 'ignore' });
  origin = `http://127.0.0.1:${port}`;
  await waitForServer(`${origin}/index.html`);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

async function openPage(width = 1280, url = `${origin}/index.html`) {
  const context = await browser.newContext({ viewport: { width, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]', { timeout: 30000 });
  return { page, context, errors };
}

// Feeds texts to the page and collects the book each one downloads.
async function makeBooks(page, files) {
  const downloads = [];
  const handler = (d) => downloads.push(d);
  page.on('download', handler);
  await page.setInputFiles('#text-input', files);
  for (const f of files) {
    await page.waitForSelector(`#text-list li[data-file="${path.basename(f)}"][data-state]`, { timeout: 60000 });
  }
  await page.waitForTimeout(200);
  page.off('download', handler);
  const books = {};
  for (const d of downloads) books[d.suggestedFilename()] = fs.readFileSync(await d.path());
  return books;
}

async function itemTexts(page, list, file) {
  return page.$eval(`#${list} li[data-file="${file}"] .status`, (e) =>
    Array.from(e.querySelectorAll('p')).map((p) => p.textContent));
}

async function titleOf(page, file) {
  return page.$eval(`#text-list li[data-file="${file}"] input[type=text]`, (e) => e.value);
}

test('books the page makes are byte for byte those of palmdoc --book', async () => {
  const { page, context, errors } = await openPage();
  await page.screenshot({ path: path.join(screens, '01-ready.png'), fullPage: true });
  const files = [texts.sample, texts.gutenberg, texts.utf8];
  const books = await makeBooks(page, files);
  await page.screenshot({ path: path.join(screens, '02-books-made.png'), fullPage: true });
  assert.equal(await titleOf(page, 'gutenberg.txt'), 'A Tale of Two Caf\u00e9s', 'the Gutenberg Title: line, continued');
  assert.equal(await titleOf(page, 'sample.txt'), 'sample', 'the file name without its extension');
  for (const f of files) {
    const name = path.basename(f);
    const bookName = name.replace(/\.txt$/, '.pdb');
    assert.ok(books[bookName], `${bookName} was downloaded`);
    const out = path.join(work, 'cli-' + bookName);
    const r = run(['--book', await titleOf(page, name), f, out]);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(masked(books[bookName]), masked(fs.readFileSync(out)), `${bookName} differs from palmdoc --book`);
    // The program's note on the guessed character set is the page's too.
    const guess = r.stderr.split('\n').find((l) => l.includes('the character set looks like'));
    assert.ok((await itemTexts(page, 'text-list', name)).includes(guess.replace(f, name)));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('compression and the --book steps switch off as the program\'s options do', async () => {
  const { page, context } = await openPage();
  const cases = [
    { set: async () => page.check('input[name=compression][value="256"]'), args: ['--book', '-z'] },
    { set: async () => page.check('input[name=compression][value="1"]'), args: ['--book', '-c'] },
    { set: async () => { await page.uncheck('#reflow'); await page.uncheck('#chapters'); },
      args: ['--charset=auto'] },
    { set: async () => { await page.uncheck('#guess'); await page.uncheck('#reflow'); await page.uncheck('#chapters'); },
      args: [] },
  ];
  for (const [k, c] of cases.entries()) {
    await page.reload();
    await page.waitForSelector('body[data-ready=true]');
    await page.click('#settings summary');
    await c.set();
    const copy = write(`steps${k}.txt`, fs.readFileSync(texts.gutenberg));
    const books = await makeBooks(page, [copy]);
    const out = path.join(work, `steps${k}.pdb`);
    const r = run([...c.args, await titleOf(page, `steps${k}.txt`), copy, out]);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(masked(books[`steps${k}.pdb`]), masked(fs.readFileSync(out)), `case ${c.args.join(' ')}`);
  }
  await context.close();
});

test('several books download as one ZIP of the same books', async () => {
  const { page, context } = await openPage();
  const books = await makeBooks(page, [texts.sample, texts.utf8]);
  const [zip] = await Promise.all([page.waitForEvent('download'), page.click('#zip-all')]);
  const zipPath = await zip.path();
  const fflate = require('fflate');
  const files = fflate.unzipSync(new Uint8Array(fs.readFileSync(zipPath)));
  assert.deepEqual(Object.keys(files).sort(), ['quotes.pdb', 'sample.pdb']);
  for (const [name, bytes] of Object.entries(files)) assert.deepEqual(Buffer.from(bytes), books[name]);
  await context.close();
});

test('books made one after another, each spooled in memory an earlier book left, are the program\'s', async () => {
  // The page keeps the storage of the library's finished spools for the
  // next ones: a small book after a large one is written into storage that
  // still holds the large one's bytes, and a larger one after that grows
  // it. Each must come out as the program makes it.
  const paragraph = (k) => `Paragraph ${k} goes on over two lines, as a plain\ntext wraps it at about seventy columns.\n\n`;
  const large = write('large.txt', Array.from({ length: 12000 }, (_, k) => paragraph(k)).join(''));
  const small = write('small.txt', 'A few words.\n');
  const larger = write('larger.txt', Array.from({ length: 20000 }, (_, k) => paragraph(k * 7)).join(''));
  const { page, context } = await openPage();
  for (const f of [large, small, larger]) {
    const name = path.basename(f, '.txt');
    const books = await makeBooks(page, [f]);
    const out = path.join(work, `${name}-program.pdb`);
    const r = run(['--book', await titleOf(page, `${name}.txt`), f, out]);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(masked(books[`${name}.pdb`]), masked(fs.readFileSync(out)), name);
  }
  await context.close();
});

async function openBooks(page, files) {
  await page.setInputFiles('#book-input', files);
  for (const f of files) {
    await page.waitForSelector(`#book-list li[data-file="${path.basename(f)}"][data-state]`, { timeout: 60000 });
  }
}

test('texts the page opens are those of palmdoc -d --charset=UTF-8 --palm-charset=auto', async () => {
  const made = [
    ['western.pdb', ['--book', 'Western', texts.gutenberg]],
    ['cyrillic.pdb', ['--charset=UTF-8', '--palm-charset=CP1251', '--chapters', 'Cyrillic',
      write('cyrillic.txt', '\u0413\u043b\u0430\u0432\u0430 1\n\n\u0416\u0438\u043b-\u0431\u044b\u043b \u043f\u0451\u0441, ' +
        '\u0438 \u043e\u043d \u043b\u0430\u044f\u043b \u043d\u0430 \u0432\u0441\u0435\u0445 \u043f\u0440\u043e\u0445\u043e\u0436\u0438\u0445 ' +
        '\u043a\u0430\u0436\u0434\u044b\u0439 \u0434\u0435\u043d\u044c.\n'.repeat(20))]],
    ['zdoc.pdb', ['-z', '--book', 'Zlib book', texts.utf8]],
  ];
  const files = [];
  for (const [name, args] of made) {
    const out = path.join(work, name);
    const r = run([...args, out]);
    assert.equal(r.status, 0, r.stderr);
    files.push(out);
  }
  const { page, context } = await openPage();
  await openBooks(page, files);
  await page.screenshot({ path: path.join(screens, '03-books-opened.png'), fullPage: true });
  for (const f of files) {
    const r = run(['-d', '--charset=UTF-8', '--palm-charset=auto', f]);
    assert.equal(r.status, 0, r.stderr);
    const shown = await page.$eval(`#book-list li[data-file="${path.basename(f)}"] pre.book-text`, (e) => e.textContent);
    assert.equal(shown, r.stdout.toString('utf8'), path.basename(f));
  }
  const facts = await page.$eval('#book-list li[data-file="western.pdb"] pre.facts', (e) => e.textContent);
  const info = run(['--info', '--charset=UTF-8', '--palm-charset=auto', files[0]]).stdout.toString('utf8');
  for (const field of ['title', 'type', 'creator', 'compression', 'text length', 'record size', 'text records', 'bookmarks']) {
    const line = info.split('\n').find((l) => l.startsWith(field + ':'));
    assert.ok(facts.split('\n').includes(line), `--info's "${line}" is among the facts`);
  }
  await context.close();
});

// The stderr lines of a failed `palmdoc -d`, with the path as the page names the file.
function programLines(args, file) {
  const r = run(['-d', ...args, file, path.join(work, 'out.txt')]);
  assert.notEqual(r.status, 0);
  return r.stderr.split('\n').filter((l) => l).map((l) => l.split(file).join(path.basename(file)));
}

test('damaged, encrypted and non-Doc books give the program\'s messages, and the others still open', async () => {
  const good = path.join(work, 'good.pdb');
  assert.equal(run(['--book', 'Good', texts.sample, good]).status, 0);
  // A back-reference at the start of record 1 points before the text.
  const damaged = Buffer.from(fs.readFileSync(good));
  const record1 = damaged.readUInt32BE(78 + 8);
  damaged[record1] = 0xBF;
  damaged[record1 + 1] = 0xFF;
  const damagedPath = write('damaged.pdb', damaged);
  const noDoc = write('nodoc.pdb', Buffer.alloc(600, 0x41));
  const secret = path.join(work, 'secret.pdb');
  assert.equal(run(['-pcorrect horse', 'Secret', texts.sample, secret]).status, 0);

  const { page, context } = await openPage();
  await openBooks(page, [damagedPath, noDoc, secret, good]);
  await page.screenshot({ path: path.join(screens, '04-errors.png'), fullPage: true });
  const expectLines = async (file, lines) => {
    const shown = await itemTexts(page, 'book-list', path.basename(file));
    for (const l of lines) assert.ok(shown.includes(l), `"${l}" is shown for ${path.basename(file)}: ${JSON.stringify(shown)}`);
  };
  await expectLines(damagedPath, programLines(['--charset=UTF-8', '--palm-charset=auto'], damagedPath));
  await expectLines(noDoc, programLines([], noDoc));
  // The program's second line for an encrypted book names its command-line
  // options for the key (-p, -h); the page asks for the key in a form
  // instead (filled in below), so that line alone is not looked for.
  const cliOnly = (lines) => lines.filter((l) => !/open it with its key: -p/.test(l));
  const secretLines = cliOnly(programLines([], secret));
  assert.ok(secretLines.includes('palmdoc: error: Cannot open encrypted document!'), JSON.stringify(secretLines));
  await expectLines(secret, secretLines);
  // The damaged book's text up to the damage is shown as the program writes it.
  const partial = run(['-d', '--charset=UTF-8', '--palm-charset=auto', damagedPath]).stdout.toString('utf8');
  assert.equal(await page.$eval('#book-list li[data-file="damaged.pdb"] pre.book-text', (e) => e.textContent), partial);
  // The book after the bad ones opened.
  assert.equal(await page.$eval('#book-list li[data-file="good.pdb"]', (e) => e.dataset.state), 'done');

  // The encrypted book asks for its password: a wrong one, then the right one.
  const key = '#book-list li[data-file="secret.pdb"] input[type=password]';
  await page.fill(key, 'wrong password');
  await page.press(key, 'Enter');
  await page.waitForFunction(() => document.querySelector('#book-list li[data-file="secret.pdb"] .status').textContent.includes('wrong'));
  await expectLines(secret, programLines(['-pwrong password'], secret));
  await page.screenshot({ path: path.join(screens, '05-wrong-password.png'), fullPage: true });
  await page.fill(key, 'correct horse');
  await page.press(key, 'Enter');
  await page.waitForSelector('#book-list li[data-file="secret.pdb"] pre.book-text');
  const plain = run(['-d', '--charset=UTF-8', '--palm-charset=auto', '-pcorrect horse', secret]).stdout.toString('utf8');
  assert.equal(await page.$eval('#book-list li[data-file="secret.pdb"] pre.book-text', (e) => e.textContent), plain);
  await context.close();
});

test('a file that is not text gives the program\'s message and the next text still converts', async () => {
  const binary = write('binary.txt', Buffer.from([0x00, 0xFF, 0xFE, 0x80, 0x81, 0xC3, 0x28, 0x00, 0x9F, 0xFF]));
  const r = run(['--book', 'binary', binary, path.join(work, 'binary.pdb')]);
  const { page, context } = await openPage();
  const books = await makeBooks(page, [binary, texts.sample]);
  const shown = await itemTexts(page, 'text-list', 'binary.txt');
  if (r.status !== 0) {
    for (const l of r.stderr.split('\n').filter((x) => x)) assert.ok(shown.includes(l.split(binary).join('binary.txt')), `"${l}" in ${JSON.stringify(shown)}`);
    assert.equal(books['binary.pdb'], undefined);
  } else {
    assert.deepEqual(masked(books['binary.pdb']), masked(fs.readFileSync(path.join(work, 'binary.pdb'))));
  }
  assert.ok(books['sample.pdb'], 'the text after it converted');
  await context.close();
});

test('a setting the library refuses is told in the library\'s own sentence', async () => {
  // The page's controls offer no such setting, so the call is made as the
  // page makes its calls; the sentence is what palmdoc_error_detail says,
  // and the program prints a refused setting as "palmdoc: SENTENCE".
  const { page, context } = await openPage();
  const line = await page.evaluate(async () => {
    const r = await encode(new TextEncoder().encode('A line.\n'), 'T', { compression: 7, guess: false, reflow: false, chapters: false });
    return { status: r.status, text: failureLine(r.status, r.notices, 'a.txt', undefined, r.detail) };
  });
  assert.equal(line.status, 1, 'the library refuses the compression');
  assert.equal(line.text, 'palmdoc: compression is not one of the palmdoc_compression values');
  await context.close();
});

// Decodes a PNG inside the page (data: images are allowed) into its RGBA pixels.
async function pngPixels(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return { width: img.width, height: img.height, data: Array.from(g.getImageData(0, 0, img.width, img.height).data) };
  }, png.toString('base64'));
}

test('the preview\'s first page matches the saved picture pixel for pixel', async () => {
  const fixed = path.join(here, 'preview.txt');
  const { page, context } = await openPage();
  await makeBooks(page, [fixed]);
  // The preview is drawn once the book is ready.
  await page.waitForSelector('#text-list li[data-file="preview.txt"][data-previewed]', { timeout: 60000 });
  const shot = Buffer.from((await page.$eval('#screen', (c) => c.toDataURL('image/png'))).split(',')[1], 'base64');
  fs.writeFileSync(path.join(screens, 'preview-page1.png'), shot);
  await page.screenshot({ path: path.join(screens, '06-preview.png'), fullPage: true });
  if (process.env.PALMDOC_UPDATE_REFERENCE) fs.writeFileSync(reference, shot);
  const got = await pngPixels(page, shot);
  const want = await pngPixels(page, fs.readFileSync(reference));
  assert.equal(got.width, 160);
  assert.equal(got.height, 160);
  assert.deepEqual([want.width, want.height], [160, 160]);
  let differing = 0;
  for (let k = 0; k < got.data.length; k++) if (got.data[k] !== want.data[k]) differing++;
  assert.equal(differing, 0, `${differing} bytes of the picture differ from ${reference}`);
  // Its pages and bookmarks move the screen.
  assert.match(await page.textContent('#page-number'), /^Page 1 of [2-9]/);
  await page.click('#page-next');
  assert.match(await page.textContent('#page-number'), /^Page 2 of/);
  const options = await page.$$eval('#chapter-select option', (o) => o.map((x) => x.textContent));
  assert.ok(options.length > 2, `bookmarks to jump to: ${options}`);
  await page.selectOption('#chapter-select', { index: options.length - 1 });
  assert.doesNotMatch(await page.textContent('#page-number'), /^Page 1 of/);
  await context.close();
});

test('at 360 pixels wide nothing scrolls sideways and every control is labelled', async () => {
  const { page, context } = await openPage(360);
  await makeBooks(page, [texts.gutenberg]);
  const secret = path.join(work, 'secret360.pdb');
  assert.equal(run(['-pcorrect horse', 'Secret', texts.sample, secret]).status, 0);
  await openBooks(page, [secret, path.join(root, 'samples', 'sample.txt').replace(/\.txt$/, '.txt')].slice(0, 1));
  await page.click('#settings summary');
  await page.screenshot({ path: path.join(screens, '07-phone-360.png'), fullPage: true });
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `the page is ${width} pixels wide`);
  const unlabelled = await page.evaluate(() => Array.from(document.querySelectorAll('button, input, select, textarea')).filter((e) => {
    if (e.type === 'hidden') return false;
    const named = (e.labels && e.labels.length > 0) || e.getAttribute('aria-label') || e.getAttribute('aria-labelledby') ||
      (e.tagName === 'BUTTON' && e.textContent.trim());
    return !named;
  }).map((e) => e.outerHTML));
  assert.deepEqual(unlabelled, []);
  // Every control is reached with the keyboard alone.
  const reached = new Set();
  for (let k = 0; k < 60; k++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement && (document.activeElement.id || document.activeElement.textContent)));
  }
  for (const id of ['text-input', 'book-input', 'palm-charset']) assert.ok(reached.has(id), `${id} is reached by Tab`);
  await context.close();
});

test('a copy on disk (file://) makes the same book', async () => {
  const copy = path.join(work, 'copy');
  fs.cpSync(webDir, copy, { recursive: true });
  const { page, context, errors } = await openPage(1280, pathToFileURL(path.join(copy, 'index.html')).href);
  const books = await makeBooks(page, [texts.sample]);
  const out = path.join(work, 'disk.pdb');
  assert.equal(run(['--book', 'sample', texts.sample, out]).status, 0);
  assert.deepEqual(masked(books['sample.pdb']), masked(fs.readFileSync(out)));
  assert.deepEqual(errors, []);
  await context.close();
});

test('no request leaves the page\'s origin', () => {
  assert.ok(requests.length > 0);
  const outside = requests.filter((u) => !u.startsWith(origin + '/') && !u.startsWith('blob:') && !u.startsWith('data:') &&
    !u.startsWith('file:'));
  assert.deepEqual(outside, []);
});
