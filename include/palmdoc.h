/* palmdoc: Palm OS Doc e-books from plain text and back, as a C library.
 *
 * Usable from C99 and C++. Every call returns a palmdoc_status (0 is
 * success); palmdoc_strerror names the status and palmdoc_error_detail
 * says what went wrong in the calling thread's last call. The library
 * keeps no global state that a caller can see, throws nothing across this
 * interface and starts no thread unless palmdoc_options.threads asks for
 * more than one. What it allocates for the caller (the bytes of a
 * palmdoc_buffer, the bookmarks of a palmdoc_book_info) is freed with the
 * matching _free call.
 *
 * Compatibility: PALMDOC_API_VERSION changes when a declaration here
 * changes incompatibly; the shared library's SONAME (libpalmdoc.so.1)
 * changes with it. palmdoc_options carries its own size (struct_size), so
 * that fields can be added at its end: always fill it with
 * palmdoc_options_init first. The library reads only the fields that lie
 * wholly within struct_size: a struct from an older header (a smaller
 * struct_size) is accepted, and the fields it lacks keep their defaults. A
 * struct larger than this library's (from a newer header, whose fields it
 * cannot honour) is refused with PALMDOC_ERR_ARGUMENT.
 */
#ifndef PALMDOC_H
#define PALMDOC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PALMDOC_API_VERSION 1

/* The version of this header; palmdoc_version() gives the library's, which
 * differs when a program runs with another build of the library than it
 * was compiled against. */
#define PALMDOC_VERSION_MAJOR 3
#define PALMDOC_VERSION_MINOR 1
#define PALMDOC_VERSION_STRING "3.1"

#if defined(__GNUC__) || defined(__clang__)
#define PALMDOC_EXPORT __attribute__((visibility("default")))
#else
#define PALMDOC_EXPORT
#endif

/* ------------------------------------------------------------------ */
/* Errors                                                              */
/* ------------------------------------------------------------------ */

/* Every status, one row each: X(NAME, value, sentence, when). The enum
 * palmdoc_status is made from it (PALMDOC_ ## NAME = value), with no gaps;
 * palmdoc_strerror returns the sentence; `when` says when the status is
 * returned. A binding that names its errors after the statuses builds them
 * from this table (the Python module's palmdoc.NotDocError is
 * PALMDOC_ERR_NOT_DOC, its docstring the `when`), so that a status added
 * here reaches every one of them. */
#define PALMDOC_STATUS_TABLE(X)                                                                   \
  X(OK, 0, "success", "the call succeeded")                                                       \
  X(ERR_ARGUMENT, 1, "invalid argument",                                                          \
    "a null pointer, a field out of range, options that do not go together")                      \
  X(ERR_NO_MEMORY, 2, "out of memory", "an allocation failed")                                    \
  X(ERR_OUTPUT_TOO_SMALL, 3, "output buffer too small",                                           \
    "a caller's buffer is below the bound the call needs")                                        \
  X(ERR_DAMAGED_RECORD, 4, "damaged record", "a record's bytes do not decode (one-record calls)") \
  X(ERR_DAMAGED_BOOK, 5, "some records of the book are damaged",                                  \
    "the text was decoded, but some records were damaged")                                        \
  X(ERR_NOT_DOC, 6, "not a Doc file", "the bytes are not a Doc file")                             \
  X(ERR_READ, 7, "read error, or the file is cut short",                                          \
    "the read callback failed, or the file is cut short")                                         \
  X(ERR_WRITE, 8, "write error",                                                                  \
    "the write callback failed, or a temporary file could not be written")                        \
  X(ERR_UNKNOWN_COMPRESSION, 9, "unknown compression type",                                       \
    "record 0 names a compression this library does not know")                                    \
  X(ERR_ENCRYPTED, 10, "the book is encrypted; a password or Hotsync name is needed",             \
    "the book is encrypted and no key text was given")                                            \
  X(ERR_WRONG_KEY, 11, "wrong password or Hotsync name, or a damaged encrypted record",           \
    "an encrypted record does not check out: wrong key text or damage")                           \
  X(ERR_KEY_TEXT, 12, "a password must have 8 to 32 characters, a Hotsync name 1 to 32",          \
    "the password (8 to 32 bytes) or Hotsync name (1 to 32) has a bad length")                    \
  X(ERR_TOO_LARGE, 13, "the text needs more than 65534 records",                                  \
    "the text needs more than 65534 records")                                                     \
  X(ERR_CHARSET, 14, "unknown or unusable character set",                                         \
    "a character set iconv does not know, or one that cannot be a Palm set")                      \
  X(ERR_INVALID_TEXT, 15, "the text is not valid in its character set",                           \
    "the text (or title) is not valid in its character set")                                      \
  X(ERR_CHARSET_NOT_GUESSED, 16, "the character set of the text could not be guessed",            \
    "charset \"auto\" could not tell the text's character set")                                   \
  X(ERR_CHAPTER_PATTERN, 17,                                                                      \
    "the chapter pattern does not compile, or cannot be matched in bounded time and memory",      \
    "chapter_pattern does not compile, or is refused (back-references, too large)")               \
  X(ERR_INTERNAL, 18, "internal error in the library", "a fault inside the library")

