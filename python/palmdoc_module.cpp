// The palmdoc module for Python 3: the library's C interface (palmdoc.h)
// under Python names, written against the CPython C API alone so that the
// module needs nothing beyond Python's own headers.
//
// Each function gathers its arguments while it holds the GIL: byte inputs
// are held through the buffer protocol (which keeps them alive and fixed in
// size), and the short strings of the options are copied into memory of
// the module's own. It then releases the GIL for the library's work, which
// touches no Python object, and takes it back to build the result. The
// library's errors become palmdoc.Error subclasses carrying the library's
// message and its status number.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <palmdoc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string.h>

namespace {

// ------------------------------------------------------------------
// Errors

// One exception class per status, indexed by the status number; index 0
// (success) holds the base class palmdoc.Error, which also stands for any
// status this module does not know.
struct ErrorKind {
  palmdoc_status status;
  const char* name;       // the class name in the module
  PyObject* python_base;  // a built-in class it also derives from, or null
  const char* doc;
};

constexpr int status_count = PALMDOC_ERR_INTERNAL + 1;
PyObject* error_classes[status_count] = {};

// The classes a library status maps to. Argument faults are also
// ValueErrors and allocation failures MemoryErrors, so that code which
// handles those built-in kinds keeps working.
ErrorKind error_kind(int index) {
  switch (index) {
    case PALMDOC_ERR_ARGUMENT:
      return {PALMDOC_ERR_ARGUMENT, "ArgumentError", PyExc_ValueError, "An option is out of range or options do not go together."};
    case PALMDOC_ERR_NO_MEMORY:
      return {PALMDOC_ERR_NO_MEMORY, "NoMemoryError", PyExc_MemoryError, "The library could not allocate memory."};
    case PALMDOC_ERR_OUTPUT_TOO_SMALL:
      return {PALMDOC_ERR_OUTPUT_TOO_SMALL, "OutputTooSmallError", nullptr, "An output buffer was below the bound the call needs."};
    case PALMDOC_ERR_DAMAGED_RECORD:
      return {PALMDOC_ERR_DAMAGED_RECORD, "DamagedRecordError", nullptr,
              "A record's bytes do not decode; .partial holds the bytes decoded before the damage."};
    case PALMDOC_ERR_DAMAGED_BOOK:
      return {PALMDOC_ERR_DAMAGED_BOOK, "DamagedBookError", nullptr,
              "Some records of the book were damaged; .partial holds the text decoded."};
    case PALMDOC_ERR_NOT_DOC:
      return {PALMDOC_ERR_NOT_DOC, "NotDocError", nullptr, "The bytes are not a Doc file."};
    case PALMDOC_ERR_READ:
      return {PALMDOC_ERR_READ, "ReadError", nullptr, "The input is cut short or could not be read."};
    case PALMDOC_ERR_WRITE:
      return {PALMDOC_ERR_WRITE, "WriteError", nullptr, "The output could not be written."};
    case PALMDOC_ERR_UNKNOWN_COMPRESSION:
      return {PALMDOC_ERR_UNKNOWN_COMPRESSION, "UnknownCompressionError", nullptr, "Record 0 names a compression the library does not know."};
    case PALMDOC_ERR_ENCRYPTED:
      return {PALMDOC_ERR_ENCRYPTED, "EncryptedError", nullptr, "The book is encrypted and no key was given."};
    case PALMDOC_ERR_WRONG_KEY:
      return {PALMDOC_ERR_WRONG_KEY, "WrongKeyError", nullptr, "An encrypted record does not check out: a wrong key or damage."};
    case PALMDOC_ERR_KEY_TEXT:
      return {PALMDOC_ERR_KEY_TEXT, "KeyTextError", nullptr, "The password (8 to 32 bytes) or Hotsync name (1 to 32) has a bad length."};
    case PALMDOC_ERR_TOO_LARGE:
      return {PALMDOC_ERR_TOO_LARGE, "TooLargeError", nullptr, "The text needs more records than a Doc file holds."};
    case PALMDOC_ERR_CHARSET:
      return {PALMDOC_ERR_CHARSET, "CharsetError", nullptr, "A character set iconv does not know, or one that cannot be a Palm set."};
    case PALMDOC_ERR_INVALID_TEXT:
      return {PALMDOC_ERR_INVALID_TEXT, "InvalidTextError", nullptr, "The text or title is not valid in its character set."};
    case PALMDOC_ERR_CHARSET_NOT_GUESSED:
      return {PALMDOC_ERR_CHARSET_NOT_GUESSED, "CharsetNotGuessedError", nullptr, "charset='auto' could not tell the text's character set."};
    case PALMDOC_ERR_CHAPTER_PATTERN:
      return {PALMDOC_ERR_CHAPTER_PATTERN, "ChapterPatternError", nullptr, "chapter_pattern does not compile, or cannot be matched in bounded time and memory."};
    case PALMDOC_ERR_INTERNAL:
      return {PALMDOC_ERR_INTERNAL, "InternalError", nullptr, "A fault inside the library."};
    default:
      return {PALMDOC_OK, "Error", nullptr, "The base class of every error the palmdoc library reports."};
  }
}

// Raises the class of `status` with the library's message; its arguments
// are (message, status) and its attributes .status and .partial (the
// output decoded before a damage, or None). Returns null for the caller
// to pass on.
PyObject* raise_status(palmdoc_status status, PyObject* partial = nullptr) {
  int index = static_cast<int>(status);
  PyObject* cls = index > 0 && index < status_count && error_classes[index] ? error_classes[index] : error_classes[0];
  PyObject* error = PyObject_CallFunction(cls, "si", palmdoc_strerror(status), index);
  if (!error) return nullptr;
  PyObject* status_number = PyLong_FromLong(index);
  bool ok = status_number && PyObject_SetAttrString(error, "status", status_number) == 0 &&
            PyObject_SetAttrString(error, "partial", partial ? partial : Py_None) == 0;
  Py_XDECREF(status_number);
  if (!ok) {
    Py_DECREF(error);
    return nullptr;
  }
  PyErr_SetObject(cls, error);
  Py_DECREF(error);
  return nullptr;
}

// ------------------------------------------------------------------
// Memory the library works on while the GIL is released

// A byte string of the module's own (from PyMem_Raw*, which needs no
// GIL), NUL-terminated, wiped before it is freed: it may hold a key.
struct OwnedBytes {
  char* data = nullptr;
  size_t size = 0;

