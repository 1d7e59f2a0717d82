// The palmdoc module for Python 3: the library's C interface (palmdoc.h)
// under Python names, written against the CPython C API alone so that the
// module needs nothing beyond Python's own headers.
//
// Each function gathers its arguments while it holds the GIL: byte inputs
// are held through the buffer protocol (which keeps them alive and fixed in
// size), and the short strings of the options are copied into memory of
// the module's own. It then releases the GIL for the library's work, which
// touches no Python object, and takes it back to build the result. The
// library's errors become palmdoc.Error subclasses whose message is the
// library's detail of the failure (palmdoc_error_detail) and whose .status
// is its status number. Which options go together is the library's rule:
// the module only turns Python values into the C options, refusing a value
// of the wrong type with TypeError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <palmdoc.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string.h>
#include <strings.h>

namespace {

// ------------------------------------------------------------------
// Errors

// One exception class per status, indexed by the status number, made from
// the C header's table of statuses (PALMDOC_STATUS_TABLE): the class of
// PALMDOC_ERR_NOT_DOC is NotDocError, and its docstring is the table's
// "when". Index 0 (success) holds the base class palmdoc.Error, which also
// stands for any status this module does not know.
struct StatusRow {
  int status;
  const char* name;  // "ERR_NOT_DOC"
  const char* when;
};

constexpr StatusRow status_rows[] = {
#define PALMDOC_STATUS_ROW(name, value, sentence, when) {value, #name, when},
    PALMDOC_STATUS_TABLE(PALMDOC_STATUS_ROW)
#undef PALMDOC_STATUS_ROW
};

constexpr int status_count = static_cast<int>(sizeof status_rows / sizeof status_rows[0]);
PyObject* error_classes[status_count] = {};

constexpr bool rows_are_status_numbers() {
  for (int k = 0; k < status_count; ++k) {
    if (status_rows[k].status != k) return false;
  }
  return true;
}
static_assert(rows_are_status_numbers(), "the classes are indexed by status number");

// What is Python's own about a status's class: a built-in class it also
// derives from, and a sentence its docstring adds. Argument faults are also
// ValueErrors, allocation failures MemoryErrors and unknown character sets
// LookupErrors, so that code which handles those built-in kinds keeps
// working.
struct PythonSide {
  PyObject* python_base;
  const char* note;
};

PythonSide python_side(int status) {
  switch (status) {
    case PALMDOC_ERR_ARGUMENT: return {PyExc_ValueError, nullptr};
    case PALMDOC_ERR_NO_MEMORY: return {PyExc_MemoryError, nullptr};
    case PALMDOC_ERR_CHARSET: return {PyExc_LookupError, "For decode's str, also one Python does not know."};
    case PALMDOC_ERR_DAMAGED_RECORD: return {nullptr, ".partial holds the bytes decoded before the damage."};
    case PALMDOC_ERR_DAMAGED_BOOK: return {nullptr, ".partial holds the text decoded."};
    default: return {nullptr, nullptr};
  }
}

// The class name of a status: the words of its name after "ERR_", each
// capitalised, then "Error" ("ERR_NOT_DOC": "NotDocError").
void error_class_name(const char* status_name, char* out, std::size_t room) {
  const char* p = std::strncmp(status_name, "ERR_", 4) == 0 ? status_name + 4 : status_name;
  std::size_t n = 0;
  bool word_start = true;
  for (; *p != '\0' && n + 1 < room; ++p) {
    if (*p == '_') {
      word_start = true;
      continue;
    }
    const bool capital = *p >= 'A' && *p <= 'Z';
    out[n++] = word_start || !capital ? *p : static_cast<char>(*p - 'A' + 'a');
    word_start = false;
  }
  PyOS_snprintf(out + n, room - n, "Error");
}

// A status's docstring: its "when" as a sentence (capitalised unless it
// opens with a name such as chapter_pattern), then the Python side's note.
void error_class_doc(const char* when, const char* note, char* out, std::size_t room) {
  PyOS_snprintf(out, room, "%s.%s%s", when, note ? " " : "", note ? note : "");
  const char* word_end = std::strchr(when, ' ');
  const std::size_t word = word_end ? static_cast<std::size_t>(word_end - when) : std::strlen(when);
  if (out[0] >= 'a' && out[0] <= 'z' && std::memchr(when, '_', word) == nullptr) {
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
}

// Raises the class of `status` with the str `message` (a reference this
// takes over): its arguments are (message, status), str() of it is the
// message, and its attributes are .status and .partial (the output decoded
// before a damage, or None). Returns null for the caller to pass on.
PyObject* raise_error(palmdoc_status status, PyObject* message, PyObject* partial) {
  int index = static_cast<int>(status);
  PyObject* cls = index > 0 && index < status_count && error_classes[index] ? error_classes[index] : error_classes[0];
  if (!message) return nullptr;
  PyObject* error = PyObject_CallFunction(cls, "Oi", message, index);
  Py_DECREF(message);
  if (!error) return nullptr;
  PyObject* status_number = PyLong_FromLong(index);
  bool ok = status_number && PyObject_SetAttrString(error, "status", status_number) == 0 &&
            PyObject_SetAttrString(error, "partial", partial ? partial : Py_None) == 0;
  Py_XDECREF(status_number);
  if (ok) PyErr_SetObject(cls, error);
  Py_DECREF(error);
  return nullptr;
}

// The same with the library's detail of the failure as the message: the
// calling thread's, and the library ran on this thread.
PyObject* raise_status(palmdoc_status status, PyObject* partial = nullptr) {
  const char* detail = palmdoc_error_detail();
  const char* message = detail[0] != '\0' ? detail : palmdoc_strerror(status);
  // A detail may hold a caller's bytes (a path, a character-set name)
  // that are not UTF-8: they are shown escaped.
  return raise_error(status,
                     PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "backslashreplace"),
                     partial);
}

// Raises the class of `status` for a fault the module finds itself, with
// its own message (`format` with one %s); false for the caller to pass on.
bool with_module_detail(palmdoc_status status, const char* format, const char* subject) {
  raise_error(status, PyUnicode_FromFormat(format, subject), nullptr);
  return false;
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
  // Room for `length` bytes and a NUL after them; false (with MemoryError
  // raised) when out of memory.
  bool allocate(size_t length) {
    reset();
    data = static_cast<char*>(PyMem_RawCalloc(length + 1, 1));
    if (!data) {
      PyErr_NoMemory();
      return false;
    }
    size = length;
    return true;
  }
  // Copies `length` bytes.
  bool assign(const char* bytes, size_t length) {
    if (!allocate(length)) return false;
    std::memcpy(data, bytes, length);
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

// Copies the characters of the str `text` into `out` as UTF-8, encoded
// here straight into memory of the module's own. No bytes object is made
// on the way: CPython hands out one shared object for every one-byte bytes
// value (and for the empty one), so wiping a key's or a title's bytes
// object could change b"T" everywhere in the process; and none of the
// str's own cached forms is asked for, so no copy of a key stays behind on
// the caller's object. A lone surrogate raises UnicodeEncodeError, as
// str.encode('utf-8') does.
bool copy_utf8(PyObject* text, OwnedBytes& out) {
  const Py_ssize_t length = PyUnicode_GetLength(text);
  if (length < 0) return false;
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  size_t size = 0;
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      PyObject* error = PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", "utf-8", text, i, i + 1,
                                              "surrogates not allowed");
      if (error) {
        PyErr_SetObject(PyExc_UnicodeEncodeError, error);
        Py_DECREF(error);
      }
      return false;
    }
    size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  if (!out.allocate(size)) return false;
  auto* at = reinterpret_cast<unsigned char*>(out.data);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c < 0x80) {
      *at++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *at++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *at++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      *at++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *at++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *at++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *at++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// Copies a str (as UTF-8) or a bytes-like object into `out`; None leaves it
// empty. `what` names the argument in the TypeError.
bool copy_text_argument(PyObject* value, const char* what, OwnedBytes& out, bool* given = nullptr) {
  if (given) *given = false;
  if (!value || value == Py_None) return true;
  if (given) *given = true;
  if (PyUnicode_Check(value)) return copy_utf8(value, out);
  if (PyObject_CheckBuffer(value)) {
    HeldBuffer held;
    if (!held.hold(value)) return false;
    return out.assign(static_cast<const char*>(held.view.buf), held.size());
  }
  PyErr_Format(PyExc_TypeError, "%s must be str or bytes, not %.100s", what, Py_TYPE(value)->tp_name);
  return false;
}

// A title: as copy_text_argument, and refused (ValueError) when it holds a
// NUL, which would end it early in the C string the library reads.
bool copy_title_argument(PyObject* value, OwnedBytes& out) {
  if (!copy_text_argument(value, "title", out)) return false;
  if (out.data && std::memchr(out.data, '\0', out.size) != nullptr) {
    PyErr_SetString(PyExc_ValueError, "title must not contain NUL characters");
    return false;
  }
  return true;
}

// A str option copied as UTF-8 (None leaves it empty).
bool copy_str_argument(PyObject* value, const char* what, OwnedBytes& out) {
  if (!value || value == Py_None) return true;
  if (!PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be str, not %.100s", what, Py_TYPE(value)->tp_name);
    return false;
  }
  if (!copy_utf8(value, out)) return false;
  if (std::memchr(out.data, '\0', out.size) != nullptr) {
    PyErr_Format(PyExc_ValueError, "%s must not contain NUL characters", what);
    return false;
  }
  return true;
}

// A flag: True or False, or an int (0 is false); None keeps the default.
// Anything else is refused, so that a value meant for another option (a
// pattern given to chapters, say) is not taken as true.
bool read_flag(PyObject* value, const char* what, int& out) {
  if (!value || value == Py_None) return true;
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be bool, not %.100s", what, Py_TYPE(value)->tp_name);
    return false;
  }
  const int truth = PyObject_IsTrue(value);
  if (truth < 0) return false;
  out = truth;
  return true;
}

// A count option (iterations, crypt_flags, threads): an int of 0 or more.
// Its limits are the library's, one rule for every entry point
// (iterations 1 to 1000, the four flag bits, threads kept to 8): a number
// beyond what the C field holds is passed as the field's largest value, so
// that the library's own rule judges it and says so in its own words.
bool read_count(PyObject* value, const char* what, unsigned long field_max, unsigned long& out) {
  if (!value || value == Py_None) return true;
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be int, not %.100s", what, Py_TYPE(value)->tp_name);
    return false;
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (number == -1 && PyErr_Occurred()) return false;
  if (overflow < 0 || (overflow == 0 && number < 0)) {
    PyErr_Format(PyExc_ValueError, "%s must be 0 or more", what);
    return false;
  }
  out = overflow > 0 || static_cast<unsigned long long>(number) > field_max ? field_max
                                                                             : static_cast<unsigned long>(number);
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
  PyObject* best_value = nullptr;
  const char* codec_name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|O$s:compress", const_cast<char**>(keywords), &view,
                                   &best_value, &codec_name))
    return nullptr;
  HeldBuffer input;
  input.view = view;
  input.held = true;
  int best = 0;
  if (!read_flag(best_value, "best", best)) return nullptr;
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