#define PALMDOC_STATUS_ENUMERATOR(name, value, sentence, when) PALMDOC_##name = value,
typedef enum palmdoc_status { PALMDOC_STATUS_TABLE(PALMDOC_STATUS_ENUMERATOR) } palmdoc_status;
#undef PALMDOC_STATUS_ENUMERATOR

/* A short English sentence naming `status`; never NULL, static storage. */
PALMDOC_EXPORT const char* palmdoc_strerror(palmdoc_status status);

/* The library's version, "MAJOR.MINOR" (static storage). */
PALMDOC_EXPORT const char* palmdoc_version(void);

/* What went wrong in the calling thread's last call that returned a
 * palmdoc_status, in one English sentence without a full stop: the rule
 * the options break ("bookmarks cannot go with encryption: ..."), the
 * character set iconv does not know, the offset of the text's first byte
 * that is not a character, or palmdoc_strerror's sentence when there is
 * nothing more to say. Empty after a success. Never NULL; it stays valid
 * until the thread's next call into the library. */
PALMDOC_EXPORT const char* palmdoc_error_detail(void);

/* ------------------------------------------------------------------ */
/* One record                                                          */
/* ------------------------------------------------------------------ */

typedef enum palmdoc_codec {
  PALMDOC_CODEC_DOC = 0,       /* Doc LZ77 (compression type 2), the greedy parse every writer uses */
  PALMDOC_CODEC_DOC_BEST = 1,  /* Doc LZ77, the smallest encoding the format allows (decodes the same) */
  PALMDOC_CODEC_ZLIB = 2,      /* a zDoc record: two-byte length, then a zlib stream (level 9) */
  PALMDOC_CODEC_ZLIB_BEST = 3  /* a zDoc record, the smallest zlib stream palmdoc finds */
} palmdoc_codec;

/* Room palmdoc_compress_record needs for `length` bytes of text. */
PALMDOC_EXPORT size_t palmdoc_compress_bound(palmdoc_codec codec, size_t length);

/* Room palmdoc_decompress_record needs for a record of `length` bytes. */
PALMDOC_EXPORT size_t palmdoc_decompress_bound(palmdoc_codec codec, size_t length);

/* Compresses `length` bytes of `text` into `out` (`capacity` bytes, at
 * least palmdoc_compress_bound) and stores the compressed length in
 * *out_length. A zlib record holds at most 65535 bytes of text. */
PALMDOC_EXPORT palmdoc_status palmdoc_compress_record(palmdoc_codec codec, const uint8_t* text, size_t length,
                                                      uint8_t* out, size_t capacity, size_t* out_length);

/* Decodes one record into `out` (`capacity` bytes, at least
 * palmdoc_decompress_bound) and stores the text length in *out_length.
 * Whatever the bytes, it stays inside both buffers: a damaged record gives
 * PALMDOC_ERR_DAMAGED_RECORD, with *out_length the text decoded before the
 * damage. For records the two DOC codecs are the same, and so are the
 * two ZLIB ones. */
