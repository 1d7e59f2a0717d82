// The page: texts in, books out, and books in, text out, each through the
// library compiled to WebAssembly (palmdoc.js and palmdoc.wasm). The page
// converts nothing itself; it only hands the bytes and the settings to the
// library's C interface and shows what comes back, with the failures in
// the program's own words. Everything stays on this computer.
'use strict';

const STATUS = {
  OK: 0, ARGUMENT: 1, NO_MEMORY: 2, DAMAGED_BOOK: 5, NOT_DOC: 6, READ: 7, WRITE: 8, UNKNOWN_COMPRESSION: 9,
  ENCRYPTED: 10, WRONG_KEY: 11, KEY_TEXT: 12, TOO_LARGE: 13, CHARSET: 14, INVALID_TEXT: 15,
  CHARSET_NOT_GUESSED: 16, CHAPTER_PATTERN: 17, INTERNAL: 18,
};
const NOTICE = { CHARSET_GUESSED: 1, PALM_CHARSET_GUESSED: 2, RECORD_DAMAGED: 3, RECORDS_MISSING: 4,
  CHAPTERS_FOUND: 5, INVALID_TEXT: 6 };
const PROGRAM = 'palmdoc';

const $ = (id) => document.getElementById(id);
let palmdoc = null;       // the module, once loaded
let preview = null;       // the PalmPreview
const books = [];         // the books made, for the ZIP: {name, bytes}

// ---------------------------------------------------------------------------
// The module

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = resolve;
    s.onerror = () => reject(new Error('cannot load ' + src));
    document.body.appendChild(s);
  });
}

// A page opened from disk may not fetch palmdoc.wasm; it loads the same
// module from a script beside it instead.
async function loadModule() {
  const options = { locateFile: (path) => path, print: () => {}, printErr: () => {} };
  if (location.protocol === 'file:') {
    await loadScript('palmdoc-wasm-inline.js');
    const text = atob(self.PALMDOC_WASM_BASE64);
    const bytes = new Uint8Array(text.length);
    for (let k = 0; k < text.length; k++) bytes[k] = text.charCodeAt(k);
    options.wasmBinary = bytes;
  }
  return createPalmdoc(options);
}

// After a fault inside the module (it aborts, and is unusable) a new one
// takes its place, so that one bad file never stops the others.
async function renewModule() {
  try { palmdoc = await loadModule(); } catch (e) { palmdoc = null; }
}

function copyIn(bytes) {
  const p = palmdoc._malloc(bytes.length || 1);
  palmdoc.HEAPU8.set(bytes, p);
  return p;
}

function stringIn(text) {
  const length = palmdoc.lengthBytesUTF8(text) + 1;
  const p = palmdoc._malloc(length);
  palmdoc.stringToUTF8(text, p, length);
  return p;
}

// Runs one entry point of web/palmdoc_web.c and gathers its web_call:
// {status, bytes, notices}. Pointers it was given are freed after. With
// `asText` the bytes made are UTF-8 and come as `text`, decoded where they
// lie in the module's memory, with no copy of the bytes on the way.
function call(name, args, pointers, asText = false) {
  let handle = 0;
  try {
    handle = palmdoc['_' + name](...args);
    if (!handle) return { status: STATUS.NO_MEMORY, bytes: new Uint8Array(0), notices: [], detail: '' };
    const status = palmdoc._web_status(handle);
    // The library's own sentence for a failure (empty after a success).
    const detail = palmdoc.UTF8ToString(palmdoc._web_detail(handle));
    const data = palmdoc._web_data(handle);
    const size = data ? palmdoc._web_size(handle) : 0;
    const bytes = asText ? null : data ? palmdoc.HEAPU8.slice(data, data + size) : new Uint8Array(0);
    const text = asText ? new TextDecoder('utf-8').decode(palmdoc.HEAPU8.subarray(data, data + size)) : null;
    const notices = palmdoc.UTF8ToString(palmdoc._web_notes(handle)).split('\n').filter((l) => l).map((line) => {
      const [kind, number, flag, ...name] = line.split('\t');
      return { kind: Number(kind), number: Number(number), flag: Number(flag), name: name.join('\t') };
    });
    return { status, bytes, text, notices, detail };
  } finally {
    if (handle) palmdoc._web_free(handle);
    for (const p of pointers) palmdoc._free(p);
  }
}