// The keyword options of encode() and encode_file() beside the text and
// the title, in the order of their signatures.
struct EncodeArguments {
  PyObject *compression = nullptr, *best = nullptr, *clean = nullptr, *reflow = nullptr, *chapters = nullptr,
           *chapter_pattern = nullptr, *bookmarks = nullptr, *charset = nullptr, *palm_charset = nullptr,
           *key = nullptr, *iterations = nullptr, *crypt_flags = nullptr, *threads = nullptr, *book = nullptr;
};

// The keyword options of decode() and decode_file() beside the book.
struct DecodeArguments {
  PyObject *charset = nullptr, *palm_charset = nullptr, *bookmarks = nullptr, *key = nullptr, *threads = nullptr;
};

#define PALMDOC_ENCODE_KEYWORDS                                                                              \
  "compression", "best", "clean", "reflow", "chapters", "chapter_pattern", "bookmarks", "charset",           \
      "palm_charset", "key", "iterations", "crypt_flags", "threads", "book"
#define PALMDOC_ENCODE_FORMAT "OOOOOOOOOOOOOO"
#define PALMDOC_ENCODE_TARGETS(a)                                                                            \
  &(a).compression, &(a).best, &(a).clean, &(a).reflow, &(a).chapters, &(a).chapter_pattern, &(a).bookmarks, \
      &(a).charset, &(a).palm_charset, &(a).key, &(a).iterations, &(a).crypt_flags, &(a).threads, &(a).book