PALMDOC_EXPORT palmdoc_status palmdoc_decompress_record(palmdoc_codec codec, const uint8_t* record, size_t length,
                                                        uint8_t* out, size_t capacity, size_t* out_length);

/* ------------------------------------------------------------------ */
/* Whole books                                                         */
/* ------------------------------------------------------------------ */

/* Bytes the library allocated for the caller: free with
 * palmdoc_buffer_free, which also empties the struct. A call that fills
 * a buffer overwrites the struct without freeing what it held: free a
 * buffer before passing it to another call. */
typedef struct palmdoc_buffer {
  uint8_t* data;
  size_t size;
} palmdoc_buffer;

PALMDOC_EXPORT void palmdoc_buffer_free(palmdoc_buffer* buffer);

/* How the book's records are stored (record 0's compression type). */
typedef enum palmdoc_compression {
  PALMDOC_STORED = 1,
  PALMDOC_DOC = 2,
  PALMDOC_ZLIB = 0x0100,
  PALMDOC_ZLIB_PASSWORD = 0x0300, /* encrypted zlib records keyed by a password */
  PALMDOC_ZLIB_HOTSYNC = 0x0500   /* encrypted zlib records keyed by a Hotsync name */
} palmdoc_compression;

/* What a conversion notices on its way, for a caller that shows it (the
 * program prints each as one of its notes). Only the fields named for a
 * kind are set; `name` is NUL-terminated, valid during the call only. */
typedef enum palmdoc_notice_kind {
  PALMDOC_NOTICE_CHARSET_GUESSED = 1,      /* name: the text's character set that charset "auto" chose */
  PALMDOC_NOTICE_PALM_CHARSET_GUESSED = 2, /* name: the book's character set that palm_charset "auto" chose:
                                              guessed from the text when decoding, from its letters when encoding */
  PALMDOC_NOTICE_RECORD_DAMAGED = 3,       /* number: a record whose bytes do not decode; flag: a zlib record */
  PALMDOC_NOTICE_RECORDS_MISSING = 4,      /* number: text records that record 0 counts and the file lacks */
  PALMDOC_NOTICE_CHAPTERS_FOUND = 5,       /* number: chapter bookmarks written */
  PALMDOC_NOTICE_INVALID_TEXT = 6          /* name: the text's character set; number: the offset of the
                                              first bytes that are no character in it (before the
                                              PALMDOC_ERR_INVALID_TEXT it explains) */
} palmdoc_notice_kind;

typedef struct palmdoc_notice {
  palmdoc_notice_kind kind;
  uint64_t number;
  int flag;
  const char* name;
} palmdoc_notice;

typedef void (*palmdoc_notice_fn)(void* context, const palmdoc_notice* notice);

typedef struct palmdoc_options {
  size_t struct_size;              /* sizeof(palmdoc_options), set by palmdoc_options_init */

  /* Encoding */
  const char* title;               /* the book's title, UTF-8 (NULL: empty); cut to 31 bytes as the format stores it */
  palmdoc_compression compression; /* default PALMDOC_DOC */
  int best;                        /* nonzero: the smallest records (slower to write) */
  int clean;                       /* nonzero (default): drop control bytes 0-8 and make every line end a LF */
  int reflow;                      /* nonzero: join the lines of hard-wrapped paragraphs */
  int chapters;                    /* nonzero: headings found in the text become bookmarks */
  const char* chapter_pattern;     /* with chapters: a POSIX extended expression a heading line matches, "+PATTERN" besides the built-in rule (NULL: built-in rule) */
  uint16_t iterations;             /* key derivation iterations, 1 to 1000 (0: 10, or 3 for a Hotsync name) */
  uint8_t crypt_flags;             /* the flags byte of encrypted records (1, 2, 4, 8), carried for the reader */

  /* Both ways */
  int bookmarks;                   /* encoding: bookmark tags in the text become bookmarks; decoding: bookmarks become tags */
  const char* charset;             /* the text's character set, as iconv names it (NULL: bytes as they are);
                                      "auto" (encoding only): guessed */
  const char* palm_charset;        /* the book's character set (NULL: CP1252); used only with charset;
                                      "auto": encoding, chosen from the script of the text's letters,
                                      decoding, guessed from the start of the text */

  /* Encryption. SECRET: the library overwrites the key_text_length bytes
   * at key_text with zeros as soon as it has copied them, before any check
   * of the options, on success and on failure alike (also when struct_size
   * is refused, as long as it covers these two fields), so the caller's
   * copy does not outlive the call.
   * Encoding: required with PALMDOC_ZLIB_PASSWORD or PALMDOC_ZLIB_HOTSYNC.
   * Decoding: opens an encrypted book; its kind (password or Hotsync name)
   * is the book's. */
  char* key_text;
  size_t key_text_length;

  /* Threads: 0 or 1 runs on the calling thread only; N > 1 lets one call
   * use up to N threads of its own (at most 8: more do not make it faster),
   * ended before it returns. */
  unsigned threads;

  /* Notices: when not NULL, called on the calling thread with each
   * notice, in the order they arise. */
  palmdoc_notice_fn notice;
  void* notice_context;

  /* Nonzero (encoding only): what the program's --book means: the text's
   * character set guessed when charset is NULL, the Palm character set
   * chosen from the script of the text's letters when palm_charset is NULL,
   * reflow and chapters on, and a Project Gutenberg edition opening at the
   * first line of its work. */
  int book;
} palmdoc_options;