// Calls into the module, turning a fault of the module into a status.
async function guarded(body) {
  if (!palmdoc) await renewModule();
  if (!palmdoc) return { status: STATUS.INTERNAL, bytes: new Uint8Array(0), notices: [], detail: '' };
  try {
    return body();
  } catch (e) {
    const status = e instanceof RangeError || /memory/i.test(String(e)) ? STATUS.NO_MEMORY : STATUS.INTERNAL;
    palmdoc = null;
    await renewModule();
    return { status, bytes: new Uint8Array(0), notices: [], detail: '' };
  }
}

// A text's bytes in the module's memory: copied in once for its title and
// its book (the copy of a text of megabytes costs as much as a step of the
// conversion), and again only after the module has been renewed.
class TextInModule {
  constructor(bytes) {
    this.bytes = bytes;
    this.module = null;
    this.pointer = 0;
  }

  get length() { return this.bytes.length; }

  // The pointer, in the module in use.
  in() {
    if (this.module !== palmdoc) {
      this.pointer = copyIn(this.bytes);
      this.module = palmdoc;
    }
    return this.pointer;
  }

  release() {
    if (this.module && this.module === palmdoc) palmdoc._free(this.pointer);
    this.module = null;
    this.pointer = 0;
  }
}

// `text` is a TextInModule, or the bytes themselves. The text is released
// after the book is made; a later conversion copies it in again.
async function encode(bytesOrText, title, settings) {
  const text = bytesOrText instanceof TextInModule ? bytesOrText : new TextInModule(bytesOrText);
  try {
    return await guarded(() => {
      const name = stringIn(title);
      return call('web_encode', [text.in(), text.length, name, settings.compression, settings.guess ? 1 : 0,
        settings.reflow ? 1 : 0, settings.chapters ? 1 : 0], [name]);
    });
  } finally {
    text.release();
  }
}

function decode(pdbBytes, utf8, palmCharset, key, asText = false) {
  return guarded(() => {
    const pdb = copyIn(pdbBytes);
    const charset = stringIn(palmCharset);
    let keyPointer = 0, keyLength = 0;
    const pointers = [pdb, charset];
    if (key) {
      const keyBytes = new TextEncoder().encode(key);
      keyPointer = copyIn(keyBytes);
      keyLength = keyBytes.length;
      pointers.push(keyPointer);
    }
    return call('web_decode', [pdb, pdbBytes.length, utf8 ? 1 : 0, charset, keyPointer, keyLength], pointers, asText);
  });
}

function textTitle(text, guess) {
  return guarded(() => call('web_title', [text.in(), text.length, guess ? 1 : 0], []));
}

async function bookInfo(pdbBytes) {
  const r = await guarded(() => {
    const pdb = copyIn(pdbBytes);
    return call('web_info', [pdb, pdbBytes.length], [pdb]);
  });
  if (r.status !== STATUS.OK) return { status: r.status };
  const info = { status: STATUS.OK, bookmarks: [] };
  const latin1 = new TextDecoder('latin1');
  // The stored strings stay bytes (as Latin-1 code units) until the book's
  // character set is known.
  for (const line of latin1.decode(r.bytes).split('\n')) {
    if (!line) continue;
    const parts = line.split('\t');
    if (parts[0] === 'bookmark') {
      info.bookmarks.push({ offset: Number(parts[1]), record: Number(parts[2]), sound: parts[3] === '1',
        name: parts.slice(4).join('\t') });
    } else {
      info[parts[0]] = parts[0] === 'name' || parts[0] === 'type' || parts[0] === 'creator' ? parts[1] : Number(parts[1]);
    }
  }
  return info;
}

// ---------------------------------------------------------------------------
// The program's words