#define PALMDOC_DECODE_KEYWORDS "charset", "palm_charset", "bookmarks", "key", "threads"
#define PALMDOC_DECODE_FORMAT "OOOOO"
#define PALMDOC_DECODE_TARGETS(a) &(a).charset, &(a).palm_charset, &(a).bookmarks, &(a).key, &(a).threads

// The options both ways share: bookmarks, charset, palm_charset, key,
// threads.
bool read_shared_options(PyObject* bookmarks, PyObject* charset, PyObject* palm_charset, PyObject* key,
                         PyObject* threads, BookOptions& out) {
  unsigned long thread_count = out.options.threads;
  if (!read_flag(bookmarks, "bookmarks", out.options.bookmarks) ||
      !copy_str_argument(charset, "charset", out.charset) ||
      !copy_str_argument(palm_charset, "palm_charset", out.palm_charset) ||
      !read_count(threads, "threads", UINT_MAX, thread_count) || !copy_text_argument(key, "key", out.key))
    return false;
  out.options.threads = static_cast<unsigned>(thread_count);
  return true;
}

// The encoding options; `text_is_str`: the text is a str, passed as UTF-8.
// book=True is the program's --book, as the library's book option means it:
// the text's character set guessed (unless charset names it, or the text
// is a str), its paragraphs joined, a bookmark at each chapter, and a
// Gutenberg edition opening at its work.
bool read_encode_options(const EncodeArguments& a, bool text_is_str, BookOptions& book) {
  unsigned long iteration_count = book.options.iterations, flags = book.options.crypt_flags;
  int as_book = 0;
  if (!read_compression(a.compression, book.options.compression) || !read_flag(a.best, "best", book.options.best) ||
      !read_flag(a.clean, "clean", book.options.clean) || !read_flag(a.reflow, "reflow", book.options.reflow) ||
      !read_flag(a.chapters, "chapters", book.options.chapters) || !read_flag(a.book, "book", as_book) ||
      !copy_str_argument(a.chapter_pattern, "chapter_pattern", book.chapter_pattern) ||
      !read_count(a.iterations, "iterations", UINT16_MAX, iteration_count) ||
      !read_count(a.crypt_flags, "crypt_flags", UINT8_MAX, flags))
    return false;
  book.options.iterations = static_cast<uint16_t>(iteration_count);
  book.options.crypt_flags = static_cast<uint8_t>(flags);
  if (text_is_str && a.charset && a.charset != Py_None) {
    PyErr_SetString(PyExc_ValueError, "charset applies to a bytes text; a str text is always read as UTF-8");
    return false;
  }
  if (!read_shared_options(a.bookmarks, a.charset, a.palm_charset, a.key, a.threads, book)) return false;
  if (text_is_str && !book.charset.assign("UTF-8", 5)) return false;
  if (as_book) {
    if (a.reflow == Py_False || a.chapters == Py_False) {
      PyErr_SetString(PyExc_ValueError, "book=True turns on reflow and chapters; leave them out");
      return false;
    }
    book.options.book = 1;
  }
  return true;
}