/* Which options go together. Each call checks its options before it reads
 * or writes anything and refuses them with PALMDOC_ERR_ARGUMENT when:
 *   - an option acts only in the other direction: reflow, chapters or
 *     charset "auto" when decoding;
 *   - an option would do nothing: palm_charset without charset,
 *     chapter_pattern without chapters, a key text when encoding without an
 *     encrypting compression;
 *   - bookmarks or chapters go with encryption: bookmark records are never
 *     encrypted, and their names would give the text away;
 *   - a field is out of range (compression, iterations, crypt_flags).
 * A charset or palm_charset that iconv does not know, or a palm_charset
 * that does not write ASCII as ASCII (UTF-16, UTF-16LE, UCS-2, UTF-32,
 * EBCDIC such as IBM037: Palm readers need ASCII text to stay ASCII), is
 * refused with PALMDOC_ERR_CHARSET; encrypting without a key text of an
 * accepted length with PALMDOC_ERR_KEY_TEXT. palmdoc_error_detail names
 * the rule. */

/* Fills `options` with the defaults above. */
PALMDOC_EXPORT void palmdoc_options_init(palmdoc_options* options);

/* Encodes `size` bytes of text into a Doc file in `*out` (freed with
 * palmdoc_buffer_free). `options` NULL means the defaults. */
PALMDOC_EXPORT palmdoc_status palmdoc_encode(const uint8_t* text, size_t size, const palmdoc_options* options,
                                             palmdoc_buffer* out);

/* Decodes the Doc file `pdb` (`size` bytes) to its text in `*out`. On
 * PALMDOC_ERR_DAMAGED_BOOK `*out` still holds the text decoded. */
PALMDOC_EXPORT palmdoc_status palmdoc_decode(const uint8_t* pdb, size_t size, const palmdoc_options* options,
                                             palmdoc_buffer* out);

/* Streams: the caller's callbacks, so that a book of any size converts in
 * flat memory (the library spools to an unnamed temporary file where the
 * format needs to go back: the record list precedes the records).
 *
 * palmdoc_read_fn fills up to `size` bytes of `buffer` and returns how many
 * it filled, 0 at the end, or a negative value on an error.
 * palmdoc_write_fn takes all `size` bytes and returns 0, or nonzero on an
 * error. Nothing is written after an error; a failed call may have written
 * part of its output. */
typedef long (*palmdoc_read_fn)(void* context, uint8_t* buffer, size_t size);
typedef int (*palmdoc_write_fn)(void* context, const uint8_t* data, size_t size);

PALMDOC_EXPORT palmdoc_status palmdoc_encode_stream(palmdoc_read_fn read, void* read_context, palmdoc_write_fn write,
                                                    void* write_context, const palmdoc_options* options);
