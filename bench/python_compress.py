#!/usr/bin/env python3
"""Times palmdoc.compress against calibre's cPalmdoc.compress on the same
4096-byte records of a text, in one run, and prints each one's speed and
the ratio.

  PYTHONPATH=build/python/module python3 bench/python_compress.py \
      [--records N] [--runs R] [text-file]

The text defaults to ../shared/corpus/brown.txt beside the checkout. calibre
is only run: its C extension is imported from CALIBRE_EXTENSIONS_PATH
(default /usr/lib/calibre/calibre/plugins, Debian's calibre package), which
needs the Python calibre was built for. calibre's compressor is slow, so by
default both take the first 200 records (800 KiB); --records 0 takes all.
Each compressor runs R times over the records (default 3) and its median
time counts. Every record either one writes is checked to decode, by the
other, back to its text."""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def import_palmdoc():
    try:
        import palmdoc
    except ImportError:
        sys.path.insert(0, os.path.join(HERE, "..", "build", "python", "module"))
        import palmdoc
    return palmdoc


def import_cpalmdoc():
    extensions = os.environ.get("CALIBRE_EXTENSIONS_PATH", "/usr/lib/calibre/calibre/plugins")
    sys.path.insert(0, extensions)
    try:
        import cPalmdoc
    except ImportError as error:
        sys.exit(f"python_compress: calibre's cPalmdoc does not load from {extensions}: {error}")
    finally:
        sys.path.remove(extensions)
    return cPalmdoc


def median_time(compress, records, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for record in records:
            compress(record)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("text", nargs="?", default=os.path.join(HERE, "..", "..", "shared", "corpus", "brown.txt"))
    parser.add_argument("--records", type=int, default=200, help="records to compress (0: all)")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    palmdoc = import_palmdoc()
    cpalmdoc = import_cpalmdoc()
    with open(args.text, "rb") as f:
        text = f.read()
    records = [text[i:i + 4096] for i in range(0, len(text), 4096)]
    if args.records:
        records = records[:args.records]
    size = sum(len(r) for r in records)

    for record in records:
        if cpalmdoc.decompress(palmdoc.compress(record)) != record or \
           palmdoc.decompress(cpalmdoc.compress(record)) != record:
            sys.exit("python_compress: a record does not survive the other's decoder")

    ours = median_time(palmdoc.compress, records, args.runs)
    theirs = median_time(cpalmdoc.compress, records, args.runs)
    ours_size = sum(len(palmdoc.compress(r)) for r in records)
    theirs_size = sum(len(cpalmdoc.compress(r)) for r in records)
    print(f"text: {os.path.normpath(args.text)}, {len(records)} records of 4096 bytes ({size} bytes), "
          f"median of {args.runs} runs, Python {sys.version.split()[0]}")
    print(f"palmdoc.compress:  {ours * 1000:9.2f} ms  {size / ours / 1e6:8.2f} MB/s  {ours_size} bytes out")
    print(f"cPalmdoc.compress: {theirs * 1000:9.2f} ms  {size / theirs / 1e6:8.2f} MB/s  {theirs_size} bytes out")
    print(f"palmdoc is {theirs / ours:.0f} times faster (target: at least 300)")


if __name__ == "__main__":
    main()
