#!/usr/bin/env python3
"""Writes the web page's Palm-screen font: the 4x6 "fixed" bitmap font of
the X Window System (public domain, Debian's xfonts-base), read from its PCF
file and written as JSON: {"width", "height", "glyphs": "CODE:ROWS,..."},
where CODE is a Unicode code point in hex and ROWS the glyph's cell rows,
one hex digit each (the leftmost pixel is the digit's highest bit).

    tools/web-font.py OUT.json [FONT.pcf.gz]

PCF is the X server's compiled font format: a table of contents, then
tables of metrics, bitmaps and the code points each glyph stands for, each
table with its own byte and bit order.
"""
import gzip
import json
import struct
import sys

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_COMPRESSED_METRICS = 0x100
DEFAULT_FONT = "/usr/share/fonts/X11/misc/4x6.pcf.gz"


class Table:
    def __init__(self, data, offset):
        self.data = data
        self.format = struct.unpack_from("<i", data, offset)[0]
        self.at = offset + 4
        self.big = bool(self.format & 4)

    def read(self, fmt):
        value = struct.unpack_from((">" if self.big else "<") + fmt, self.data, self.at)
        self.at += struct.calcsize(fmt)
        return value[0] if len(value) == 1 else value


def read_pcf(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:4] != b"\x01fcp":
        sys.exit(f"web-font: {path} is not a PCF font")
    count = struct.unpack_from("<i", data, 4)[0]
    tables = {}
    for k in range(count):
        kind, _format, _size, offset = struct.unpack_from("<iiii", data, 8 + 16 * k)
        tables[kind] = offset

    t = Table(data, tables[PCF_METRICS])
    metrics = []
    if t.format & PCF_COMPRESSED_METRICS:
        for _ in range(t.read("h")):
            left, right, width, ascent, descent = (b - 0x80 for b in data[t.at:t.at + 5])
            t.at += 5
            metrics.append((left, right, width, ascent, descent))
    else:
        for _ in range(t.read("i")):
            left, right, width, ascent, descent, _attributes = t.read("hhhhhH")
            metrics.append((left, right, width, ascent, descent))

    t = Table(data, tables[PCF_BITMAPS])
    glyphs = t.read("i")
    offsets = [t.read("i") for _ in range(glyphs)]
    sizes = [t.read("i") for _ in range(4)]
    pad = 1 << (t.format & 3)
    msb_bit_first = bool(t.format & 8)
    bitmaps = data[t.at:t.at + sizes[t.format & 3]]

    t = Table(data, tables[PCF_BDF_ENCODINGS])
    min2, max2, min1, max1, _default = (t.read("h") for _ in range(5))
    codes = {}
    for byte1 in range(min1, max1 + 1):
        for byte2 in range(min2, max2 + 1):
            index = t.read("H")
            if index != 0xFFFF:
                codes[byte1 * 256 + byte2] = index
    return metrics, offsets, bitmaps, pad, msb_bit_first, codes


def main():
    out = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) > 2 else DEFAULT_FONT
    try:
        metrics, offsets, bitmaps, pad, msb_bit_first, codes = read_pcf(path)
    except FileNotFoundError:
        sys.exit(f"web-font: {path} not found; apt-get install xfonts-base")
    width = max(m[2] for m in metrics)
    ascent = max(m[3] for m in metrics)
    height = ascent + max(m[4] for m in metrics)
    if width > 4:
        sys.exit("web-font: cells wider than 4 pixels do not fit one hex digit a row")
    entries = []
    for code, index in sorted(codes.items()):
        left, right, _advance, g_ascent, g_descent = metrics[index]
        row_bytes = ((right - left + 7) // 8 + pad - 1) // pad * pad
        rows = [0] * height
        for y in range(g_ascent + g_descent):
            cell_y = ascent - g_ascent + y
            for x in range(right - left):
                byte = bitmaps[offsets[index] + y * row_bytes + x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if msb_bit_first else (byte >> (x % 8)) & 1
                cell_x = left + x
                if bit and 0 <= cell_y < height and 0 <= cell_x < width:
                    rows[cell_y] |= 1 << (width - 1 - cell_x)
        entries.append("%x:%s" % (code, "".join("%x" % r for r in rows)))
    font = {
        "name": "X11 misc-fixed 4x6 (public domain, from Debian's xfonts-base)",
        "width": width,
        "height": height,
        "glyphs": ",".join(entries),
    }
    with open(out, "w") as f:
        json.dump(font, f, separators=(",", ":"))


main()
