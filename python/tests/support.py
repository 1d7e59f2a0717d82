"""Helpers the Python tests share: the palmdoc program and the sample texts
the build names through the environment, generated texts, and a reader of
the record list of a Doc file (the database header is 78 bytes; its last
two give the record count, and an 8-byte entry per record follows, whose
first four bytes are the record's offset)."""

import os
import random
import struct
import subprocess
import tempfile

SOURCE_DIR = os.environ.get("PALMDOC_SOURCE_DIR",
                            os.path.join(os.path.dirname(__file__), "..", ".."))
PROGRAM = os.environ.get("PALMDOC")


def sample_text():
    with open(os.path.join(SOURCE_DIR, "samples", "sample.txt"), "rb") as f:
        return f.read()


def corpus_path():
    """The 6 MB Brown corpus beside the checkout, or None."""
    for base in (os.path.join(SOURCE_DIR, "..", "shared", "corpus"),
                 os.path.join(SOURCE_DIR, "..", "..", "shared", "corpus")):
        path = os.path.join(base, "brown.txt")
        if os.path.exists(path):
            return os.path.normpath(path)
    return None


def text_like(length, seed):
    """English-like words, spaces and line ends; the same for the same seed."""
    words = [b"the", b"harbour", b"of", b"a", b"storm", b"ledger", b"and",
             b"Ansel", b"wrote", b"to", b"Pruett", b"in", b"winter", b"ships"]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < length:
        out += rng.choice(words)
        out += b"\n" if rng.random() < 0.08 else b" "
    return bytes(out[:length])


def random_bytes(length, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(length))


def records(pdb):
    """The records of a Doc file, record 0 first, as bytes."""
    (count,) = struct.unpack_from(">H", pdb, 76)
    offsets = [struct.unpack_from(">I", pdb, 78 + 8 * i)[0] for i in range(count)]
    ends = offsets[1:] + [len(pdb)]
    return [pdb[start:end] for start, end in zip(offsets, ends)]


def without_dates(pdb):
    """A Doc file with its three header dates zeroed, to compare two writes."""
    return pdb[:36] + bytes(12) + pdb[48:]


def run_program(*args):
    """Runs the palmdoc program; its standard output, or an AssertionError."""
    result = subprocess.run([PROGRAM, *args], capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"palmdoc {' '.join(args)} failed ({result.returncode}): "
                             f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def program_book(text, *options, title="Sample"):
    """The Doc file the palmdoc program writes for `text`."""
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "in.txt")
        target = os.path.join(scratch, "out.pdb")
        with open(source, "wb") as f:
            f.write(text)
        run_program(*options, title, source, target)
        with open(target, "rb") as f:
            return f.read()


class RuleCase:
    """A line of tests/support/settings_rules.txt: settings the library refuses."""

    def __init__(self, line):
        fields = line.split(" | ")
        if len(fields) != 6 or fields[1] not in ("encode", "decode"):
            raise ValueError(f"not a case: {line!r}")
        self.name, direction, options, self.status, program, self.message = fields
        self.decoding = direction == "decode"
        self.options = {}
        for pair in options.split():
            name, value = pair.split("=", 1)
            self.options[name] = value
        self.program = [] if program == "-" else program.split()

    def keywords(self):
        """The options as Python keyword arguments: flags True, numbers int."""
        out = {}
        for name, value in self.options.items():
            if name in ("chapters", "bookmarks", "reflow", "book"):
                out[name] = value == "1"
            elif name in ("iterations", "crypt_flags", "threads"):
                out[name] = int(value)
            else:
                out[name] = value
        return out


def settings_rule_cases():
    """Every case of the table the tests of each entry point read."""
    path = os.path.join(SOURCE_DIR, "tests", "support", "settings_rules.txt")
    with open(path, encoding="utf-8") as f:
        return [RuleCase(line.rstrip("\n")) for line in f if line.strip() and not line.startswith("#")]
