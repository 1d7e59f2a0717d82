"""palmdoc's record codec against calibre's, where calibre is installed.

calibre is only run, as a peer: its C extension cPalmdoc is imported from
the folder of calibre's extensions (CALIBRE_EXTENSIONS_PATH, or Debian's
/usr/lib/calibre/calibre/plugins), and its compress_doc/decompress_doc
helpers are called through calibre-debug -c, which sets up calibre's own
environment. Each part is skipped, with the reason, where it is missing."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import palmdoc
import support

EXTENSIONS = os.environ.get("CALIBRE_EXTENSIONS_PATH", "/usr/lib/calibre/calibre/plugins")


def load_cpalmdoc():
    """calibre's cPalmdoc module, or the reason it cannot be loaded."""
    if not os.path.isdir(EXTENSIONS):
        return None, f"calibre is not installed (no {EXTENSIONS})"
    sys.path.insert(0, EXTENSIONS)
    try:
        import cPalmdoc
        return cPalmdoc, None
    except ImportError as error:
        return None, f"calibre's cPalmdoc does not load in this Python: {error}"
    finally:
        sys.path.remove(EXTENSIONS)


CPALMDOC, CPALMDOC_MISSING = load_cpalmdoc()
CALIBRE_DEBUG = shutil.which("calibre-debug")


def records_to_test():
    """4096-byte records of the Brown corpus (its first 100) where it is
    present, else of generated text; plus the sample and some odd ones.
    Neither an empty record (calibre's compressor raises MemoryError on
    one) nor incompressible bytes (on 4096 random bytes it overruns its own
    output buffer and the process aborts)."""
    path = support.corpus_path()
    if path:
        with open(path, "rb") as f:
            text = f.read(4096 * 100)
    else:
        text = support.text_like(4096 * 60, 21)
    records = [text[i:i + 4096] for i in range(0, len(text), 4096)]
    sample = support.sample_text()
    records += [sample[i:i + 4096] for i in range(0, len(sample), 4096)]
    records += [b"a", b" a" * 50, bytes(range(256)) * 16, b"x" * 4096]
    return records


@unittest.skipIf(CPALMDOC is None, CPALMDOC_MISSING)
class CPalmdocTest(unittest.TestCase):
    def test_each_reads_what_the_other_writes(self):
        for number, record in enumerate(records_to_test()):
            with self.subTest(record=number):
                ours = palmdoc.compress(record)
                theirs = CPALMDOC.compress(record)
                self.assertEqual(CPALMDOC.decompress(ours), record)
                self.assertEqual(palmdoc.decompress(theirs), record)
                self.assertEqual(palmdoc.decompress(palmdoc.compress(record, best=True)), record)
                self.assertEqual(CPALMDOC.decompress(palmdoc.compress(record, best=True)), record)

    def test_best_records_are_no_larger_than_calibres(self):
        for number, record in enumerate(records_to_test()):
            with self.subTest(record=number):
                self.assertLessEqual(len(palmdoc.compress(record, best=True)), len(CPALMDOC.compress(record)))


@unittest.skipIf(CALIBRE_DEBUG is None, "calibre is not installed (no calibre-debug on PATH)")
class CalibreHelpersTest(unittest.TestCase):
    """compress()/decompress() in place of calibre's compress_doc and
    decompress_doc: the same types in and out, and each reads the other."""

    SCRIPT = r"""
import json, sys
from calibre.ebooks.compression.palmdoc import compress_doc
source, target = sys.argv[-2:]
records = [bytes.fromhex(r) for r in json.load(open(source))]
out = {"compressed": [], "types": []}
for record in records:
    compressed = compress_doc(record)
    out["compressed"].append(compressed.hex())
    out["types"].append(type(compressed).__name__)
json.dump(out, open(target, "w"))
"""

    DECODE_SCRIPT = r"""
import json, sys
from calibre.ebooks.compression.palmdoc import decompress_doc
source, target = sys.argv[-2:]
records = [bytes.fromhex(r) for r in json.load(open(source))]
out = []
for record in records:
    text = decompress_doc(record)
    out.append([type(text).__name__, text.hex()])
json.dump(out, open(target, "w"))
"""

    def run_calibre(self, script, records):
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "in.json")
            target = os.path.join(scratch, "out.json")
            with open(source, "w") as f:
                json.dump([r.hex() for r in records], f)
            result = subprocess.run([CALIBRE_DEBUG, "-c", script, source, target], capture_output=True,
                                    timeout=600)
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
            with open(target) as f:
                return json.load(f)

    def test_decompress_reads_compress_doc_and_decompress_doc_reads_compress(self):
        records = records_to_test()[::10] + records_to_test()[-6:]
        out = self.run_calibre(self.SCRIPT, records)
        self.assertEqual(set(out["types"]), {"bytes"})
        for record, compressed in zip(records, out["compressed"]):
            self.assertEqual(palmdoc.decompress(bytes.fromhex(compressed)), record)
        ours = [palmdoc.compress(record) for record in records]
        decoded = self.run_calibre(self.DECODE_SCRIPT, ours)
        for record, (kind, text) in zip(records, decoded):
            self.assertEqual(kind, "bytes")
            self.assertEqual(bytes.fromhex(text), record)


if __name__ == "__main__":
    unittest.main()
