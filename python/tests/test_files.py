"""encode_file() and decode_file(): from file to file, with paths as str,
bytes or os.PathLike, the title from the text's Project Gutenberg header or
its file name, outputs written whole or not at all, pipes read once, and
the same books and texts as the program writes."""

import os
import pathlib
import stat
import tempfile
import threading
import unittest

import palmdoc
import support

GUTENBERG_HEAD = (b"\xef\xbb\xbfThe Project Gutenberg eBook of The Harbour Ledger\n\n"
                  b"Title: The Harbour Ledger\n        and Other Accounts\n\nAuthor: Ansel Pruett\n\n"
                  b"*** START OF THE PROJECT GUTENBERG EBOOK ***\n\nCHAPTER I\n\nThe storm came in.\n")


class FilesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, data):
        path = self.dir / name
        path.write_bytes(data)
        return path

    def test_paths_may_be_str_bytes_or_pathlike(self):
        text = support.text_like(20000, 31)
        source = self.write("notes.txt", text)
        for kind in (str, os.fsencode, pathlib.Path):
            with self.subTest(kind=kind.__name__):
                book = self.dir / "notes.pdb"
                self.assertIsNone(palmdoc.encode_file(kind(source), kind(book)))
                self.assertEqual(palmdoc.decode(book.read_bytes()), text)
                back = self.dir / "back.txt"
                self.assertIsNone(palmdoc.decode_file(kind(book), kind(back)))
                self.assertEqual(back.read_bytes(), text)
        with self.assertRaises(TypeError):
            palmdoc.encode_file(12, str(self.dir / "x.pdb"))
        with self.assertRaises(ValueError):
            palmdoc.encode_file(str(source) + "\0", str(self.dir / "x.pdb"))

    def test_the_title_comes_from_the_gutenberg_header_else_the_file_name(self):
        cases = [("ledger.txt", GUTENBERG_HEAD, {}, b"The Harbour Ledger and Other..."),
                 ("ledger.txt", GUTENBERG_HEAD, {"title": "Given"}, b"Given"),
                 ("plain notes.txt", b"No header here.\n", {}, b"plain notes"),
                 (".hidden", b"text\n", {}, b".hidden"),
                 ("archive.tar.txt", b"text\n", {}, b"archive.tar")]
        for name, data, options, title in cases:
            with self.subTest(name=name, options=options):
                source = self.write(name, data)
                book = self.dir / "out.pdb"
                palmdoc.encode_file(source, book, **options)
                self.assertEqual(palmdoc.info(book.read_bytes())["name"], title)

    def test_a_title_in_the_texts_own_character_set(self):
        head = "Title: Caf\u00e9 au lait\n\nText.\n".encode("latin-1")
        source = self.write("cafe.txt", head)
        book = self.dir / "cafe.pdb"
        palmdoc.encode_file(source, book, charset="ISO-8859-1")
        self.assertEqual(palmdoc.info(book.read_bytes())["name"], "Caf\u00e9 au lait".encode("cp1252"))

    def test_the_book_equals_the_programs(self):
        source = self.write("ledger.txt", GUTENBERG_HEAD + support.text_like(30000, 32))
        for arguments, options in (([], {}), (["-z"], {"compression": "zlib"}),
                                   (["--book"], {"book": True})):
            with self.subTest(arguments=arguments):
                book = self.dir / "module.pdb"
                palmdoc.encode_file(source, book, title="Same", **options)
                program = self.dir / "program.pdb"
                support.run_program(*arguments, "Same", str(source), str(program))
                self.assertEqual(support.without_dates(book.read_bytes()),
                                 support.without_dates(program.read_bytes()))

    def test_book_means_what_the_programs_book_means(self):
        text = ("CHAPTER I\n\nThe storm came in over the harbour, and the ledger\nwas wet.\n\n"
                "CHAPTER II\n\nAnsel wrote to Pruett in the winter.\n").encode("utf-8")
        with_book = palmdoc.encode(text, "t", book=True)
        spelled_out = palmdoc.encode(text, "t", charset="auto", reflow=True, chapters=True)
        self.assertEqual(support.without_dates(with_book), support.without_dates(spelled_out))
        self.assertIn(b"CHAPTER I", [m["name"] for m in palmdoc.info(with_book)["bookmarks"]])
        program = support.program_book(text, "--book", title="t")
        self.assertEqual(support.without_dates(with_book), support.without_dates(program))
        with self.assertRaises(ValueError):
            palmdoc.encode(text, "t", book=True, reflow=False)

    def test_decode_file_writes_beside_the_book_without_a_text_path(self):
        text = b"Some text.\n"
        for name, expected in (("story.pdb", "story.txt"), ("STORY.PRC", "STORY.txt"), ("notes", "notes.txt")):
            with self.subTest(name=name):
                book = self.write(name, palmdoc.encode(text, "t"))
                palmdoc.decode_file(book)
                self.assertEqual((self.dir / expected).read_bytes(), text)

    def test_decode_file_writes_the_named_character_set(self):
        text = "Price: \u00a5100\n"
        book = self.write("yen.pdb", palmdoc.encode(text, "t"))
        out = self.dir / "yen.txt"
        palmdoc.decode_file(book, out, charset="UTF-16LE")
        self.assertEqual(out.read_bytes(), text.encode("utf-16-le"))

    def test_a_failed_call_leaves_the_old_output_and_no_temporary_file(self):
        old = b"the old file\n"
        target = self.write("target.pdb", old)
        source = self.write("in.txt", b"ab\xff\xfe cd\n")
        with self.assertRaises(palmdoc.InvalidTextError):
            palmdoc.encode_file(source, target, charset="UTF-8")
        self.assertEqual(target.read_bytes(), old)
        damaged = self.write("bad.pdb", b"not a book at all" * 10)
        text_target = self.write("target.txt", old)
        with self.assertRaises(palmdoc.NotDocError):
            palmdoc.decode_file(damaged, text_target)
        self.assertEqual(text_target.read_bytes(), old)
        with self.assertRaises(palmdoc.ReadError):
            palmdoc.encode_file(self.dir / "missing.txt", self.dir / "never.pdb")
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         ["bad.pdb", "in.txt", "target.pdb", "target.txt"])

    def test_an_output_in_a_folder_that_does_not_exist_is_a_write_error(self):
        source = self.write("in.txt", b"text\n")
        with self.assertRaises(palmdoc.WriteError) as caught:
            palmdoc.encode_file(source, self.dir / "nodir" / "out.pdb")
        self.assertIn("nodir", str(caught.exception))

    def test_a_fifo_is_read_once_and_converted_whole(self):
        text = support.text_like(300000, 33)
        fifo = self.dir / "pipe"
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as f:
                f.write(b"Title: Piped Text\n\n" + text)

        writer = threading.Thread(target=feed)
        writer.start()
        book = self.dir / "piped.pdb"
        palmdoc.encode_file(fifo, book)
        writer.join()
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertEqual(palmdoc.decode(book.read_bytes()), b"Title: Piped Text\n\n" + text)
        self.assertEqual(palmdoc.info(book.read_bytes())["name"], b"Piped Text")

    def test_encrypted_books_open_with_their_key(self):
        source = self.write("secret.txt", b"secret text\n")
        book = self.dir / "secret.pdb"
        palmdoc.encode_file(source, book, compression="password", key="secret123")
        with self.assertRaises(palmdoc.EncryptedError):
            palmdoc.decode_file(book, self.dir / "out.txt")
        self.assertFalse((self.dir / "out.txt").exists())
        palmdoc.decode_file(book, self.dir / "out.txt", key="secret123")
        self.assertEqual((self.dir / "out.txt").read_bytes(), b"secret text\n")


if __name__ == "__main__":
    unittest.main()