PyObject* module_encode(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"text", "title", PALMDOC_ENCODE_KEYWORDS, nullptr};
  PyObject *text = nullptr, *title = nullptr;
  EncodeArguments a;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$" PALMDOC_ENCODE_FORMAT ":encode", const_cast<char**>(keywords),
                                   &text, &title, PALMDOC_ENCODE_TARGETS(a)))
    return nullptr;

  BookOptions book;
  if (!copy_title_argument(title, book.title)) return nullptr;
  // A str text has no byte form of its own: it goes to the library as
  // UTF-8, which is then its character set.
  OwnedBytes str_text;
  HeldBuffer input;
  const uint8_t* data = nullptr;
  size_t size = 0;
  const bool text_is_str = PyUnicode_Check(text);
  if (text_is_str) {
    if (!copy_utf8(text, str_text)) return nullptr;
    data = reinterpret_cast<const uint8_t*>(str_text.data);
    size = str_text.size;
  } else if (input.hold(text)) {
    data = input.data();
    size = input.size();
  } else {
    return nullptr;
  }
  if (!read_encode_options(a, text_is_str, book)) return nullptr;
  book.attach();

  LibraryBuffer out;
  palmdoc_status status;
  Py_BEGIN_ALLOW_THREADS
  status = palmdoc_encode(data, size, &book.options, &out.buffer);
  Py_END_ALLOW_THREADS
  book.key.reset();
  if (status != PALMDOC_OK) return raise_status(status);
  return out.to_bytes();
}

