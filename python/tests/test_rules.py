"""The rules the module shares with the library and the program: settings
that do not go together (the table every entry point's tests read), flags
that take only bools, titles and keys copied without touching Python's own
objects, and errors that read as their message."""

import inspect
import os
import re
import tempfile
import unittest

import palmdoc
import support

STATUS_CLASSES = {"ARGUMENT": palmdoc.ArgumentError, "CHARSET": palmdoc.CharsetError,
                  "KEY_TEXT": palmdoc.KeyTextError}

# The options decode() and decode_file() take; the others act only when encoding.
DECODE_OPTIONS = {"charset", "palm_charset", "bookmarks", "key", "threads"}


class SettingsRulesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name
        self.text_path = os.path.join(self.dir, "in.txt")
        with open(self.text_path, "wb") as f:
            f.write(b"CHAPTER I\n\nSome text.\n")
        self.book = palmdoc.encode(b"CHAPTER I\n\nSome text.\n", "T")
        self.book_path = os.path.join(self.dir, "in.pdb")
        with open(self.book_path, "wb") as f:
            f.write(self.book)

    def tearDown(self):
        self.scratch.cleanup()

    def assert_nothing_written(self):
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.pdb", "in.txt"])

    def test_every_case_raises_its_class_with_the_librarys_reason(self):
        cases = support.settings_rule_cases()
        self.assertTrue(cases)
        ran = 0
        for case in cases:
            with self.subTest(case.name):
                cls = STATUS_CLASSES[case.status]
                keywords = case.keywords()
                if case.decoding:
                    calls = [lambda k: palmdoc.decode(self.book, **k),
                             lambda k: palmdoc.decode_file(self.book_path, os.path.join(self.dir, "out.txt"), **k)]
                else:
                    calls = [lambda k: palmdoc.encode(b"Some text.\n", "T", **k),
                             lambda k: palmdoc.encode_file(self.text_path, os.path.join(self.dir, "out.pdb"), **k)]
                unknown = set(keywords) - DECODE_OPTIONS if case.decoding else set()
                for call in calls:
                    if unknown:
                        # An option of the encoder cannot reach a decoder at all.
                        with self.assertRaises(TypeError):
                            call(keywords)
                        continue
                    with self.assertRaises(cls) as caught:
                        call(keywords)
                    error = caught.exception
                    self.assertEqual(error.status, error.args[1])
                    self.assertEqual(str(error), error.args[0])
                    self.assertNotEqual(str(error), "invalid argument")
                    ran += 1
                self.assert_nothing_written()
        self.assertGreater(ran, 0)

    def test_the_messages_name_the_rule(self):
        cases = [
            (dict(bookmarks=True, compression="password", key="secret123"), palmdoc.ArgumentError,
             "bookmarks cannot go with encryption"),
            (dict(chapters=True, compression="password", key="secret123"), palmdoc.ArgumentError,
             "chapters cannot go with encryption"),
            (dict(charset="UTF-8", palm_charset="IBM037"), palmdoc.CharsetError,
             "IBM037 cannot be a Palm character set"),
            (dict(palm_charset="CP1251"), palmdoc.ArgumentError, "palm_charset needs charset"),
        ]
        for options, cls, words in cases:
            with self.subTest(options=options):
                with self.assertRaises(cls) as caught:
                    palmdoc.encode(b"text", "T", **options)
                self.assertIn(words, str(caught.exception))

    def test_a_key_is_wiped_only_in_the_modules_copy_when_refused(self):
        key = bytearray(b"secret123")
        with self.assertRaises(palmdoc.ArgumentError):
            palmdoc.encode(b"text", "T", bookmarks=True, compression="password", key=key)
        self.assertEqual(key, bytearray(b"secret123"))