PALMDOC_EXPORT palmdoc_status palmdoc_decode_stream(palmdoc_read_fn read, void* read_context, palmdoc_write_fn write,
                                                    void* write_context, const palmdoc_options* options);

/* Files: the text or the book at a path (a regular file, or a pipe or a
 * FIFO, each read once) into a file at a path, written whole or not at
 * all: the output goes to a temporary file beside it (".NAME.XXXXXX"),
 * renamed over it when the call succeeds and removed when it fails. The
 * library installs no signal handler, so a signal that ends the process
 * during the call may leave that temporary file; a path that is not a
 * regular file (a FIFO, /dev/stdout) is written as it is.
 *
 * palmdoc_encode_file: with no title in the options, the book's title is
 * the text's Project Gutenberg "Title:" line (with its indented
 * continuation lines) among its first 32 KiB, else the text's file name
 * without its folders and its extension.
 * palmdoc_decode_file: a NULL text_path writes NAME.txt beside the book,
 * NAME being the book's file name less ".pdb" or ".prc". On
 * PALMDOC_ERR_DAMAGED_BOOK the text decoded is written. */
PALMDOC_EXPORT palmdoc_status palmdoc_encode_file(const char* text_path, const char* book_path,
                                                  const palmdoc_options* options);
PALMDOC_EXPORT palmdoc_status palmdoc_decode_file(const char* book_path, const char* text_path,
                                                  const palmdoc_options* options);

/* ------------------------------------------------------------------ */
/* Inspection                                                          */
/* ------------------------------------------------------------------ */

/* The title a Project Gutenberg text gives itself: its "Title:" line among
 * the first 32 KB (with the indented lines that go on with it), in UTF-8
 * in `*title` (freed with palmdoc_buffer_free); empty when there is none.
 * `charset` is the text's character set as in palmdoc_options (NULL:
 * bytes as they are; "auto": guessed from the whole text, as encoding
 * does). */
PALMDOC_EXPORT palmdoc_status palmdoc_text_title(const uint8_t* text, size_t size, const char* charset,
                                                 palmdoc_buffer* title);

typedef struct palmdoc_bookmark {
  char name[17];      /* the stored name, up to 16 bytes, NUL-terminated (in the book's character set) */
  uint32_t offset;    /* where it points in the text */
  uint32_t record;    /* its record number in the file */
  int sound;          /* nonzero: a 20-byte record as Doc readers take one */
} palmdoc_bookmark;

typedef struct palmdoc_book_info {
  /* The database header */
  char name[33];                /* the stored title, NUL-terminated (in the book's character set) */
  char type[5];                 /* "TEXt" or "zDoc" */
  char creator[5];              /* "REAd", or another writer's */
  uint16_t attributes;
  uint16_t version;
  uint32_t creation_date;       /* seconds since 1904-01-01, as stored */
  uint32_t modification_date;
  uint32_t backup_date;
  uint16_t record_list_count;   /* records in the file, record 0 included */

  /* Record 0 */
  uint16_t compression;         /* a palmdoc_compression value, or another writer's unknown one */
  uint32_t text_length;
  uint16_t record_count;
  uint16_t record_size;
  uint32_t position;

  /* What the library makes of it */
  uint32_t text_records;        /* the records that hold the text */
  uint32_t missing_records;     /* records record 0 counts that the file lacks */
  int encrypted;
  uint16_t iterations;          /* encrypted: the key iterations of the first record (0 when unknown) */
  uint8_t crypt_flags;          /* encrypted: its flags byte */

  size_t bookmark_count;        /* every record after the text */
  palmdoc_bookmark* bookmarks;  /* owned by the struct: free with palmdoc_book_info_free */
} palmdoc_book_info;

/* Reads what the file says about itself; no text is decoded and no key is
 * needed. Free `*info` with palmdoc_book_info_free, also after an error. */
PALMDOC_EXPORT palmdoc_status palmdoc_info(const uint8_t* pdb, size_t size, palmdoc_book_info* info);
PALMDOC_EXPORT void palmdoc_book_info_free(palmdoc_book_info* info);

#ifdef __cplusplus
}
#endif

#endif /* PALMDOC_H */