function utf8Text(bytes) {
  return new TextDecoder('utf-8').decode(bytes);
}

// The lines the program prints for what a run noticed.
function noticeLines(notices, name) {
  const lines = [];
  for (const n of notices) {
    switch (n.kind) {
      case NOTICE.CHARSET_GUESSED:
        lines.push({ error: false, text: `${PROGRAM}: ${name}: the character set looks like ${n.name}` });
        break;
      case NOTICE.RECORD_DAMAGED:
        if (n.flag) lines.push({ error: true, text: 'error decompressing buffer with zlib.' });
        lines.push({ error: true, text: `${PROGRAM}: record ${n.number} is damaged` });
        break;
      case NOTICE.RECORDS_MISSING:
        lines.push({ error: true, text: `${PROGRAM}: ${n.number} text record${n.number === 1 ? ' is' : 's are'} missing` });
        break;
      default:
        break;
    }
  }
  return lines;
}

function noticeOf(notices, kind) {
  return notices.find((n) => n.kind === kind);
}

// The program's message for a failed run on the file `name`: its fixed
// words where the program has them, else the library's sentence, which the
// program prints too (`detail`, from palmdoc_error_detail).
function failureLine(status, notices, name, extra, detail) {
  const invalid = noticeOf(notices, NOTICE.INVALID_TEXT);
  switch (status) {
    case STATUS.NOT_DOC: return `${PROGRAM}: ${name} is not a Doc file`;
    case STATUS.ENCRYPTED: return `${PROGRAM}: error: Cannot open encrypted document!`;
    case STATUS.WRONG_KEY: return `${PROGRAM}: error: wrong password or damaged document`;
    case STATUS.KEY_TEXT: return `${PROGRAM}: error: the password or Hotsync name is not accepted`;
    case STATUS.UNKNOWN_COMPRESSION:
      return `${PROGRAM}: error: unknown file compression type: ${extra && extra.compression !== undefined ? extra.compression : '?'}`;
    case STATUS.TOO_LARGE: return `${PROGRAM}: ${name} is too large for a Doc file`;
    case STATUS.READ: return `${PROGRAM}: reading failed`;
    case STATUS.WRITE: return `${PROGRAM}: writing failed`;
    case STATUS.NO_MEMORY: return `${PROGRAM}: not enough memory`;
    case STATUS.INVALID_TEXT:
      // Without the notice of the first bad bytes, the file was refused as
      // no text at all (NUL bytes, or a binary format's opening bytes).
      if (!invalid) return `${PROGRAM}: ${name} is not a text file`;
      return `${PROGRAM}: ${name} is not ${invalid ? invalid.name : 'valid'} text: the bytes at offset ${invalid ? invalid.number : 0} ` +
        'are not a character; name its character set with --charset=NAME';
    case STATUS.CHARSET_NOT_GUESSED:
      return `${PROGRAM}: cannot tell the character set of ${name}; name it with --charset=NAME`;
    case STATUS.CHARSET: {
      const guessed = noticeOf(notices, NOTICE.PALM_CHARSET_GUESSED) || noticeOf(notices, NOTICE.CHARSET_GUESSED);
      return `${PROGRAM}: iconv does not know the character set ${guessed ? guessed.name : (extra && extra.charset) || '?'}; ` +
        'name one with --charset=NAME';
    }
    case STATUS.ARGUMENT:
    case STATUS.CHAPTER_PATTERN:
      // Settings the library refuses are told in its words alone, as the program tells them.
      if (detail) return `${PROGRAM}: ${detail}`;
      break;
    default:
      break;
  }
  const sentence = detail || (palmdoc ? palmdoc.UTF8ToString(palmdoc._web_strerror(status)) : 'internal error');
  return `${PROGRAM}: ${name}: ${sentence}`;
}

function showLines(element, lines) {
  element.replaceChildren();
  for (const line of lines) {
    const p = document.createElement('p');
    p.className = line.error ? 'error' : 'note';
    p.textContent = line.text;
    element.appendChild(p);
  }
}

// ---------------------------------------------------------------------------
// Small helpers