class FlagTypesTest(unittest.TestCase):
    FLAGS = ["best", "clean", "reflow", "chapters", "bookmarks", "book"]

    def test_a_flag_given_anything_but_a_bool_is_a_type_error(self):
        for flag in self.FLAGS:
            for value in ("^CHAPTER", "", b"yes", 1.0, [], object()):
                with self.subTest(flag=flag, value=value):
                    with self.assertRaises(TypeError):
                        palmdoc.encode(b"text", "T", **{flag: value})
        for value in ("yes", 0.5):
            with self.assertRaises(TypeError):
                palmdoc.decode(palmdoc.encode(b"x", "T"), bookmarks=value)
            with self.assertRaises(TypeError):
                palmdoc.compress(b"text", value)

    def test_bools_ints_and_none_are_flags(self):
        text = b"Some text\nin lines.\n"
        plain = support.without_dates(palmdoc.encode(text, "T"))
        for value in (False, 0, None):
            self.assertEqual(support.without_dates(palmdoc.encode(text, "T", best=value)), plain)
        self.assertEqual(palmdoc.compress(text, 1), palmdoc.compress(text, True))


class CountsTest(unittest.TestCase):
    """iterations, crypt_flags and threads follow the library's one rule for
    each, whatever the number; only a negative one is Python's fault."""

    def test_iterations_beyond_the_library_limit_are_refused_in_its_words(self):
        for value in (1001, 65535, 65536, 2 ** 70):
            with self.subTest(value=value):
                with self.assertRaises(palmdoc.ArgumentError) as caught:
                    palmdoc.encode(b"x", "t", compression="password", key="secret123", iterations=value)
                self.assertEqual(str(caught.exception), "iterations must be from 1 to 1000")
        pdb = palmdoc.encode(b"x", "t", compression="password", key="secret123", iterations=1000)
        self.assertEqual(palmdoc.info(pdb)["iterations"], 1000)

    def test_crypt_flags_beyond_the_four_bits_are_refused(self):
        for value in (16, 255, 256, 2 ** 40):
            with self.assertRaises(palmdoc.ArgumentError):
                palmdoc.encode(b"x", "t", compression="password", key="secret123", crypt_flags=value)

    def test_any_number_of_threads_is_kept_to_the_librarys_limit(self):
        text = support.text_like(200000, 41)
        one = support.without_dates(palmdoc.encode(text, "t"))
        for value in (0, 1, 8, 1025, 10 ** 6, 2 ** 70):
            with self.subTest(value=value):
                self.assertEqual(support.without_dates(palmdoc.encode(text, "t", threads=value)), one)
        self.assertEqual(palmdoc.decode(palmdoc.encode(text, "t"), threads=2 ** 70), text)

    def test_a_negative_count_is_a_value_error(self):
        for name in ("iterations", "crypt_flags", "threads"):
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    palmdoc.encode(b"x", "t", **{name: -1})


class SharedObjectsTest(unittest.TestCase):
    """Titles and keys are copied into the module's own memory; Python's
    shared objects (one bytes object per one-byte value, the empty bytes
    and str) are never written."""

    def assert_python_objects_intact(self):
        for c in range(128):
            self.assertEqual(bytes([c]), chr(c).encode(), c)
            self.assertEqual(bytes([c])[0], c)
        self.assertEqual(b"", "".encode())
        self.assertEqual(len(b""), 0)

    def test_every_one_character_title_and_key_and_the_empty_string(self):
        book = palmdoc.encode(b"secret text\n", "T", compression="hotsync", key="A")
        for c in range(1, 128):
            one = chr(c)
            palmdoc.encode(b"hello\n", one)
            palmdoc.encode(b"hello\n", one.encode())
            palmdoc.encode(b"hello\n", "x", compression="hotsync", key=one)
            palmdoc.encode(b"hello\n", "x", compression="hotsync", key=one.encode())
            try:
                palmdoc.decode(book, key=one)
            except palmdoc.WrongKeyError:
                pass
        palmdoc.encode(b"hello\n", "")
        palmdoc.encode(b"hello\n", b"")
        with self.assertRaises(palmdoc.KeyTextError):
            palmdoc.encode(b"hello\n", "x", compression="hotsync", key="")
        self.assert_python_objects_intact()
        # Titles given afterwards are stored as given.
        for c in (ord("T"), ord("A"), ord(" ")):
            pdb = palmdoc.encode(b"hello\n", chr(c))
            self.assertEqual(palmdoc.info(pdb)["name"], bytes([c]))

    def test_a_title_holding_nul_is_refused(self):
        for title in ("a\0b", "\0", b"a\0b"):
            with self.subTest(title=title):
                with self.assertRaises(ValueError):
                    palmdoc.encode(b"hello\n", title)

    def test_a_str_that_is_no_utf8_is_refused(self):
        with self.assertRaises(UnicodeEncodeError):
            palmdoc.encode(b"hello\n", "\ud800")
        with self.assertRaises(UnicodeEncodeError):
            palmdoc.encode(b"hello\n", "x", compression="password", key="abc\udfffdefgh")

    def test_titles_and_keys_beyond_ascii_arrive_as_utf8(self):
        title = "Caf\u00e9 \u20ac \U0001F600"
        pdb = palmdoc.encode("text\n", title, palm_charset="UTF-8")
        self.assertEqual(palmdoc.info(pdb)["name"], title.encode("utf-8")[:31])
        key = "p\u00e4ssw\u00f6rd \u20ac"
        pdb = palmdoc.encode(b"secret\n", "t", compression="password", key=key)
        self.assertEqual(palmdoc.decode(pdb, key=key.encode("utf-8")), b"secret\n")


