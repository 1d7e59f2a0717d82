// The Palm-screen preview: a book's text drawn as a 160 x 160 Palm screen
// shows it, pixel by pixel, in a 4 x 6 bitmap font: a title bar, then 18
// lines of 35 columns, wrapped at spaces as Doc readers wrap, page by page,
// and a scroll bar that tells where the page lies in the book.
//
// The picture depends only on the text and the title, so that a test can
// compare it with a saved one pixel for pixel.
'use strict';

const PalmScreen = {
  size: 160,
  columns: 35,
  lines: 18,
  left: 3,
  top: 14,
  lineHeight: 8,
  ink: [0x1a, 0x1f, 0x16, 0xff],
  paper: [0xc4, 0xcf, 0xa8, 0xff],
};

class PalmFont {
  // `font` is the JSON tools/web-font.py writes.
  constructor(font) {
    this.width = font.width;
    this.height = font.height;
    this.glyphs = new Map();
    for (const entry of font.glyphs.split(',')) {
      const [code, rows] = entry.split(':');
      this.glyphs.set(parseInt(code, 16), Array.from(rows, (d) => parseInt(d, 16)));
    }
    this.missing = this.glyphs.get(0x3f);
  }

  rows(codePoint) {
    return this.glyphs.get(codePoint) || this.missing;
  }
}

// The screen lines of a text: where each starts and ends in the text (in
// UTF-16 code units, as the text's indexes count), and its characters only
// when asked, tabs shown as spaces and the spaces that end it dropped. A
// book's worth of text is wrapped at once, so the wrapping makes no string
// per line, and none per character.
class ScreenLines {
  constructor(text) {
    this.source = text;
    this.starts = [];
    this.ends = [];
  }

  get length() { return this.starts.length; }

  add(start, end) { this.starts.push(start); this.ends.push(end); }

  // The index in the text of line k's first character.
  index(k) { return this.starts[k]; }

  text(k) {
    return this.source.slice(this.starts[k], this.ends[k]).replace(/\t/g, ' ').replace(/ +$/, '');
  }
}

// Cuts the text into screen lines of at most `columns` characters: each
// paragraph (a line of the text) is wrapped at its last space (or tab) that
// fits, a word longer than a line is cut. Each line keeps the index of its
// first character in the text, so that a bookmark finds its page.
//
// A paragraph without surrogate pairs (nearly every one) is cut where it
// lies, its characters being its code units; only one with characters
// beyond the Basic Multilingual Plane is split into code points first.
function wrapText(text, columns) {
  const lines = new ScreenLines(text);
  const wide = /[\uD800-\uDFFF]/.test(text);
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    if (wide && /[\uD800-\uDFFF]/.test(text.slice(start, end))) wrapCodePoints(text, start, end, columns, lines);
    else wrapCodeUnits(text, start, end, columns, lines);
    if (end === text.length) break;
    start = end + 1;
  }
  return lines;
}

const isBlank = (code) => code === 32 || code === 9;

function wrapCodeUnits(text, start, end, columns, lines) {
  let at = start;
  if (start === end) lines.add(start, start);
  while (at < end) {
    let take = Math.min(columns, end - at);
    if (at + take < end) {
      // The last blank at or just past the line's end, but not its first character.
      for (let k = take; k > 0; k--) {
        if (isBlank(text.charCodeAt(at + k))) { take = k; break; }
      }
    }
    lines.add(at, at + take);
    at += take;
    // The space a line was wrapped at opens no line of its own.
    while (at < end && isBlank(text.charCodeAt(at))) at++;
  }
}

function wrapCodePoints(text, start, end, columns, lines) {
  const paragraph = Array.from(text.slice(start, end));
  let at = 0;
  let index = start;
  if (paragraph.length === 0) lines.add(index, index);
  while (at < paragraph.length) {
    let take = Math.min(columns, paragraph.length - at);
    if (at + take < paragraph.length) {
      for (let k = take; k > 0; k--) {
        if (isBlank(paragraph[at + k].charCodeAt(0))) { take = k; break; }
      }
    }
    let units = 0;
    for (let k = at; k < at + take; k++) units += paragraph[k].length;
    lines.add(index, index + units);
    index += units;
    at += take;
    while (at < paragraph.length && isBlank(paragraph[at].charCodeAt(0))) { at++; index++; }
  }
}