function element(tag, attributes, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c) e.appendChild(c);
  return e;
}

let idCounter = 0;
const newId = (prefix) => `${prefix}-${++idCounter}`;

// 3391286 as "3,391,286". (toLocaleString would do it, but its first call
// loads the browser's number formats, a noticeable wait right when a book
// is ready.)
function groupedDigits(n) {
  return String(n).replace(/\B(?=(\d{3})+$)/g, ',');
}

function withoutExtension(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = element('a', { href: url, download: name });
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function readFile(file) {
  return file.arrayBuffer().then((b) => new Uint8Array(b));
}

// Lets the page draw before a long conversion holds the thread.
const nextFrame = () => new Promise((resolve) => setTimeout(resolve, 0));
// Waits until what the page shows now has been painted (a frame, then the
// task after it), so that work that follows holds the thread only after.
const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function settings() {
  return {
    compression: Number(document.querySelector('input[name=compression]:checked').value),
    guess: $('guess').checked,
    reflow: $('reflow').checked,
    chapters: $('chapters').checked,
  };
}

// ---------------------------------------------------------------------------
// Making books

async function addTexts(files) {
  for (const file of files) await addText(file);
}

async function addText(file) {
  const id = newId('text');
  const titleInput = element('input', { type: 'text', id: `${id}-title`, maxlength: '200' });
  const status = element('div', { class: 'status', role: 'status', 'aria-live': 'polite' });
  const convertButton = element('button', { type: 'button', text: 'Convert' });
  const downloadButton = element('button', { type: 'button', class: 'secondary', text: 'Download', disabled: '' });
  const previewButton = element('button', { type: 'button', class: 'secondary', text: 'Preview', disabled: '' });
  const item = element('li', { 'data-file': file.name },
    element('p', { class: 'item-name', text: file.name }),
    element('div', { class: 'field' }, element('label', { for: titleInput.id, text: 'Title' }), titleInput),
    element('div', { class: 'item-actions' }, convertButton, downloadButton, previewButton),
    status);
  convertButton.setAttribute('aria-label', `Convert ${file.name}`);
  downloadButton.setAttribute('aria-label', `Download the book of ${file.name}`);
  previewButton.setAttribute('aria-label', `Preview the book of ${file.name}`);
  $('text-list').appendChild(item);

  const bookName = withoutExtension(file.name) + '.pdb';
  let text;
  let made = null;
  // Where the time goes, for bench/web.sh: milliseconds since the file came.
  const began = performance.now();
  const timings = {};
  const mark = (name) => { timings[name] = Math.round(performance.now() - began); };
  try {
    text = new TextInModule(await readFile(file));
    mark('read');
  } catch (e) {
    showLines(status, [{ error: true, text: `${PROGRAM}: can not open ${file.name} for input` }]);
    return;
  }
  // The title: the Gutenberg "Title:" line, else the file name.
  const found = await textTitle(text, settings().guess);
  const title = found.status === STATUS.OK && found.bytes.length > 0 ? utf8Text(found.bytes) : withoutExtension(file.name);
  titleInput.value = title;
  mark('title');

  const convert = async (downloadNow) => {
    convertButton.disabled = true;
    showLines(status, [{ error: false, text: 'Converting…' }]);
    await nextFrame();
    mark('frame');
    const started = performance.now();
    const r = await encode(text, titleInput.value, settings());
    // How long the library took, for bench/web.sh.
    item.dataset.milliseconds = String(Math.round(performance.now() - started));
    mark('call');
    convertButton.disabled = false;
    const lines = noticeLines(r.notices, file.name);
    if (r.status !== STATUS.OK) {
      lines.push({ error: true, text: failureLine(r.status, r.notices, file.name, undefined, r.detail) });
      showLines(status, lines);
      item.dataset.state = 'failed';
      return;
    }
    made = { name: bookName, bytes: r.bytes, title: titleInput.value };
    const existing = books.findIndex((b) => b.item === item);
    if (existing >= 0) books.splice(existing, 1);
    books.push({ item, name: bookName, bytes: r.bytes });
    const chapters = noticeOf(r.notices, NOTICE.CHAPTERS_FOUND);
    lines.push({ error: false, text: `${bookName}: ${groupedDigits(r.bytes.length)} bytes` +
      (chapters ? `, ${chapters.number} chapter bookmark${chapters.number === 1 ? '' : 's'}` : '') });
    showLines(status, lines);
    item.dataset.state = 'done';
    downloadButton.disabled = false;
    previewButton.disabled = false;
    $('zip-all').disabled = books.length === 0;
    if (downloadNow) download(made.bytes, made.name, 'application/vnd.palm');
    mark('shown');
    // The book is ready: the page shows so (and lets it be downloaded)
    // before the preview, which reads the whole book again, holds the thread.
    await afterPaint();
    await showPreview(made.bytes, made.title, undefined, mark);
    mark('preview');
    item.dataset.previewed = 'true';
    item.dataset.timings = Object.entries(timings).map(([k, v]) => `${k}=${v}`).join(' ');
  };
  convertButton.addEventListener('click', () => convert(true));
  downloadButton.addEventListener('click', () => made && download(made.bytes, made.name, 'application/vnd.palm'));
  previewButton.addEventListener('click', () => made && showPreview(made.bytes, made.title));
  titleInput.addEventListener('input', () => {
    if (made) showLines(status, [{ error: false, text: 'The title changed: Convert makes the book again.' }]);
  });
  await convert($('auto-download').checked);
}

function zipAll() {
  const files = {};
  for (const b of books) {
    let name = b.name;
    for (let k = 2; files[name]; k++) name = `${withoutExtension(b.name)}-${k}.pdb`;
    files[name] = [b.bytes, { level: 0 }];
  }
  download(fflate.zipSync(files), 'palmdoc-books.zip', 'application/zip');
}

// ---------------------------------------------------------------------------
// Opening books

const DECODER_LABELS = { CP1252: 'windows-1252', CP1251: 'windows-1251', 'UTF-8': 'utf-8', CP932: 'shift_jis',
  CP936: 'gbk', CP950: 'big5', CP949: 'euc-kr' };

function palmDate(seconds) {
  if (!seconds) return 'never';
  const d = new Date((seconds - 2082844800) * 1000);
  return d.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

function compressionText(c) {
  return { 1: 'stored', 2: 'Doc', 256: 'zlib', 768: 'encrypted with a password', 1280: 'encrypted with a Hotsync name' }[c] ||
    `unknown (${c})`;
}

// The facts --info shows, from palmdoc_info; the stored strings shown in
// the book's character set.
function infoText(info, palmCharset) {
  let decoder;
  try { decoder = new TextDecoder(DECODER_LABELS[palmCharset] || 'windows-1252'); } catch (e) { decoder = new TextDecoder('windows-1252'); }
  const shown = (latin1) => decoder.decode(Uint8Array.from(latin1, (c) => c.charCodeAt(0)));
  const hex4 = (v) => '0x' + v.toString(16).toUpperCase().padStart(4, '0');
  const lines = [
    `title: ${shown(info.name)}`, `type: ${info.type}`, `creator: ${info.creator}`,
    `attributes: ${hex4(info.attributes)}`, `version: ${info.version}`,
    `created: ${palmDate(info.creation_date)}`, `modified: ${palmDate(info.modification_date)}`,
    `backed up: ${palmDate(info.backup_date)}`, `records: ${info.record_list_count}`,
    `compression: ${compressionText(info.compression)}`,
  ];
  if (info.encrypted) lines.push(`iterations: ${info.iterations || 'unknown'}`);
  lines.push(`text length: ${info.text_length}`, `record size: ${info.record_size}`, `text records: ${info.text_records}`);
  if (info.missing_records > 0) lines.push(`missing text records: ${info.missing_records}`);
  lines.push(`position: ${info.position}`);
  if (palmCharset) lines.push(`palm charset: ${palmCharset}`);
  const marks = info.bookmarks.filter((b) => b.sound);
  lines.push(`bookmarks: ${marks.length}`);
  for (const b of marks) lines.push(`bookmark: ${b.offset} "${shown(b.name)}"`);
  lines.push(`other records: ${info.bookmarks.length - marks.length}`);
  return { text: lines.join('\n'), bookmarks: marks.map((b) => ({ offset: b.offset, name: shown(b.name) })) };
}

async function addBooks(files) {
  for (const file of files) await addBook(file);
}

async function addBook(file) {
  const id = newId('book');
  const status = element('div', { class: 'status', role: 'status', 'aria-live': 'polite' });
  const body = element('div', {});
  const item = element('li', { 'data-file': file.name }, element('p', { class: 'item-name', text: file.name }), status, body);
  $('book-list').appendChild(item);
  let pdb;
  try {
    pdb = await readFile(file);
  } catch (e) {
    showLines(status, [{ error: true, text: `${PROGRAM}: can not open ${file.name} for input` }]);
    return;
  }
  const open = async (key) => {
    showLines(status, [{ error: false, text: 'Opening…' }]);
    await nextFrame();
    const info = await bookInfo(pdb);
    const r = await decode(pdb, true, $('palm-charset').value, key);
    const lines = noticeLines(r.notices, file.name);
    if (r.status !== STATUS.OK && r.status !== STATUS.DAMAGED_BOOK) {
      lines.push({ error: true, text: failureLine(r.status, r.notices, file.name, info, r.detail) });
      showLines(status, lines);
      item.dataset.state = 'failed';
      if (r.status === STATUS.ENCRYPTED || r.status === STATUS.WRONG_KEY || r.status === STATUS.KEY_TEXT) {
        askKey(info);
      } else {
        body.replaceChildren();
      }
      return;
    }
    item.dataset.state = r.status === STATUS.OK ? 'done' : 'damaged';
    showLines(status, lines);
    const guessed = noticeOf(r.notices, NOTICE.PALM_CHARSET_GUESSED);
    const palmCharset = guessed ? guessed.name : $('palm-charset').value;
    const text = utf8Text(r.bytes);
    const facts = info.status === STATUS.OK ? infoText(info, palmCharset) : { text: '', bookmarks: [] };
    const textId = newId('text');
    const title = info.status === STATUS.OK ? facts.text.split('\n')[0].slice(7) : file.name;
    const textName = withoutExtension(file.name) + '.txt';
    body.replaceChildren(
      element('details', {}, element('summary', { text: 'Facts (as palmdoc --info)' }),
        element('pre', { class: 'facts', text: facts.text })),
      element('h3', { id: textId, text: 'Text' }),
      element('pre', { class: 'book-text', tabindex: '0', 'aria-labelledby': textId, text }),
      element('div', { class: 'item-actions' },
        element('button', { type: 'button', text: 'Download the text', 'aria-label': `Download the text of ${file.name}`,
          onclick: () => download(r.bytes, textName, 'text/plain;charset=utf-8') }),
        element('button', { type: 'button', class: 'secondary', text: 'Preview', 'aria-label': `Preview ${file.name}`,
          onclick: () => showPreview(pdb, title, key) })));
    await showPreview(pdb, title, key);
  };
  const askKey = (info) => {
    const hotsync = info && info.compression === 1280;
    const what = hotsync ? 'Hotsync name' : 'password';
    const input = element('input', { type: hotsync ? 'text' : 'password', id: `${id}-key`, autocomplete: 'off' });
    const form = element('form', { class: 'field', onsubmit: (e) => { e.preventDefault(); const k = input.value; input.value = ''; open(k); } },
      element('label', { for: input.id, text: `This book is encrypted: its ${what}` }), input,
      element('button', { type: 'submit', text: 'Open' }));
    body.replaceChildren(form);
    input.focus();
  };
  await open(null);
}

// ---------------------------------------------------------------------------
// The preview

let previewBookmarks = [];

// `mark`, when given, is told the end of each step (for bench/web.sh).
async function showPreview(pdb, title, key, mark = () => {}) {
  if (!preview) return;
  const palmCharset = $('palm-charset').value;
  const utf8 = await decode(pdb, true, palmCharset, key, true);
  if (utf8.status !== STATUS.OK && utf8.status !== STATUS.DAMAGED_BOOK) return;
  const text = utf8.text;
  mark('preview-decode');
  const info = await bookInfo(pdb);
  const guessed = noticeOf(utf8.notices, NOTICE.PALM_CHARSET_GUESSED);
  const charset = guessed ? guessed.name : palmCharset;
  previewBookmarks = [];
  const marks = info.status === STATUS.OK ? infoText(info, charset).bookmarks : [];
  if (marks.length > 0) {
    // Bookmarks point at bytes of the stored text: each is found in the
    // UTF-8 text by decoding the stored bytes before it. One pass over the
    // stored text serves them all, taken in the order of their offsets.
    const stored = await decode(pdb, false, palmCharset, key);
    const label = DECODER_LABELS[charset] || 'windows-1252';
    let first, later;
    // A byte order mark counts as nothing only at the start of the text.
    try { first = new TextDecoder(label); later = new TextDecoder(label, { ignoreBOM: true }); } catch (e) {
      first = new TextDecoder('windows-1252');
      later = new TextDecoder('windows-1252', { ignoreBOM: true });
    }
    const order = marks.map((b, k) => k).sort((a, b) => marks[a].offset - marks[b].offset);
    const index = new Array(marks.length);
    // `anchor` is an offset where a decoder of the stored text holds nothing
    // back (the book's character sets carry no state beyond a cut
    // character), so the characters before an offset are those before the
    // anchor and those from the anchor on.
    let anchor = 0, before = 0;
    for (const k of order) {
      const offset = Math.max(anchor, Math.min(marks[k].offset, stored.bytes.length));
      const piece = stored.bytes.subarray(anchor, offset);
      const decoder = anchor === 0 ? first : later;
      const length = decoder.decode(piece).length;
      index[k] = before + length;
      if (decoder.decode(piece, { stream: true }).length === length) {
        anchor = offset;
        before += length;
      }
      decoder.decode();
    }
    marks.forEach((b, k) => previewBookmarks.push({ name: b.name, index: index[k] }));
  }
  mark('preview-bookmarks');
  preview.show(title, text);
  mark('preview-wrap');
  const select = $('chapter-select');
  select.replaceChildren(element('option', { value: '', text: previewBookmarks.length ? '—' : '(no bookmarks)' }));
  previewBookmarks.forEach((b, k) => select.appendChild(element('option', { value: String(k), text: b.name })));
  $('preview-empty').hidden = true;
  $('preview').hidden = false;
  updatePage();
}

function updatePage() {
  $('page-number').textContent = `Page ${preview.page + 1} of ${preview.pageCount}`;
  $('page-back').disabled = preview.page === 0;
  $('page-next').disabled = preview.page + 1 >= preview.pageCount;
  $('preview-text').textContent = preview.pageText();
}

// ---------------------------------------------------------------------------
// Warming the module's code

// The browser compiles the module's functions as they first run, quickly
// and plainly, and compiles the busiest of them again, optimised, in the
// background once they have run for a while; but a function already
// running keeps its plain code until it returns. The first book of several
// megabytes would run mostly on plain code, about half again as slow. So,
// once the page is ready, the library makes a small book from a text made
// here (the shape of a novel: chapters, paragraphs wrapped for reflowing, a
// few characters beyond ASCII) and opens it again, and the user's first
// book finds its code compiled. Nothing of it is kept or shown. A module
// that fails here is renewed by the next call, as after any fault.
const WARM_UP_BYTES = 128 * 1024;

function warmUpText() {
  const words = ('it was the best of times and the worst of times when she said that the café by the river ' +
    'had closed for the winter — but nobody in the naïve little town believed a word of it').split(' ');
  const lines = ['Title: Warming Up', '', ''];
  let line = '';
  let chapter = 0;
  let length = 0;
  for (let n = 0; length < WARM_UP_BYTES; n++) {
    if (n % 600 === 0) {
      lines.push('', `CHAPTER ${['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII'][chapter++ % 8]}.`, '');
    }
    const word = words[(n * 7 + (n >> 4)) % words.length];
    if (line.length + word.length + 1 > 70) {
      lines.push(line);
      length += line.length + 1;
      line = '';
    }
    line += (line ? ' ' : '') + word + (n % 19 === 18 ? '.' : '');
    if (n % 97 === 96) {
      lines.push(line, '');
      length += line.length + 2;
      line = '';
    }
  }
  lines.push(line, '');
  return new TextEncoder().encode(lines.join('\n'));
}

function warmUp() {
  try {
    const text = new TextInModule(warmUpText());
    const title = stringIn('Warming up');
    const book = call('web_encode', [text.in(), text.length, title, 2, 1, 1, 1], [title]);
    text.release();
    if (book.status !== STATUS.OK) return;
    const pdb = copyIn(book.bytes);
    const charset = stringIn('auto');
    call('web_decode', [pdb, book.bytes.length, 1, charset, 0, 0], [pdb, charset]);
  } catch (e) {
    palmdoc = null;
  }
}

// ---------------------------------------------------------------------------
// Wiring

function dropZone(zone, input, take) {
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    take(Array.from(e.dataTransfer.files));
  });
  input.addEventListener('change', () => {
    const files = Array.from(input.files);
    input.value = '';
    take(files);
  });
}