  OwnedBytes() = default;
  OwnedBytes(const OwnedBytes&) = delete;
  OwnedBytes& operator=(const OwnedBytes&) = delete;
  ~OwnedBytes() { reset(); }

  void reset() {
    if (data) {
      explicit_bzero(data, size + 1);
      PyMem_RawFree(data);
    }
    data = nullptr;
    size = 0;
  }
  // Copies `length` bytes; false (with MemoryError raised) when out of memory.
  bool assign(const char* bytes, size_t length) {
    reset();
    data = static_cast<char*>(PyMem_RawMalloc(length + 1));
    if (!data) {
      PyErr_NoMemory();
      return false;
    }
    std::memcpy(data, bytes, length);
    data[length] = '\0';
    size = length;
    return true;
  }
};

// A Py_buffer released at the end of its scope.
struct HeldBuffer {
  Py_buffer view{};
  bool held = false;
  HeldBuffer() = default;
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
  ~HeldBuffer() {
    if (held) PyBuffer_Release(&view);
  }
  bool hold(PyObject* object) {
    if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) < 0) return false;
    held = true;
    return true;
  }
  const uint8_t* data() const { return static_cast<const uint8_t*>(view.buf); }
  size_t size() const { return static_cast<size_t>(view.len); }
};

struct LibraryBuffer {
  palmdoc_buffer buffer{nullptr, 0};
  LibraryBuffer() = default;
  LibraryBuffer(const LibraryBuffer&) = delete;
  LibraryBuffer& operator=(const LibraryBuffer&) = delete;
  ~LibraryBuffer() { palmdoc_buffer_free(&buffer); }
  PyObject* to_bytes() const {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(buffer.data), static_cast<Py_ssize_t>(buffer.size));
  }
};

