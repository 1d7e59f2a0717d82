# Type stub of the palmdoc module (python/palmdoc_module.cpp): Palm OS Doc
# e-books from plain text and back. docs/python.md describes each function.
import os
from typing import Literal, Optional, TypedDict, Union, overload

__version__: str
API_VERSION: int

Buffer = Union[bytes, bytearray, memoryview]
StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Compression = Literal["doc", "stored", "zlib", "password", "hotsync"]
Codec = Literal["doc", "zlib"]

class Bookmark(TypedDict):
    name: bytes
    offset: int
    record: int
    sound: bool

class BookInfo(TypedDict):
    name: bytes
    type: str
    creator: str
    attributes: int
    version: int
    creation_date: int
    modification_date: int
    backup_date: int
    record_list_count: int
    compression: int
    compression_name: Optional[Compression]
    text_length: int
    record_count: int
    record_size: int
    position: int
    text_records: int
    missing_records: int
    encrypted: bool
    iterations: int
    crypt_flags: int
    bookmarks: list[Bookmark]

class Error(Exception):
    """str() is the library's message; args are (message, status)."""
    status: int
    partial: Optional[Union[bytes, str]]

class ArgumentError(Error, ValueError): ...
class NoMemoryError(Error, MemoryError): ...
class OutputTooSmallError(Error): ...
class DamagedRecordError(Error):
    partial: bytes
class DamagedBookError(Error):
    partial: Union[bytes, str]
class NotDocError(Error): ...
class ReadError(Error): ...
class WriteError(Error): ...
class UnknownCompressionError(Error): ...
class EncryptedError(Error): ...
class WrongKeyError(Error): ...
class KeyTextError(Error): ...
class TooLargeError(Error): ...
class CharsetError(Error, LookupError): ...
class InvalidTextError(Error): ...
class CharsetNotGuessedError(Error): ...
class ChapterPatternError(Error): ...
class InternalError(Error): ...

def compress(data: Buffer, best: Optional[bool] = False, *, codec: Codec = "doc") -> bytes: ...
def decompress(data: Buffer, *, codec: Codec = "doc") -> bytes: ...
def encode(
    text: Union[str, Buffer],
    title: Optional[Union[str, Buffer]],
    *,
    compression: Optional[Compression] = "doc",
    best: Optional[bool] = False,
    clean: Optional[bool] = True,
    reflow: Optional[bool] = False,
    chapters: Optional[bool] = False,
    chapter_pattern: Optional[str] = None,
    bookmarks: Optional[bool] = False,
    charset: Optional[str] = None,
    palm_charset: Optional[str] = None,
    key: Optional[Union[str, Buffer]] = None,
    iterations: Optional[int] = 0,
    crypt_flags: Optional[int] = 0,
    threads: Optional[int] = 0,
    book: Optional[bool] = False,
) -> bytes: ...
@overload
def decode(
    pdb: Buffer,
    *,
    charset: None = None,
    palm_charset: Optional[str] = None,
    bookmarks: Optional[bool] = False,
    key: Optional[Union[str, Buffer]] = None,
    threads: Optional[int] = 0,
) -> bytes: ...
@overload
def decode(
    pdb: Buffer,
    *,
    charset: str,
    palm_charset: Optional[str] = None,
    bookmarks: Optional[bool] = False,
    key: Optional[Union[str, Buffer]] = None,
    threads: Optional[int] = 0,
) -> str: ...
def encode_file(
    text_path: StrPath,
    book_path: StrPath,
    title: Optional[Union[str, Buffer]] = None,
    *,
    compression: Optional[Compression] = "doc",
    best: Optional[bool] = False,
    clean: Optional[bool] = True,
    reflow: Optional[bool] = False,
    chapters: Optional[bool] = False,
    chapter_pattern: Optional[str] = None,
    bookmarks: Optional[bool] = False,
    charset: Optional[str] = None,
    palm_charset: Optional[str] = None,
    key: Optional[Union[str, Buffer]] = None,
    iterations: Optional[int] = 0,
    crypt_flags: Optional[int] = 0,
    threads: Optional[int] = 0,
    book: Optional[bool] = False,
) -> None: ...
def decode_file(
    book_path: StrPath,
    text_path: Optional[StrPath] = None,
    *,
    charset: Optional[str] = None,
    palm_charset: Optional[str] = None,
    bookmarks: Optional[bool] = False,
    key: Optional[Union[str, Buffer]] = None,
    threads: Optional[int] = 0,
) -> None: ...
def info(pdb: Buffer, /) -> BookInfo: ...
