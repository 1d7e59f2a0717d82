"""The palmdoc module: record codecs, whole books both ways, info() and the
errors, checked against each other and against the palmdoc program."""

import struct
import unittest

import palmdoc
import support

# Inputs for the one-record codecs: the edges of the format (nothing, one
# byte, bytes that need a literal-run escape, long repeats, a space before
# a letter) and ordinary text.
RECORD_INPUTS = [
    ("empty", b""),
    ("one byte", b"a"),
    ("high and low bytes", bytes([0, 1, 8, 9, 0x7F, 0x80, 0xC0, 0xFF]) * 20),
    ("one byte repeated", b"x" * 4096),
    ("space then letter", b" a b c d e f g h" * 64),
    ("random bytes", support.random_bytes(4096, 1)),
    ("english-like words", support.text_like(4096, 2)),
]


class RecordCodecTest(unittest.TestCase):
    def test_compress_then_decompress_gives_the_input_back(self):
        for codec in ("doc", "zlib"):
            for best in (False, True):
                for name, data in RECORD_INPUTS:
                    with self.subTest(codec=codec, best=best, input=name):
                        record = palmdoc.compress(data, best, codec=codec)
                        self.assertIsInstance(record, bytes)
                        self.assertEqual(palmdoc.decompress(record, codec=codec), data)

    def test_compress_shrinks_text(self):
        text = support.text_like(4096, 3)
        default = palmdoc.compress(text)
        best = palmdoc.compress(text, best=True)
        self.assertLess(len(default), len(text) * 3 // 4)
        self.assertLessEqual(len(best), len(default))

    def test_takes_any_bytes_like_object(self):
        text = support.text_like(3000, 4)
        expected = palmdoc.compress(text)
        for kind in (bytearray, memoryview):
            with self.subTest(kind=kind.__name__):
                self.assertEqual(palmdoc.compress(kind(text)), expected)
                self.assertEqual(palmdoc.decompress(kind(expected)), text)

    def test_refuses_str_and_unknown_codecs(self):
        with self.assertRaises(TypeError):
            palmdoc.compress("text")
        with self.assertRaises(TypeError):
            palmdoc.decompress("text")
        with self.assertRaises(ValueError):
            palmdoc.compress(b"text", codec="lzma")

    def test_records_equal_those_the_program_writes(self):
        # Default Doc records hold 4096 bytes of text, zlib records 8192; the
        # sample text is already clean, so the program stores it unchanged.
        text = support.sample_text() + support.text_like(20000, 5)
        cases = [([], "doc", False, 4096), (["--best"], "doc", True, 4096),
                 (["-z"], "zlib", False, 8192), (["-z", "--best"], "zlib", True, 8192)]
        for options, codec, best, size in cases:
            with self.subTest(options=options):
                stored = support.records(support.program_book(text, *options))[1:]
                chunks = [text[i:i + size] for i in range(0, len(text), size)]
                self.assertEqual(len(stored), len(chunks))
                for number, (record, chunk) in enumerate(zip(stored, chunks), 1):
                    self.assertEqual(palmdoc.compress(chunk, best, codec=codec), record,
                                     f"record {number}")

    def test_damaged_records_raise_with_what_came_before(self):
        # 0x80 0x20: a back-reference four bytes behind the start of the
        # record; 0x05: a literal run of five bytes with two left.
        cases = [(b"ab\x80\x20", b"ab"), (b"xyz\x05ab", b"xyz")]
        for record, before in cases:
            with self.subTest(record=record):
                with self.assertRaises(palmdoc.DamagedRecordError) as caught:
                    palmdoc.decompress(record)
                error = caught.exception
                self.assertIsInstance(error, palmdoc.Error)
                self.assertEqual(error.status, 4)
                self.assertTrue(str(error))
                self.assertEqual(error.partial, before)

    def test_a_damaged_zlib_record_raises(self):
        record = bytearray(palmdoc.compress(support.text_like(5000, 6), codec="zlib"))
        record[len(record) // 2] ^= 0xFF
        with self.assertRaises(palmdoc.DamagedRecordError):
            palmdoc.decompress(bytes(record), codec="zlib")

    def test_arbitrary_bytes_decode_or_raise_the_damage_error(self):
        for seed in range(200):
            data = support.random_bytes(1 + seed * 7 % 300, seed)
            try:
                palmdoc.decompress(data)
            except palmdoc.DamagedRecordError:
                pass


SAMPLE_UNICODE = "Caf\u00e9 \u201cquoted\u201d \u2014 na\u00efve r\u00e9sum\u00e9\nsecond line\n" * 40


class BookTest(unittest.TestCase):
    def test_every_compression_decodes_back_to_the_text(self):
        text = support.sample_text() + support.text_like(30000, 7)
        cases = [{"compression": "doc"}, {"compression": "stored"}, {"compression": "zlib"},
                 {"compression": "doc", "best": True},
                 {"compression": "password", "key": "correct horse"},
                 {"compression": "hotsync", "key": b"Ansel Pruett"}]
        for options in cases:
            with self.subTest(**{k: v for k, v in options.items()}):
                pdb = palmdoc.encode(text, "Round trip", **options)
                self.assertIsInstance(pdb, bytes)
                key = options.get("key")
                self.assertEqual(palmdoc.decode(pdb, key=key), text)

    def test_a_str_text_is_stored_in_the_palm_charset_and_read_back_as_str(self):
        pdb = palmdoc.encode(SAMPLE_UNICODE, "Caf\u00e9")
        # Stored in CP1252 by default: one byte a character.
        self.assertEqual(palmdoc.decode(pdb), SAMPLE_UNICODE.encode("cp1252"))
        self.assertEqual(palmdoc.decode(pdb, charset="UTF-8"), SAMPLE_UNICODE)
        self.assertEqual(palmdoc.info(pdb)["name"], "Caf\u00e9".encode("cp1252"))
        # The same str into another Palm character set.
        pdb = palmdoc.encode(SAMPLE_UNICODE, "t", palm_charset="UTF-8")
        self.assertEqual(palmdoc.decode(pdb), SAMPLE_UNICODE.encode("utf-8"))

    def test_auto_palm_charset_is_chosen_from_the_letters(self):
        russian = "\u041b\u043e\u0434\u043a\u0438 \u0432\u0435\u0440\u043d\u0443\u043b\u0438\u0441\u044c.\n" * 20
        pdb = palmdoc.encode(russian, "t", palm_charset="auto")
        self.assertEqual(palmdoc.decode(pdb), russian.encode("cp1251"))
        self.assertEqual(palmdoc.decode(pdb, charset="UTF-8", palm_charset="auto"), russian)
        # Latin text stays in CP1252.
        pdb = palmdoc.encode(SAMPLE_UNICODE, "t", palm_charset="auto")
        self.assertEqual(palmdoc.decode(pdb), SAMPLE_UNICODE.encode("cp1252"))

    def test_a_bytes_text_with_a_charset_is_converted(self):
        raw = SAMPLE_UNICODE.encode("utf-16-le")
        pdb = palmdoc.encode(raw, "t", charset="UTF-16LE")
        self.assertEqual(palmdoc.decode(pdb), SAMPLE_UNICODE.encode("cp1252"))
        self.assertEqual(palmdoc.decode(pdb, charset="UTF-16LE"), SAMPLE_UNICODE)

    def test_a_guessed_charset_refuses_a_file_that_is_no_text(self):
        png = b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01"
        with self.assertRaises(palmdoc.InvalidTextError):
            palmdoc.encode(png, "t", charset="auto")
        text = SAMPLE_UNICODE.encode("utf-8")
        self.assertEqual(palmdoc.decode(palmdoc.encode(text, "t", charset="auto")), SAMPLE_UNICODE.encode("cp1252"))

    def test_a_str_text_refuses_a_charset(self):
        with self.assertRaises(ValueError):
            palmdoc.encode("text", "t", charset="ISO-8859-1")

    def test_decode_refuses_a_charset_python_cannot_read(self):
        pdb = palmdoc.encode(b"text", "t")
        with self.assertRaises(LookupError):
            palmdoc.decode(pdb, charset="NO-SUCH-SET-1")

    def test_encode_writes_the_programs_book(self):
        text = support.sample_text() + b"<* Mark *>more text\n"
        cases = [([], {}), (["-z"], {"compression": "zlib"}), (["-c"], {"compression": "stored"}),
                 (["--best"], {"best": True}), (["--bookmarks"], {"bookmarks": True}),
                 (["--reflow", "--chapters"], {"reflow": True, "chapters": True})]
        for arguments, options in cases:
            with self.subTest(arguments=arguments):
                program = support.program_book(text, *arguments, title="Same Book")
                module = palmdoc.encode(text, "Same Book", **options)
                self.assertEqual(support.without_dates(module), support.without_dates(program))

    def test_threads_change_no_byte(self):
        text = support.text_like(300000, 8)
        for compression in ("doc", "zlib"):
            with self.subTest(compression=compression):
                one = palmdoc.encode(text, "t", compression=compression)
                more = palmdoc.encode(text, "t", compression=compression, threads=2)
                self.assertEqual(support.without_dates(one), support.without_dates(more))

    def test_cleanup_is_on_by_default_and_can_be_turned_off(self):
        text = b"one\r\ntwo\x01\n"
        self.assertEqual(palmdoc.decode(palmdoc.encode(text, "t")), b"one\ntwo\n")
        self.assertEqual(palmdoc.decode(palmdoc.encode(text, "t", clean=False)), text)

    def test_bookmark_tags_become_bookmarks_and_come_back(self):
        text = b"<* Contents *>Contents\nChapter 1. The harbour\nChapter 2. The storm<* Storm *>\n<Chapter>\n"
        pdb = palmdoc.encode(text, "Marks", bookmarks=True)
        self.assertEqual(palmdoc.decode(pdb),
                         b"Contents\nChapter 1. The harbour\nChapter 2. The storm\n")
        marks = [(m["name"], m["offset"]) for m in palmdoc.info(pdb)["bookmarks"]]
        self.assertEqual(marks, [(b"Contents", 0), (b"Chapter", 9), (b"Chapter", 32), (b"Storm", 52)])
        tagged = palmdoc.decode(pdb, bookmarks=True)
        self.assertIn(b"<* Storm *>", tagged)
        self.assertIn(b"<* Contents *>", tagged)

    def test_a_key_the_caller_gave_as_bytearray_stays_the_callers(self):
        # The module copies the key into memory of its own, which the
        # library wipes; the caller's object is not touched.
        key = bytearray(b"a long password")
        pdb = palmdoc.encode(b"secret text", "t", compression="password", key=key)
        self.assertEqual(key, bytearray(b"a long password"))
        self.assertEqual(palmdoc.decode(pdb, key=key), b"secret text")
        self.assertEqual(key, bytearray(b"a long password"))


class InfoTest(unittest.TestCase):
    def test_reports_header_and_record_zero(self):
        text = support.text_like(10000, 9)
        info = palmdoc.info(palmdoc.encode(text, "The Ledger"))
        self.assertEqual(info["name"], b"The Ledger")
        self.assertEqual((info["type"], info["creator"]), ("TEXt", "REAd"))
        self.assertEqual((info["compression"], info["compression_name"]), (2, "doc"))
        self.assertEqual(info["text_length"], 10000)
        self.assertEqual((info["record_count"], info["record_size"]), (3, 4096))
        self.assertEqual((info["text_records"], info["missing_records"]), (3, 0))
        self.assertEqual(info["record_list_count"], 4)
        self.assertFalse(info["encrypted"])
        self.assertEqual(info["bookmarks"], [])
        self.assertGreater(info["creation_date"], 0)

    def test_reports_each_kind_of_book(self):
        text = support.text_like(20000, 10)
        cases = [("stored", {}, "TEXt", 1, 5), ("zlib", {}, "zDoc", 0x0100, 3),
                 ("password", {"key": "a long password", "iterations": 7}, "zDoc", 0x0300, 3),
                 ("hotsync", {"key": "Ansel"}, "zDoc", 0x0500, 3)]
        for compression, options, kind, number, records in cases:
            with self.subTest(compression=compression):
                info = palmdoc.info(palmdoc.encode(text, "t", compression=compression, **options))
                self.assertEqual(info["type"], kind)
                self.assertEqual((info["compression"], info["compression_name"]), (number, compression))
                self.assertEqual(info["text_records"], records)
                self.assertEqual(info["encrypted"], compression in ("password", "hotsync"))
                if compression == "password":
                    self.assertEqual(info["iterations"], 7)
                if compression == "hotsync":
                    self.assertEqual(info["iterations"], 3)

    def test_a_long_title_is_cut_as_the_format_stores_it(self):
        info = palmdoc.info(palmdoc.encode(b"x", "A" * 40))
        self.assertEqual(info["name"], b"A" * 28 + b"...")


class ErrorTest(unittest.TestCase):
    def test_each_failure_raises_its_class_with_the_librarys_message(self):
        book = palmdoc.encode(b"some text " * 100, "t", compression="password", key="a long password")
        cases = [
            ("not a Doc file", palmdoc.NotDocError, lambda: palmdoc.decode(b"just some bytes")),
            ("info of no Doc file", palmdoc.NotDocError, lambda: palmdoc.info(b"")),
            ("encrypted, no key", palmdoc.EncryptedError, lambda: palmdoc.decode(book)),
            ("wrong key", palmdoc.WrongKeyError, lambda: palmdoc.decode(book, key="another password")),
            ("short password", palmdoc.KeyTextError,
             lambda: palmdoc.encode(b"x", "t", compression="password", key="short")),
            ("unknown charset", palmdoc.CharsetError,
             lambda: palmdoc.encode(b"x", "t", charset="NO-SUCH-SET-1")),
            ("invalid text", palmdoc.InvalidTextError,
             lambda: palmdoc.encode(b"\xff\xfe broken", "t", charset="UTF-8")),
            ("bad chapter pattern", palmdoc.ChapterPatternError,
             lambda: palmdoc.encode(b"x", "t", chapters=True, chapter_pattern="(")),
            # A pattern no matcher bounds is refused, not run for minutes.
            ("back-reference", palmdoc.ChapterPatternError,
             lambda: palmdoc.encode(b"a" * 5000 + b"\n", "t", chapters=True, chapter_pattern=r"^(.*)(.*)\2\1$")),
        ]
        for name, cls, call in cases:
            with self.subTest(name):
                with self.assertRaises(cls) as caught:
                    call()
                error = caught.exception
                self.assertIsInstance(error, palmdoc.Error)
                self.assertEqual(error.args[0], str(error.args[0]))
                self.assertTrue(error.args[0])
                self.assertEqual(error.args[1], error.status)

    def test_every_class_is_a_palmdoc_error_and_messages_differ(self):
        names = ["ArgumentError", "NoMemoryError", "OutputTooSmallError", "DamagedRecordError",
                 "DamagedBookError", "NotDocError", "ReadError", "WriteError",
                 "UnknownCompressionError", "EncryptedError", "WrongKeyError", "KeyTextError",
                 "TooLargeError", "CharsetError", "InvalidTextError", "CharsetNotGuessedError",
                 "ChapterPatternError", "InternalError"]
        for name in names:
            self.assertTrue(issubclass(getattr(palmdoc, name), palmdoc.Error), name)
        self.assertTrue(issubclass(palmdoc.ArgumentError, ValueError))
        self.assertTrue(issubclass(palmdoc.NoMemoryError, MemoryError))
        self.assertTrue(issubclass(palmdoc.Error, Exception))

    def test_python_side_faults_are_python_errors(self):
        cases = [(ValueError, lambda: palmdoc.encode(b"x", "t", compression="lzma")),
                 (ValueError, lambda: palmdoc.encode(b"x", "t", iterations=1001)),
                 (TypeError, lambda: palmdoc.encode(b"x", "t", iterations="10")),
                 (TypeError, lambda: palmdoc.encode(12, "t")),
                 (TypeError, lambda: palmdoc.encode(b"x", "t", unknown_option=1)),
                 (TypeError, lambda: palmdoc.decode(b"x", key=12))]
        for cls, call in cases:
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(cls):
                    call()

    def test_a_damaged_book_raises_with_the_text_decoded(self):
        text = support.text_like(12000, 11)
        pdb = bytearray(palmdoc.encode(text, "t"))
        # The last byte of the second text record becomes a literal run of
        # eight bytes that the record does not hold.
        (third_record,) = struct.unpack_from(">I", pdb, 78 + 8 * 3)
        pdb[third_record - 1] = 0x08
        with self.assertRaises(palmdoc.DamagedBookError) as caught:
            palmdoc.decode(bytes(pdb))
        partial = caught.exception.partial
        self.assertIsInstance(partial, bytes)
        self.assertEqual(partial[:4096], text[:4096])
        self.assertLess(len(partial), len(text))

if __name__ == "__main__":
    unittest.main()