// Copies a str (as UTF-8) or a bytes-like object into `out`; None leaves it
// empty. `what` names the argument in the TypeError.
bool copy_text_argument(PyObject* value, const char* what, OwnedBytes& out, bool* given = nullptr) {
  if (given) *given = false;
  if (!value || value == Py_None) return true;
  if (given) *given = true;
  if (PyUnicode_Check(value)) {
    // A fresh bytes object rather than the str's cached UTF-8 form, so that
    // no copy stays behind on the caller's object; it is wiped before it
    // goes, as it may hold a key.
    PyObject* encoded = PyUnicode_AsUTF8String(value);
    if (!encoded) return false;
    bool ok = out.assign(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
    explicit_bzero(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    return ok;
  }
  if (PyObject_CheckBuffer(value)) {
    HeldBuffer held;
    if (!held.hold(value)) return false;
    return out.assign(static_cast<const char*>(held.view.buf), held.size());
  }
  PyErr_Format(PyExc_TypeError, "%s must be str or bytes, not %.100s", what, Py_TYPE(value)->tp_name);
  return false;
}

// A str option copied as UTF-8 (None leaves it empty).
bool copy_str_argument(PyObject* value, const char* what, OwnedBytes& out) {
  if (!value || value == Py_None) return true;
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be str, not %.100s", what, Py_TYPE(value)->tp_name);
    return false;
  }
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &length);
  if (!utf8) return false;
  if (std::strlen(utf8) != static_cast<size_t>(length)) {
    PyErr_Format(PyExc_ValueError, "%s must not contain NUL characters", what);
    return false;
  }
  return out.assign(utf8, static_cast<size_t>(length));
}

// An option's truth value, Python's rules (None keeps the default).
bool read_flag(PyObject* value, int& out) {
  if (!value || value == Py_None) return true;
  int truth = PyObject_IsTrue(value);
  if (truth < 0) return false;
  out = truth;
  return true;
}

// An integer option within [low, high].
bool read_integer(PyObject* value, const char* what, unsigned long low, unsigned long high, unsigned long& out) {
  if (!value || value == Py_None) return true;
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be int, not %.100s", what, Py_TYPE(value)->tp_name);
    return false;
  }
  int overflow = 0;
  long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (number == -1 && PyErr_Occurred()) return false;
  if (overflow || number < static_cast<long long>(low) || static_cast<unsigned long long>(number) > high) {
    PyErr_Format(PyExc_ValueError, "%s must be from %lu to %lu", what, low, high);
    return false;
  }
  out = static_cast<unsigned long>(number);
  return true;
}

// ------------------------------------------------------------------
// One record

// The codec a (codec, best) pair names; false with ValueError raised.
bool read_codec(const char* name, int best, palmdoc_codec& codec) {
  if (!name || std::strcmp(name, "doc") == 0) {
    codec = best ? PALMDOC_CODEC_DOC_BEST : PALMDOC_CODEC_DOC;
  } else if (std::strcmp(name, "zlib") == 0) {
    codec = best ? PALMDOC_CODEC_ZLIB_BEST : PALMDOC_CODEC_ZLIB;
  } else {
    PyErr_Format(PyExc_ValueError, "codec must be 'doc' or 'zlib', not '%s'", name);
    return false;
  }
  return true;
}

// Records are small (4096 bytes of text is the usual size), so their
// output goes to the stack and is copied once into the result.
constexpr size_t stack_output_size = 16384;

using RecordCall = palmdoc_status (*)(palmdoc_codec, const uint8_t*, size_t, uint8_t*, size_t, size_t*);

PyObject* run_record_call(RecordCall call, palmdoc_codec codec, const HeldBuffer& input, size_t bound, bool keep_partial) {
  uint8_t stack_output[stack_output_size];
  uint8_t* output = stack_output;
  if (bound > stack_output_size) {
    output = static_cast<uint8_t*>(PyMem_RawMalloc(bound));
    if (!output) return PyErr_NoMemory();
  }
  size_t length = 0;
  palmdoc_status status;
  Py_BEGIN_ALLOW_THREADS
  status = call(codec, input.data(), input.size(), output, bound, &length);
  Py_END_ALLOW_THREADS
  PyObject* result = nullptr;
  if (status == PALMDOC_OK) {
    result = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(output), static_cast<Py_ssize_t>(length));
  } else if (keep_partial && status == PALMDOC_ERR_DAMAGED_RECORD) {
    PyObject* partial = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(output), static_cast<Py_ssize_t>(length));
    if (partial) {
      raise_status(status, partial);
      Py_DECREF(partial);
    }
  } else {
    raise_status(status);
  }
  if (output != stack_output) PyMem_RawFree(output);
  return result;
}