// With a charset, decode() asks the library for UTF-8, whatever the name,
// and builds its str from that. Going through the named set and back
// through Python's codec of the same name would change characters where
// iconv's table and Python's differ (Shift_JIS 0x5C is a yen sign to one
// and a backslash to the other). The name is still checked to be one
// Python knows. (decode_file writes the named set itself, as the program
// does: no Python codec takes part there.)
bool check_charset_name(const BookOptions& book) {
  if (!book.charset.data || PyCodec_KnownEncoding(book.charset.data)) return true;
  // CharsetError, which is also a LookupError, as Python's own codec lookup raises.
  return with_module_detail(PALMDOC_ERR_CHARSET, "charset '%s' is not a character set Python knows",
                            book.charset.data);
}

PyObject* module_decode(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"pdb", PALMDOC_DECODE_KEYWORDS, nullptr};
  PyObject* pdb = nullptr;
  DecodeArguments a;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$" PALMDOC_DECODE_FORMAT ":decode", const_cast<char**>(keywords),
                                   &pdb, PALMDOC_DECODE_TARGETS(a)))
    return nullptr;
  HeldBuffer input;
  if (!input.hold(pdb)) return nullptr;
  BookOptions book;
  if (!read_shared_options(a.bookmarks, a.charset, a.palm_charset, a.key, a.threads, book)) return nullptr;
  // With a charset the result is a str, built from the library's UTF-8.
  // "auto" goes to the library as it is, which refuses it when decoding.
  const bool as_str = book.charset.data != nullptr;
  if (as_str && strcasecmp(book.charset.data, "auto") != 0) {
    if (!check_charset_name(book) || !book.charset.assign("UTF-8", 5)) return nullptr;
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
    text = PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(out.buffer.data),
                                static_cast<Py_ssize_t>(out.buffer.size), status == PALMDOC_OK ? "strict" : "replace");
  } else {
    text = out.to_bytes();
  }
  if (!text || status == PALMDOC_OK) return text;
  raise_status(status, text);
  Py_DECREF(text);
  return nullptr;
}

// A path argument (str, bytes or os.PathLike) as the bytes the file system
// takes; null (with the error raised) when it is none of those or holds a
// NUL.
PyObject* path_bytes(PyObject* path) {
  PyObject* converted = nullptr;
  if (!PyUnicode_FSConverter(path, &converted)) return nullptr;
  return converted;
}