// Texts and books are worked through one at a time, in the order they come.
let queue = Promise.resolve();
const enqueue = (work) => { queue = queue.then(work, work); return queue; };

async function start() {
  dropZone($('text-drop'), $('text-input'), (files) => enqueue(() => addTexts(files)));
  dropZone($('book-drop'), $('book-input'), (files) => enqueue(() => addBooks(files)));
  // A file dropped beside the zones is not opened by the browser in place of the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());
  $('zip-all').addEventListener('click', zipAll);
  $('page-back').addEventListener('click', () => { preview.go(preview.page - 1); updatePage(); });
  $('page-next').addEventListener('click', () => { preview.go(preview.page + 1); updatePage(); });
  $('chapter-select').addEventListener('change', (e) => {
    const b = previewBookmarks[Number(e.target.value)];
    if (e.target.value !== '' && b) { preview.go(preview.pageOf(b.index)); updatePage(); }
  });
  try {
    const [module, font] = await Promise.all([loadModule(), fetchFont()]);
    palmdoc = module;
    preview = new PalmPreview($('screen'), new PalmFont(font));
    $('version').textContent = `Library version ${palmdoc.UTF8ToString(palmdoc._web_version())}.`;
    $('loading').textContent = 'Ready.';
    document.body.dataset.ready = 'true';
    // The code is warmed once Ready is shown, while the user picks a file;
    // in the queue, so that it never runs inside a conversion (a file that
    // comes at once waits for it). ?warm-up=off leaves the module cold, for
    // bench/web.sh to show what the warming saves.
    if (new URLSearchParams(location.search).get('warm-up') !== 'off') {
      enqueue(async () => {
        await afterPaint();
        warmUp();
      });
    }
  } catch (e) {
    $('loading').textContent = `${PROGRAM}: the converter could not be loaded (${e && e.message ? e.message : e})`;
    $('loading').className = 'error';
  }
}

// The font comes as a script-free JSON file; from disk, where fetch is
// refused, from the copy in the inline module script.
async function fetchFont() {
  if (location.protocol === 'file:') {
    await loadScript('palmdoc-font-inline.js');
    return self.PALMDOC_FONT;
  }
  const response = await fetch('font.json');
  if (!response.ok) throw new Error('font.json: ' + response.status);
  return response.json();
}

window.addEventListener('unhandledrejection', (e) => {
  e.preventDefault();
  const p = element('p', { class: 'error', role: 'alert', text: `${PROGRAM}: ${e.reason && e.reason.message ? e.reason.message : e.reason}` });
  document.querySelector('main').prepend(p);
});

start();