PyObject* module_compress(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "best", "codec", nullptr};
  Py_buffer view{};
  int best = 0;
  const char* codec_name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|p$s:compress", const_cast<char**>(keywords), &view, &best,
                                   &codec_name))
    return nullptr;
  HeldBuffer input;
  input.view = view;
  input.held = true;
  palmdoc_codec codec;
  if (!read_codec(codec_name, best, codec)) return nullptr;
  return run_record_call(palmdoc_compress_record, codec, input, palmdoc_compress_bound(codec, input.size()), false);
}

PyObject* module_decompress(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "codec", nullptr};
  Py_buffer view{};
  const char* codec_name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$s:decompress", const_cast<char**>(keywords), &view,
                                   &codec_name))
    return nullptr;
  HeldBuffer input;
  input.view = view;
  input.held = true;
  palmdoc_codec codec;
  if (!read_codec(codec_name, 0, codec)) return nullptr;
  return run_record_call(palmdoc_decompress_record, codec, input, palmdoc_decompress_bound(codec, input.size()), true);
}

// ------------------------------------------------------------------
// Whole books

// The options of encode and decode, copied out of their Python objects.
struct BookOptions {
  palmdoc_options options{};
  OwnedBytes title, chapter_pattern, charset, palm_charset, key;

  BookOptions() { palmdoc_options_init(&options); }

  // Points the C options at the copies; the key goes last, just before the
  // call, which wipes it.
  void attach() {
    options.title = title.data;
    options.chapter_pattern = chapter_pattern.data;
    options.charset = charset.data;
    options.palm_charset = palm_charset.data;
    options.key_text = key.data;
    options.key_text_length = key.size;
  }
};

bool read_compression(PyObject* value, palmdoc_compression& out) {
  if (!value || value == Py_None) return true;
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "compression must be str, not %.100s", Py_TYPE(value)->tp_name);
    return false;
  }
  static const struct {
    const char* name;
    palmdoc_compression compression;
  } names[] = {{"doc", PALMDOC_DOC},
               {"stored", PALMDOC_STORED},
               {"zlib", PALMDOC_ZLIB},
               {"password", PALMDOC_ZLIB_PASSWORD},
               {"hotsync", PALMDOC_ZLIB_HOTSYNC}};
  for (const auto& entry : names) {
    if (PyUnicode_CompareWithASCIIString(value, entry.name) == 0) {
      out = entry.compression;
      return true;
    }
  }
  PyErr_Format(PyExc_ValueError, "compression must be 'doc', 'stored', 'zlib', 'password' or 'hotsync', not %R", value);
  return false;
}

// The name info() gives a compression value, or None for another writer's.
PyObject* compression_name(unsigned value) {
  switch (value) {
    case PALMDOC_DOC: return PyUnicode_FromString("doc");
    case PALMDOC_STORED: return PyUnicode_FromString("stored");
    case PALMDOC_ZLIB: return PyUnicode_FromString("zlib");
    case PALMDOC_ZLIB_PASSWORD: return PyUnicode_FromString("password");
    case PALMDOC_ZLIB_HOTSYNC: return PyUnicode_FromString("hotsync");
    default: Py_RETURN_NONE;
  }
}

// The options both ways share: bookmarks, charset, palm_charset, key,
// threads.
bool read_shared_options(PyObject* bookmarks, PyObject* charset, PyObject* palm_charset, PyObject* key,
                         PyObject* threads, BookOptions& out) {
  unsigned long thread_count = out.options.threads;
  if (!read_flag(bookmarks, out.options.bookmarks) || !copy_str_argument(charset, "charset", out.charset) ||
      !copy_str_argument(palm_charset, "palm_charset", out.palm_charset) ||
      !read_integer(threads, "threads", 0, 1024, thread_count) || !copy_text_argument(key, "key", out.key))
    return false;
  out.options.threads = static_cast<unsigned>(thread_count);
  return true;
}