// A reference released at the end of its scope.
struct Held {
  PyObject* object;
  explicit Held(PyObject* o) : object(o) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { Py_XDECREF(object); }
};

PyObject* module_encode_file(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"text_path", "book_path", "title", PALMDOC_ENCODE_KEYWORDS, nullptr};
  PyObject *text_path = nullptr, *book_path = nullptr, *title = nullptr;
  EncodeArguments a;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|O$" PALMDOC_ENCODE_FORMAT ":encode_file",
                                   const_cast<char**>(keywords), &text_path, &book_path, &title,
                                   PALMDOC_ENCODE_TARGETS(a)))
    return nullptr;
  Held text_name(path_bytes(text_path));
  if (!text_name.object) return nullptr;
  Held book_name(path_bytes(book_path));
  if (!book_name.object) return nullptr;
  BookOptions book;
  if (!copy_title_argument(title, book.title) || !read_encode_options(a, false, book)) return nullptr;
  book.attach();
  palmdoc_status status;
  const char* from = PyBytes_AS_STRING(text_name.object);
  const char* to = PyBytes_AS_STRING(book_name.object);
  Py_BEGIN_ALLOW_THREADS
  status = palmdoc_encode_file(from, to, &book.options);
  Py_END_ALLOW_THREADS
  book.key.reset();
  if (status != PALMDOC_OK) return raise_status(status);
  Py_RETURN_NONE;
}

PyObject* module_decode_file(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"book_path", "text_path", PALMDOC_DECODE_KEYWORDS, nullptr};
  PyObject *book_path = nullptr, *text_path = Py_None;
  DecodeArguments a;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$" PALMDOC_DECODE_FORMAT ":decode_file",
                                   const_cast<char**>(keywords), &book_path, &text_path, PALMDOC_DECODE_TARGETS(a)))
    return nullptr;
  Held book_name(path_bytes(book_path));
  if (!book_name.object) return nullptr;
  Held text_name(text_path == Py_None ? nullptr : path_bytes(text_path));
  if (text_path != Py_None && !text_name.object) return nullptr;
  BookOptions book;
  if (!read_shared_options(a.bookmarks, a.charset, a.palm_charset, a.key, a.threads, book)) return nullptr;
  book.attach();
  palmdoc_status status;
  const char* from = PyBytes_AS_STRING(book_name.object);
  const char* to = text_name.object ? PyBytes_AS_STRING(text_name.object) : nullptr;
  Py_BEGIN_ALLOW_THREADS
  status = palmdoc_decode_file(from, to, &book.options);
  Py_END_ALLOW_THREADS
  book.key.reset();
  if (status != PALMDOC_OK) return raise_status(status);
  Py_RETURN_NONE;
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

// Each docstring opens with the function's signature and "--", which
// Python keeps as __text_signature__ for inspect.signature and help().
PyDoc_STRVAR(compress_doc,
             "compress($module, /, data, best=False, *, codec='doc')\n--\n\n"
             "Compresses one record of text and returns its bytes. codec 'doc' writes\n"
             "Doc LZ77 (the bytes every Doc writer's greedy parse gives; best=True the\n"
             "smallest encoding), 'zlib' a zDoc record (a two-byte length, then a zlib\n"
             "stream; at most 65535 bytes of text). The GIL is released while it works.");
PyDoc_STRVAR(decompress_doc,
             "decompress($module, /, data, *, codec='doc')\n--\n\n"
             "Decodes one record and returns its text. A damaged record raises\n"
             "DamagedRecordError, whose .partial holds the bytes decoded before the damage.");
