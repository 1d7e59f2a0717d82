"""A small program, typed for mypy --strict, that calls every function of
the palmdoc module: one record through both codecs, a book written from a
str and read back, what info() says of it, and an error caught by its
class. test_typed runs it and checks it with mypy against the module's
type stub; it also runs on its own: python3 typed_example.py."""

from __future__ import annotations

import pathlib
import tempfile

import palmdoc

TEXT = "The keeper wrote the storm into his ledger \u2014 twice.\n" * 200


def record_round_trip(data: bytes) -> bytes:
    """Compresses a record with each codec and returns it decoded."""
    doc_record: bytes = palmdoc.compress(data, best=True)
    zlib_record: bytes = palmdoc.compress(data, codec="zlib")
    if palmdoc.decompress(zlib_record, codec="zlib") != data:
        raise AssertionError("the zlib record does not decode back")
    return palmdoc.decompress(bytearray(doc_record))


def book_round_trip(text: str, title: str) -> tuple[str, int]:
    """Writes a zlib book of `text`, and returns its text read back as str
    and the text length record 0 declares."""
    book: bytes = palmdoc.encode(text, title, compression="zlib", threads=2)
    details = palmdoc.info(book)
    text_length = int(details["text_length"])
    back = palmdoc.decode(book, charset="UTF-8")
    if not isinstance(back, str):
        raise AssertionError("decode with a charset gives a str")
    return back, text_length


def error_name(not_a_book: bytes) -> str:
    """The class name of the error that decoding `not_a_book` raises."""
    try:
        palmdoc.decode(not_a_book)
    except palmdoc.Error as error:
        return type(error).__name__
    return "no error"


def file_round_trip(text: str) -> str:
    """Makes a book of a text file with book=True, and decodes it to a
    second file; returns that file's text."""
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "ledger.txt"
        source.write_text(text, encoding="utf-8")
        book = pathlib.Path(folder) / "ledger.pdb"
        palmdoc.encode_file(source, book, "The Ledger", charset="UTF-8", book=True)
        back = pathlib.Path(folder) / "back.txt"
        palmdoc.decode_file(book, back, charset="UTF-8")
        return back.read_text(encoding="utf-8")


def main() -> None:
    data = TEXT.encode("utf-8")
    if record_round_trip(data) != data:
        raise AssertionError("the Doc record does not decode back")
    back, text_length = book_round_trip(TEXT, "The Ledger")
    if back != TEXT:
        raise AssertionError("the book does not decode back to its text")
    if "keeper wrote the storm" not in file_round_trip(TEXT):
        raise AssertionError("the book made from a file does not decode back")
    print(f"palmdoc {palmdoc.__version__}: {text_length} bytes of text, "
          f"decoding other bytes raises {error_name(b'not a book')}")


if __name__ == "__main__":
    main()