PyObject* module_encode(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"text",     "title",           "compression", "best",     "clean",
                                   "reflow",   "chapters",        "chapter_pattern", "bookmarks", "charset",
                                   "palm_charset", "key",         "iterations",  "crypt_flags", "threads",
                                   nullptr};
  PyObject *text = nullptr, *title = nullptr, *compression = nullptr, *best = nullptr, *clean = nullptr,
           *reflow = nullptr, *chapters = nullptr, *chapter_pattern = nullptr, *bookmarks = nullptr,
           *charset = nullptr, *palm_charset = nullptr, *key = nullptr, *iterations = nullptr,
           *crypt_flags = nullptr, *threads = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$OOOOOOOOOOOOO:encode", const_cast<char**>(keywords), &text,
                                   &title, &compression, &best, &clean, &reflow, &chapters, &chapter_pattern,
                                   &bookmarks, &charset, &palm_charset, &key, &iterations, &crypt_flags, &threads))
    return nullptr;

  BookOptions book;
  unsigned long iteration_count = book.options.iterations, flags = book.options.crypt_flags;
  if (!copy_text_argument(title, "title", book.title) || !read_compression(compression, book.options.compression) ||
      !read_flag(best, book.options.best) || !read_flag(clean, book.options.clean) ||
      !read_flag(reflow, book.options.reflow) || !read_flag(chapters, book.options.chapters) ||
      !copy_str_argument(chapter_pattern, "chapter_pattern", book.chapter_pattern) ||
      !read_integer(iterations, "iterations", 0, 1000, iteration_count) ||
      !read_integer(crypt_flags, "crypt_flags", 0, 255, flags))
    return nullptr;
  book.options.iterations = static_cast<uint16_t>(iteration_count);
  book.options.crypt_flags = static_cast<uint8_t>(flags);

  // A str text has no byte form of its own: it goes to the library as
  // UTF-8, which is then its character set.
  PyObject* encoded = nullptr;
  HeldBuffer input;
  if (PyUnicode_Check(text)) {
    if (charset && charset != Py_None) {
      PyErr_SetString(PyExc_ValueError, "charset applies to a bytes text; a str text is always read as UTF-8");
      return nullptr;
    }
    encoded = PyUnicode_AsUTF8String(text);
    if (!encoded) return nullptr;
    bool held = input.hold(encoded);
    Py_DECREF(encoded);  // the held buffer keeps it alive
    if (!held) return nullptr;
    if (!book.charset.assign("UTF-8", 5)) return nullptr;
  } else if (!input.hold(text)) {
    return nullptr;
  }
  if (!read_shared_options(bookmarks, charset, palm_charset, key, threads, book)) return nullptr;
  book.attach();

  LibraryBuffer out;
  palmdoc_status status;
  Py_BEGIN_ALLOW_THREADS
  status = palmdoc_encode(input.data(), input.size(), &book.options, &out.buffer);
  Py_END_ALLOW_THREADS
  book.key.reset();
  if (status != PALMDOC_OK) return raise_status(status);
  return out.to_bytes();
}

PyObject* module_decode(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"pdb", "charset", "palm_charset", "bookmarks", "key", "threads", nullptr};
  PyObject *pdb = nullptr, *charset = nullptr, *palm_charset = nullptr, *bookmarks = nullptr, *key = nullptr,
           *threads = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOOOO:decode", const_cast<char**>(keywords), &pdb, &charset,
                                   &palm_charset, &bookmarks, &key, &threads))
    return nullptr;
  HeldBuffer input;
  if (!input.hold(pdb)) return nullptr;
  BookOptions book;
  if (!read_shared_options(bookmarks, charset, palm_charset, key, threads, book)) return nullptr;
  // With a charset the result is a str: the text the library writes in
  // that set, read back by Python's codec of the same name. A name Python
  // does not know is refused before any work is done.
  const bool as_str = book.charset.data != nullptr;
  if (as_str) {
    if (!PyCodec_KnownEncoding(book.charset.data)) {
      PyErr_Format(PyExc_LookupError, "charset '%s' has no Python codec to read the text back with", book.charset.data);
      return nullptr;
    }
  }
  book.attach();

  LibraryBuffer out;
  palmdoc_status status;
  Py_BEGIN_ALLOW_THREADS
  status = palmdoc_decode(input.data(), input.size(), &book.options, &out.buffer);
  Py_END_ALLOW_THREADS
  book.key.reset();
  if (status != PALMDOC_OK && status != PALMDOC_ERR_DAMAGED_BOOK) return raise_status(status);

  PyObject* text = nullptr;
  if (as_str) {
    // "replace" for a damaged book's partial text, which may end inside a
    // character; a whole book decodes strictly.
    text = PyUnicode_Decode(reinterpret_cast<const char*>(out.buffer.data), static_cast<Py_ssize_t>(out.buffer.size),
                            book.charset.data, status == PALMDOC_OK ? "strict" : "replace");
  } else {
    text = out.to_bytes();
  }
  if (!text || status == PALMDOC_OK) return text;
  raise_status(status, text);
  Py_DECREF(text);
  return nullptr;
}

// ------------------------------------------------------------------
// Inspection