PyDoc_STRVAR(encode_doc,
             "encode($module, /, text, title, *, compression='doc', best=False, clean=True, "
             "reflow=False, chapters=False, chapter_pattern=None, bookmarks=False, charset=None, "
             "palm_charset=None, key=None, iterations=0, crypt_flags=0, threads=0, book=False)\n--\n\n"
             "Encodes a whole book and returns the Doc file's bytes.\n"
             "text: bytes-like, taken as it is (or converted from charset to the\n"
             "book's palm_charset, CP1252 by default, when charset is given); or str,\n"
             "which is passed as UTF-8 with charset 'UTF-8' (charset may not be given).\n"
             "title: str (UTF-8) or bytes, without NUL; stored in at most 31 bytes (a\n"
             "longer one keeps its first 28 and '...').\n"
             "compression: 'doc', 'stored', 'zlib', 'password' or 'hotsync'; the last\n"
             "two encrypt with key (str as UTF-8, or bytes), which is copied into\n"
             "memory the library wipes once the key is derived.\n"
             "book=True: what the program's --book does (charset 'auto' unless one is\n"
             "named, reflow and chapters).\n"
             "Flags take True or False; options that do not go together raise\n"
             "ArgumentError, character sets that cannot serve CharsetError.\n"
             "threads: 0 or 1 works on the calling thread; N > 1 uses up to N threads.\n"
             "The GIL is released while it works.");
PyDoc_STRVAR(decode_doc,
             "decode($module, /, pdb, *, charset=None, palm_charset=None, bookmarks=False, key=None, "
             "threads=0)\n--\n\n"
             "Decodes a Doc file to its text. Without charset the result is bytes,\n"
             "the text as the book stores it. With charset (a name Python knows,\n"
             "e.g. 'UTF-8') the result is str: the library converts the text from\n"
             "palm_charset (CP1252 by default; 'auto' guesses it) to UTF-8, and the\n"
             "str is built from that. key opens an encrypted book. A book with\n"
             "damaged records raises DamagedBookError, whose .partial holds the text\n"
             "decoded. The GIL is released while it works.");
PyDoc_STRVAR(encode_file_doc,
             "encode_file($module, /, text_path, book_path, title=None, *, compression='doc', "
             "best=False, clean=True, reflow=False, chapters=False, chapter_pattern=None, "
             "bookmarks=False, charset=None, palm_charset=None, key=None, iterations=0, crypt_flags=0, "
             "threads=0, book=False)\n--\n\n"
             "Encodes the text file at text_path into a Doc file at book_path\n"
             "(str, bytes or os.PathLike; a pipe or FIFO is read once). The book is\n"
             "written whole or not at all: into a temporary file beside it, renamed\n"
             "over book_path when the work succeeds. title None takes the text's\n"
             "Project Gutenberg 'Title:' line, else the file's name without its\n"
             "extension. The options are encode()'s; the text's bytes are taken as\n"
             "they are unless charset names their character set. Returns None.");
PyDoc_STRVAR(decode_file_doc,
             "decode_file($module, /, book_path, text_path=None, *, charset=None, palm_charset=None, "
             "bookmarks=False, key=None, threads=0)\n--\n\n"
             "Decodes the Doc file at book_path into a text file at text_path (str,\n"
             "bytes or os.PathLike), written whole or not at all; text_path None\n"
             "writes NAME.txt beside the book, NAME being its file name less '.pdb'\n"
             "or '.prc'. With charset the text is written in that character set.\n"
             "A book with damaged records writes the text decoded and raises\n"
             "DamagedBookError. Returns None.");
PyDoc_STRVAR(info_doc,
             "info($module, pdb, /)\n--\n\n"
             "What a Doc file says about itself, without decoding its text, as a dict:\n"
             "the database header (name as bytes, type, creator, attributes, version,\n"
             "the three dates in seconds since 1904, record_list_count), record 0\n"
             "(compression and compression_name, text_length, record_count,\n"
             "record_size, position), text_records, missing_records, encrypted,\n"
             "iterations, crypt_flags and bookmarks (dicts of name as bytes, offset,\n"
             "record, sound).");

template <typename F>
PyCFunction as_method(F function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(function));
}