class ErrorTextTest(unittest.TestCase):
    def test_str_of_an_error_is_its_message_and_status_an_attribute(self):
        with self.assertRaises(palmdoc.NotDocError) as caught:
            palmdoc.decode(b"just some bytes")
        error = caught.exception
        self.assertEqual(str(error), "not a Doc file")
        self.assertEqual(error.status, 6)
        self.assertEqual(error.args, ("not a Doc file", 6))

    def test_the_library_detail_is_the_message(self):
        with self.assertRaises(palmdoc.InvalidTextError) as caught:
            palmdoc.encode(b"ab\xff\xfe", "t", charset="UTF-8")
        self.assertIn("offset 2", str(caught.exception))
        with self.assertRaises(palmdoc.CharsetError) as caught:
            palmdoc.encode(b"ab", "t", charset="NO-SUCH-SET")
        self.assertIn("NO-SUCH-SET", str(caught.exception))


class StatusTableTest(unittest.TestCase):
    """The exception classes come from the C header's table of statuses:
    PALMDOC_ERR_NOT_DOC is NotDocError, and docs/python.md names each."""

    def status_rows(self):
        with open(os.path.join(support.SOURCE_DIR, "include", "palmdoc.h"), encoding="utf-8") as f:
            header = f.read()
        start = header.index("#define PALMDOC_STATUS_TABLE(X)")
        table = header[start:header.index("\n\n", start)].replace("\\\n", " ")
        rows = re.findall(r"X\((ERR_\w+), (\d+),", table)
        self.assertGreater(len(rows), 10)
        return [("".join(w.capitalize() for w in name[4:].split("_")) + "Error", int(value))
                for name, value in rows]

    def test_every_status_has_its_class_and_no_class_is_left_over(self):
        rows = self.status_rows()
        for name, _ in rows:
            with self.subTest(name):
                cls = getattr(palmdoc, name)
                self.assertTrue(issubclass(cls, palmdoc.Error))
                self.assertTrue(cls.__doc__)
        classes = {n for n in dir(palmdoc)
                   if isinstance(getattr(palmdoc, n), type) and issubclass(getattr(palmdoc, n), palmdoc.Error)}
        self.assertEqual(classes, {name for name, _ in rows} | {"Error"})

    def test_a_status_raises_the_class_of_its_number(self):
        numbers = dict(self.status_rows())
        cases = [("NotDocError", lambda: palmdoc.decode(b"no Doc file")),
                 ("KeyTextError", lambda: palmdoc.encode(b"x", "t", compression="password", key="short")),
                 ("ArgumentError", lambda: palmdoc.encode(b"x", "t", bookmarks=True, compression="password",
                                                          key="long enough"))]
        for name, call in cases:
            with self.subTest(name):
                with self.assertRaises(getattr(palmdoc, name)) as caught:
                    call()
                self.assertEqual(caught.exception.status, numbers[name])

    def test_the_errors_table_of_the_docs_names_every_class_once(self):
        with open(os.path.join(support.SOURCE_DIR, "docs", "python.md"), encoding="utf-8") as f:
            docs = f.read()
        section = docs[docs.index("## Errors"):]
        first_cells = re.findall(r"(?m)^\| ([^|]+) \|", section)
        # "`ArgumentError` (also a `ValueError`)": the built-in class aside.
        named = [n for cell in first_cells for n in re.findall(r"`(\w+Error)`", re.sub(r"\(.*?\)", "", cell))]
        self.assertEqual(sorted(named), sorted(name for name, _ in self.status_rows()))


