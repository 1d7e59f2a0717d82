// The preview's line wrapping (web/preview.js), without a browser: where
// each screen line starts in the text and what it shows, for the cases the
// wrapping must get right: a cut at the last blank that fits, a tab as a
// blank, a word longer than a line, empty paragraphs, spaces at a line's
// end, and characters beyond the Basic Multilingual Plane (two code units
// each, one column).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = fs.readFileSync(path.join(here, '../../web/preview.js'), 'utf8');
const window = {};
new Function('window', `${source}\nwindow.wrapText = wrapText;`)(window);

function wrapped(text, columns) {
  const lines = window.wrapText(text, columns);
  const out = [];
  for (let k = 0; k < lines.length; k++) out.push([lines.text(k), lines.index(k)]);
  return out;
}

const cases = [
  ['aaa bbb ccc', 5, [['aaa', 0], ['bbb', 4], ['ccc', 8]]],
  ['aaaaa bbb', 5, [['aaaaa', 0], ['bbb', 6]]],
  ['ab\tcd', 3, [['ab', 0], ['cd', 3]]],
  ['a\tb', 5, [['a b', 0]]],
  ['abcdefg', 3, [['abc', 0], ['def', 3], ['g', 6]]],
  ['a\n\nb', 5, [['a', 0], ['', 2], ['b', 3]]],
  ['', 5, [['', 0]]],
  ['ab   ', 10, [['ab', 0]]],
  ['ab   cd', 3, [['ab', 0], ['cd', 5]]],
  ['\u{1F600}\u{1F600}\u{1F600} x', 2, [['\u{1F600}\u{1F600}', 0], ['\u{1F600}', 4], ['x', 7]]],
  ['é\u{1F600} ab', 3, [['é\u{1F600}', 0], ['ab', 4]]],
];

test('screen lines: text and start index of each', () => {
  for (const [text, columns, expected] of cases) {
    assert.deepEqual(wrapped(text, columns), expected, `${JSON.stringify(text)} in ${columns} columns`);
  }
});

test('a paragraph with and without characters beyond the BMP wraps at the same columns', () => {
  // The same words, once in plain letters and once with each 'x' a
  // two-unit character: the lines break after the same characters.
  const plain = 'xa bxc dxe fxg hxi jxk lxm nxo pxq';
  const wide = plain.replace(/x/g, '\u{1D54F}');
  const a = wrapped(plain, 7).map(([t]) => t);
  const b = wrapped(wide, 7).map(([t]) => t.replace(/\u{1D54F}/gu, 'x'));
  assert.deepEqual(b, a);
});