// Builds a dict from "key", value pairs; steals the values' references
// and fails cleanly if any of them is null.
PyObject* build_dict(std::initializer_list<std::pair<const char*, PyObject*>> items) {
  PyObject* dict = PyDict_New();
  bool ok = dict != nullptr;
  for (const auto& [name, value] : items) {
    if (ok && (!value || PyDict_SetItemString(dict, name, value) < 0)) ok = false;
    Py_XDECREF(value);
  }
  if (!ok) {
    Py_XDECREF(dict);
    return nullptr;
  }
  return dict;
}

PyObject* bytes_of(const char* text) { return PyBytes_FromString(text); }
PyObject* latin1_of(const char* text) {
  return PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(std::strlen(text)), nullptr);
}
PyObject* number(unsigned long long value) { return PyLong_FromUnsignedLongLong(value); }

PyObject* bookmark_list(const palmdoc_book_info& info) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(info.bookmark_count));
  if (!list) return nullptr;
  for (size_t i = 0; i < info.bookmark_count; ++i) {
    const palmdoc_bookmark& mark = info.bookmarks[i];
    PyObject* entry = build_dict({{"name", bytes_of(mark.name)},
                                  {"offset", number(mark.offset)},
                                  {"record", number(mark.record)},
                                  {"sound", PyBool_FromLong(mark.sound)}});
    if (!entry) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), entry);
  }
  return list;
}

struct HeldInfo {
  palmdoc_book_info info{};
  HeldInfo() = default;
  HeldInfo(const HeldInfo&) = delete;
  HeldInfo& operator=(const HeldInfo&) = delete;
  ~HeldInfo() { palmdoc_book_info_free(&info); }
};

PyObject* module_info(PyObject*, PyObject* pdb) {
  HeldBuffer input;
  if (!input.hold(pdb)) return nullptr;
  HeldInfo held;
  palmdoc_status status;
  Py_BEGIN_ALLOW_THREADS
  status = palmdoc_info(input.data(), input.size(), &held.info);
  Py_END_ALLOW_THREADS
  if (status != PALMDOC_OK) return raise_status(status);
  const palmdoc_book_info& info = held.info;
  return build_dict({{"name", bytes_of(info.name)},
                     {"type", latin1_of(info.type)},
                     {"creator", latin1_of(info.creator)},
                     {"attributes", number(info.attributes)},
                     {"version", number(info.version)},
                     {"creation_date", number(info.creation_date)},
                     {"modification_date", number(info.modification_date)},
                     {"backup_date", number(info.backup_date)},
                     {"record_list_count", number(info.record_list_count)},
                     {"compression", number(info.compression)},
                     {"compression_name", compression_name(info.compression)},
                     {"text_length", number(info.text_length)},
                     {"record_count", number(info.record_count)},
                     {"record_size", number(info.record_size)},
                     {"position", number(info.position)},
                     {"text_records", number(info.text_records)},
                     {"missing_records", number(info.missing_records)},
                     {"encrypted", PyBool_FromLong(info.encrypted)},
                     {"iterations", number(info.iterations)},
                     {"crypt_flags", number(info.crypt_flags)},
                     {"bookmarks", bookmark_list(info)}});
}

// ------------------------------------------------------------------
// The module

PyDoc_STRVAR(compress_doc,
             "compress(data, best=False, *, codec='doc') -> bytes\n\n"
             "Compresses one record of text. codec 'doc' writes Doc LZ77 (the bytes\n"
             "every Doc writer's greedy parse gives; best=True the smallest encoding),\n"
             "'zlib' a zDoc record (a two-byte length, then a zlib stream; at most\n"
             "65535 bytes of text). The GIL is released while it works.");
PyDoc_STRVAR(decompress_doc,
             "decompress(data, *, codec='doc') -> bytes\n\n"
             "Decodes one record. A damaged record raises DamagedRecordError, whose\n"
             ".partial holds the bytes decoded before the damage.");