class PalmPreview {
  constructor(canvas, font) {
    this.canvas = canvas;
    this.font = font;
    this.context = canvas.getContext('2d');
    this.lines = new ScreenLines('');
    this.page = 0;
    this.title = '';
  }

  show(title, text) {
    this.title = title;
    this.lines = wrapText(text.replace(/\r\n?/g, '\n'), PalmScreen.columns);
    this.page = 0;
    this.draw();
  }

  get pageCount() {
    return Math.max(1, Math.ceil(this.lines.length / PalmScreen.lines));
  }

  // The page that holds the character at `index` of the text.
  pageOf(index) {
    let line = 0;
    while (line + 1 < this.lines.length && this.lines.index(line + 1) <= index) line++;
    return Math.floor(line / PalmScreen.lines);
  }

  go(page) {
    this.page = Math.max(0, Math.min(this.pageCount - 1, page));
    this.draw();
  }

  pageText() {
    const first = this.page * PalmScreen.lines;
    const shown = [];
    for (let k = first; k < Math.min(first + PalmScreen.lines, this.lines.length); k++) shown.push(this.lines.text(k));
    return shown.join('\n');
  }

  draw() {
    const size = PalmScreen.size;
    const image = this.context.createImageData(size, size);
    const pixels = image.data;
    const set = (x, y, color) => {
      if (x < 0 || y < 0 || x >= size || y >= size) return;
      pixels.set(color, (y * size + x) * 4);
    };
    for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) set(x, y, PalmScreen.paper);
    const text = (string, x, y, color, maxColumns) => {
      let column = 0;
      for (const ch of string) {
        if (column >= maxColumns) break;
        const rows = this.font.rows(ch.codePointAt(0));
        for (let r = 0; r < rows.length; r++) {
          for (let b = 0; b < this.font.width; b++) {
            if (rows[r] & (1 << (this.font.width - 1 - b))) set(x + column * this.font.width + b, y + r, color);
          }
        }
        column++;
      }
    };
    // The title tab, as Palm applications draw it: ink, with the name in paper.
    const tabColumns = Math.min(Array.from(this.title).length, 30);
    const tabWidth = tabColumns * this.font.width + 6;
    for (let y = 0; y < 11; y++) for (let x = 0; x < tabWidth; x++) set(x, y, PalmScreen.ink);
    for (let x = 0; x < size; x++) set(x, 11, PalmScreen.ink);
    text(this.title, 3, 3, PalmScreen.paper, 30);
    // The page's lines.
    const first = this.page * PalmScreen.lines;
    for (let k = 0; k < PalmScreen.lines && first + k < this.lines.length; k++) {
      text(this.lines.text(first + k), PalmScreen.left, PalmScreen.top + k * PalmScreen.lineHeight, PalmScreen.ink,
           PalmScreen.columns);
    }
    // The scroll bar: a track and a thumb as long as one page of the book.
    const trackX = 153, trackTop = 14, trackHeight = 144;
    for (let y = trackTop; y < trackTop + trackHeight; y++) set(trackX + 2, y, PalmScreen.ink);
    const thumbHeight = Math.max(4, Math.floor(trackHeight / this.pageCount));
    const thumbTop = trackTop + Math.floor((trackHeight - thumbHeight) * (this.pageCount > 1 ? this.page / (this.pageCount - 1) : 0));
    for (let y = thumbTop; y < thumbTop + thumbHeight; y++) {
      for (let x = trackX; x < trackX + 5; x++) set(x, y, PalmScreen.ink);
    }
    this.context.putImageData(image, 0, 0);
  }
}

window.PalmPreview = PalmPreview;
window.PalmFont = PalmFont;