class SignatureTest(unittest.TestCase):
    def test_every_function_has_a_signature_that_takes_its_documented_arguments(self):
        expected = {
            "compress": ["data", "best", "codec"],
            "decompress": ["data", "codec"],
            "encode": ["text", "title", "compression", "best", "clean", "reflow", "chapters", "chapter_pattern",
                       "bookmarks", "charset", "palm_charset", "key", "iterations", "crypt_flags", "threads",
                       "book"],
            "decode": ["pdb", "charset", "palm_charset", "bookmarks", "key", "threads"],
            "encode_file": ["text_path", "book_path", "title", "compression", "best", "clean", "reflow",
                            "chapters", "chapter_pattern", "bookmarks", "charset", "palm_charset", "key",
                            "iterations", "crypt_flags", "threads", "book"],
            "decode_file": ["book_path", "text_path", "charset", "palm_charset", "bookmarks", "key", "threads"],
            "info": ["pdb"],
        }
        for name, parameters in expected.items():
            with self.subTest(name):
                signature = inspect.signature(getattr(palmdoc, name))
                self.assertEqual(list(signature.parameters), parameters)
                # Every default in the signature is one the function accepts.
                defaults = {p.name: p.default for p in signature.parameters.values()
                            if p.default is not inspect.Parameter.empty}
                if name == "encode":
                    self.assertIsInstance(palmdoc.encode(b"x", "t", **defaults), bytes)
                if name == "decode":
                    self.assertEqual(palmdoc.decode(palmdoc.encode(b"x", "t"), **defaults), b"x")

    def test_the_stub_names_every_function_and_error_class(self):
        stub = os.path.join(support.SOURCE_DIR, "python", "palmdoc.pyi")
        with open(stub, encoding="utf-8") as f:
            text = f.read()
        public = [n for n in dir(palmdoc) if not n.startswith("_")]
        for name in public:
            with self.subTest(name):
                self.assertRegex(text, rf"(?m)^(def|class) {name}\b|^{name}\s*:", name)


class DecodeToStrTest(unittest.TestCase):
    def test_a_str_is_built_from_the_librarys_utf8(self):
        # The yen sign is 0x5C in iconv's Shift_JIS and EUC-JP tables, which
        # Python's codecs read as a backslash.
        text = "Price: \u00a5100 \\ back\n"
        pdb = palmdoc.encode(text, "t")
        for charset in ("SHIFT_JIS", "EUC-JP", "CP932", "UTF-8", "UTF-16LE"):
            with self.subTest(charset):
                self.assertEqual(palmdoc.decode(pdb, charset=charset), text)

    def test_a_japanese_palm_set_decodes_to_the_same_str_whatever_the_charset(self):
        text = "\u65e5\u672c\u8a9e\u306e\u672c\n"
        try:
            pdb = palmdoc.encode(text, "t", palm_charset="CP932")
        except palmdoc.CharsetError:
            self.skipTest("iconv lacks CP932")
        for charset in ("SHIFT_JIS", "CP932", "UTF-8"):
            with self.subTest(charset):
                self.assertEqual(palmdoc.decode(pdb, palm_charset="CP932", charset=charset), text)


if __name__ == "__main__":
    unittest.main()