PyDoc_STRVAR(encode_doc,
             "encode(text, title, *, compression='doc', best=False, clean=True,\n"
             "       reflow=False, chapters=False, chapter_pattern=None,\n"
             "       bookmarks=False, charset=None, palm_charset=None, key=None,\n"
             "       iterations=0, crypt_flags=None, threads=0) -> bytes\n\n"
             "Encodes a whole book and returns the Doc file's bytes.\n"
             "text: bytes-like, taken as it is (or converted from charset to the\n"
             "book's palm_charset, CP1252 by default, when charset is given); or str,\n"
             "which is passed as UTF-8 with charset 'UTF-8' (charset may not be given).\n"
             "title: str (UTF-8) or bytes; stored in at most 31 bytes (a longer one\n"
             "keeps its first 28 and '...').\n"
             "compression: 'doc', 'stored', 'zlib', 'password' or 'hotsync'; the last\n"
             "two encrypt with key (str as UTF-8, or bytes), which is copied into\n"
             "memory the library wipes once the key is derived.\n"
             "threads: 0 or 1 works on the calling thread; N > 1 uses up to N threads.\n"
             "The GIL is released while it works.");
PyDoc_STRVAR(decode_doc,
             "decode(pdb, *, charset=None, palm_charset=None, bookmarks=False,\n"
             "       key=None, threads=0) -> bytes or str\n\n"
             "Decodes a Doc file to its text. Without charset the result is bytes,\n"
             "the text as the book stores it. With charset (a name both iconv and\n"
             "Python know, e.g. 'UTF-8') the result is str: the library converts the\n"
             "text from palm_charset (CP1252 by default) to charset and Python reads\n"
             "it back. key opens an encrypted book. A book with damaged records\n"
             "raises DamagedBookError, whose .partial holds the text decoded.\n"
             "The GIL is released while it works.");
PyDoc_STRVAR(info_doc,
             "info(pdb) -> dict\n\n"
             "What a Doc file says about itself, without decoding its text: the\n"
             "database header (name as bytes, type, creator, attributes, version,\n"
             "the three dates in seconds since 1904, record_list_count), record 0\n"
             "(compression and compression_name, text_length, record_count,\n"
             "record_size, position), text_records, missing_records, encrypted,\n"
             "iterations, crypt_flags and bookmarks (dicts of name as bytes, offset,\n"
             "record, sound).");

PyMethodDef module_methods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(module_compress)),
     METH_VARARGS | METH_KEYWORDS, compress_doc},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(module_decompress)),
     METH_VARARGS | METH_KEYWORDS, decompress_doc},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(module_encode)),
     METH_VARARGS | METH_KEYWORDS, encode_doc},
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(module_decode)),
     METH_VARARGS | METH_KEYWORDS, decode_doc},
    {"info", module_info, METH_O, info_doc},
    {nullptr, nullptr, 0, nullptr}};

PyDoc_STRVAR(module_doc,
             "Palm OS Doc e-books from plain text and back: the palmdoc library.\n\n"
             "compress() and decompress() work on one record and take the place of\n"
             "calibre's compress_doc() and decompress_doc(); encode() and decode()\n"
             "convert whole books in memory; info() reads a book's header. Errors\n"
             "are palmdoc.Error subclasses carrying the library's message.");

PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "palmdoc", module_doc, -1, module_methods,
                                 nullptr,                nullptr,   nullptr,    nullptr};

bool add_error_classes(PyObject* module) {
  for (int index = 0; index < status_count; ++index) {
    ErrorKind kind = error_kind(index);
    if (index > 0 && kind.status == PALMDOC_OK) continue;
    char qualified[64];
    PyOS_snprintf(qualified, sizeof qualified, "palmdoc.%s", kind.name);
    PyObject* bases = nullptr;
    if (index == 0) {
      bases = PyTuple_Pack(1, PyExc_Exception);
    } else if (kind.python_base) {
      bases = PyTuple_Pack(2, error_classes[0], kind.python_base);
    } else {
      bases = PyTuple_Pack(1, error_classes[0]);
    }
    if (!bases) return false;
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified, kind.doc, bases, nullptr);
    Py_DECREF(bases);
    if (!cls) return false;
    error_classes[index] = cls;  // the module keeps one reference, this table another
    Py_INCREF(cls);
    if (PyModule_AddObject(module, kind.name, cls) < 0) {
      Py_DECREF(cls);
      return false;
    }
  }
  return true;
}

}  // namespace

PyMODINIT_FUNC PyInit_palmdoc(void) {
  PyObject* module = PyModule_Create(&module_definition);
  if (!module) return nullptr;
  if (!add_error_classes(module) || PyModule_AddStringConstant(module, "__version__", palmdoc_version()) < 0 ||
      PyModule_AddIntConstant(module, "API_VERSION", PALMDOC_API_VERSION) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