PyMethodDef module_methods[] = {
    {"compress", as_method(module_compress), METH_VARARGS | METH_KEYWORDS, compress_doc},
    {"decompress", as_method(module_decompress), METH_VARARGS | METH_KEYWORDS, decompress_doc},
    {"encode", as_method(module_encode), METH_VARARGS | METH_KEYWORDS, encode_doc},
    {"decode", as_method(module_decode), METH_VARARGS | METH_KEYWORDS, decode_doc},
    {"encode_file", as_method(module_encode_file), METH_VARARGS | METH_KEYWORDS, encode_file_doc},
    {"decode_file", as_method(module_decode_file), METH_VARARGS | METH_KEYWORDS, decode_file_doc},
    {"info", module_info, METH_O, info_doc},
    {nullptr, nullptr, 0, nullptr}};

PyDoc_STRVAR(module_doc,
             "Palm OS Doc e-books from plain text and back: the palmdoc library.\n\n"
             "compress() and decompress() work on one record and take the place of\n"
             "calibre's compress_doc() and decompress_doc(); encode() and decode()\n"
             "convert whole books in memory, encode_file() and decode_file() from\n"
             "file to file; info() reads a book's header. Errors are palmdoc.Error\n"
             "subclasses: str() of one is the library's message, .status its number.");

PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "palmdoc", module_doc, -1, module_methods,
                                 nullptr,                nullptr,   nullptr,    nullptr};

// str() of a palmdoc.Error is its message alone, not the tuple of its
// arguments (message, status).
PyObject* error_str(PyObject*, PyObject* self) {
  PyObject* args = PyObject_GetAttrString(self, "args");
  if (!args) return nullptr;
  PyObject* text = PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0 ? PyObject_Str(PyTuple_GET_ITEM(args, 0))
                                                                      : PyUnicode_FromString("");
  Py_DECREF(args);
  return text;
}

PyMethodDef error_str_method = {"__str__", error_str, METH_O, "The error's message."};

// The class dict of palmdoc.Error: __str__ as a method of its instances.
PyObject* error_dict() {
  PyObject* function = PyCFunction_New(&error_str_method, nullptr);
  if (!function) return nullptr;
  PyObject* method = PyInstanceMethod_New(function);
  Py_DECREF(function);
  if (!method) return nullptr;
  PyObject* dict = PyDict_New();
  if (!dict || PyDict_SetItemString(dict, "__str__", method) < 0) {
    Py_XDECREF(dict);
    Py_DECREF(method);
    return nullptr;
  }
  Py_DECREF(method);
  return dict;
}

bool add_error_classes(PyObject* module) {
  for (int index = 0; index < status_count; ++index) {
    char name[64];
    char doc[256];
    const PythonSide side = python_side(index);
    if (index == 0) {
      PyOS_snprintf(name, sizeof name, "Error");
      PyOS_snprintf(doc, sizeof doc, "The base class of every error the palmdoc library reports.");
    } else {
      error_class_name(status_rows[index].name, name, sizeof name);
      error_class_doc(status_rows[index].when, side.note, doc, sizeof doc);
    }
    char qualified[80];
    PyOS_snprintf(qualified, sizeof qualified, "palmdoc.%s", name);
    PyObject* bases = nullptr;
    if (index == 0) {
      bases = PyTuple_Pack(1, PyExc_Exception);
    } else if (side.python_base) {
      bases = PyTuple_Pack(2, error_classes[0], side.python_base);
    } else {
      bases = PyTuple_Pack(1, error_classes[0]);
    }
    if (!bases) return false;
    PyObject* dict = index == 0 ? error_dict() : nullptr;
    if (index == 0 && !dict) {
      Py_DECREF(bases);
      return false;
    }
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified, doc, bases, dict);
    Py_XDECREF(dict);
    Py_DECREF(bases);
    if (!cls) return false;
    error_classes[index] = cls;  // the module keeps one reference, this table another
    Py_INCREF(cls);
    if (PyModule_AddObject(module, name, cls) < 0) {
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
