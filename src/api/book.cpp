// Whole books through the C interface. The converters write to files, so
// each call gives them an unnamed temporary file as their output and then
// hands its bytes to the caller: copied into one buffer, or passed to the
// write function in pieces. Text in memory is read where it lies; a
// caller's read function is drained into an unnamed temporary file first
// (the encoder needs the text's size before it writes, and the decoder
// reads records at their offsets). Memory stays flat whatever the size of
// the book: everything large waits on disk.
//
// The options become the converters' RunSettings. The key text is copied
// into the settings (which wipe it when they go) and the caller's copy is
// wiped at once, before anything else can fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "api/memory_reader.h"
#include "common/secure_wipe.h"
#include "convert/default_names.h"
#include "convert/chapter_pattern.h"
#include "convert/doc_front.h"
#include "convert/doc_to_text.h"
#include "convert/settings_rules.h"
#include "convert/text_to_doc.h"
#include "crypt/encryption_state.h"
#include "io/input_file.h"
#include "io/temporary_file.h"
#include "io/text_source.h"

namespace palmdoc::api {
namespace {

constexpr std::size_t copy_chunk = 1 << 16;
constexpr std::uint16_t default_iterations = 10;
constexpr std::uint16_t hotsync_default_iterations = 3;

// Where each field of palmdoc_options ends, in order (a field added to the
// struct is added here). A caller's struct gives the fields that end
// within its struct_size.
#define PALMDOC_FIELD_END(field) (offsetof(palmdoc_options, field) + sizeof(palmdoc_options::field))
constexpr std::size_t option_field_ends[] = {
    PALMDOC_FIELD_END(struct_size), PALMDOC_FIELD_END(title),        PALMDOC_FIELD_END(compression),
    PALMDOC_FIELD_END(best),        PALMDOC_FIELD_END(clean),        PALMDOC_FIELD_END(reflow),
    PALMDOC_FIELD_END(chapters),    PALMDOC_FIELD_END(chapter_pattern), PALMDOC_FIELD_END(iterations),
    PALMDOC_FIELD_END(crypt_flags), PALMDOC_FIELD_END(bookmarks),    PALMDOC_FIELD_END(charset),
    PALMDOC_FIELD_END(palm_charset), PALMDOC_FIELD_END(key_text),    PALMDOC_FIELD_END(key_text_length),
    PALMDOC_FIELD_END(threads),     PALMDOC_FIELD_END(notice),       PALMDOC_FIELD_END(notice_context),
    PALMDOC_FIELD_END(book),
};
#undef PALMDOC_FIELD_END

// Whether the caller's struct, by its struct_size, holds `end` bytes.
bool covers(const palmdoc_options* given, std::size_t end) { return given->struct_size >= end; }

bool has_notice(const palmdoc_options* o) {
  return o != nullptr && covers(o, offsetof(palmdoc_options, notice_context) + sizeof(void*)) && o->notice != nullptr;
}

// The converters' events that a caller's notice function takes.
class NoticeReport final : public ConversionReport {
 public:
  explicit NoticeReport(const palmdoc_options* options)
      : notice_(has_notice(options) ? options->notice : nullptr),
        context_(notice_ != nullptr ? options->notice_context : nullptr) {}

  void charset_guessed(std::string_view, std::string_view name) override {
    send(PALMDOC_NOTICE_CHARSET_GUESSED, 0, 0, name);
  }
  void palm_charset_guessed(std::string_view name) override {
    send(PALMDOC_NOTICE_PALM_CHARSET_GUESSED, 0, 0, name);
  }
  void palm_charset_chosen(std::string_view name) override {
    send(PALMDOC_NOTICE_PALM_CHARSET_GUESSED, 0, 0, name);
  }
  void record_damaged(std::uint32_t index, bool zlib) override {
    send(PALMDOC_NOTICE_RECORD_DAMAGED, index, zlib ? 1 : 0, {});
  }
  void text_records_missing(std::uint32_t count) override { send(PALMDOC_NOTICE_RECORDS_MISSING, count, 0, {}); }
  void chapters_found(std::size_t count) override { send(PALMDOC_NOTICE_CHAPTERS_FOUND, count, 0, {}); }

  // What a failed run leaves to explain its status.
  void failure(const ConversionResult& r) {
    if (r.failure == Failure::invalid_text) send(PALMDOC_NOTICE_INVALID_TEXT, r.offset, 0, r.detail);
  }

 private:
  void send(palmdoc_notice_kind kind, std::uint64_t number, int flag, std::string_view name) {
    if (notice_ == nullptr) return;
    const std::string text(name);
    palmdoc_notice n{};
    n.kind = kind;
    n.number = number;
    n.flag = flag;
    n.name = name.data() != nullptr ? text.c_str() : nullptr;
    notice_(context_, &n);
  }

  palmdoc_notice_fn notice_;
  void* context_;
};


// Takes the key text out of the options into `key` and wipes the caller's
// bytes, before anything can fail: whenever the caller's struct_size says
// its struct holds the two key fields (a struct filled by any header's
// palmdoc_options_init does), also when the size is refused afterwards.
// False when the key text is too long to be any key text or holds a zero
// byte.
bool take_key_text(const palmdoc_options* options, KeyText& key) {
  key = KeyText{};
  if (options == nullptr || !covers(options, offsetof(palmdoc_options, key_text_length) + sizeof(size_t)) ||
      options->key_text == nullptr) {
    return true;
  }
  const bool ok = key_text_assign(key, options->key_text, options->key_text_length);
  secure_wipe(options->key_text, options->key_text_length);
  return ok;
}

// The caller's options over the defaults. A struct from an older header is
// shorter: the fields it lacks keep their defaults. A struct larger than
// this library's comes from a newer header, whose fields this library
// cannot honour: refused.
palmdoc_status read_options(const palmdoc_options* given, palmdoc_options& o) {
  palmdoc_options_init(&o);
  if (given == nullptr) return PALMDOC_OK;
  if (given->struct_size > sizeof o) {
    return with_detail(PALMDOC_ERR_ARGUMENT, "struct_size is larger than this library's palmdoc_options: the "
                                             "caller was built against a newer palmdoc.h");
  }
  std::size_t whole = 0;
  for (const std::size_t end : option_field_ends) {
    if (end <= given->struct_size) whole = end;
  }
  std::memcpy(&o, given, whole);
  o.struct_size = sizeof o;
  return PALMDOC_OK;
}

bool names_auto(const char* name) { return strcasecmp(name, "auto") == 0; }

// The settings that the options ask for, checked by the library's rules;
// the key text goes in separately.
palmdoc_status settings_from(const palmdoc_options& o, RunDirection direction, RunSettings& s) {
  const bool encoding = direction == RunDirection::encoding;
  if (encoding) {
    const auto c = raw_value(o.compression);
    if (c != PALMDOC_STORED && c != PALMDOC_DOC && c != PALMDOC_ZLIB && c != PALMDOC_ZLIB_PASSWORD &&
        c != PALMDOC_ZLIB_HOTSYNC) {
      return with_detail(PALMDOC_ERR_ARGUMENT, "compression is not one of the palmdoc_compression values");
    }
  }
  if (o.chapter_pattern != nullptr && o.chapter_pattern[0] == '\0') {
    return with_detail(PALMDOC_ERR_ARGUMENT, "chapter_pattern is empty: leave it NULL for the built-in rule");
  }
  if ((o.charset != nullptr && o.charset[0] == '\0') || (o.palm_charset != nullptr && o.palm_charset[0] == '\0')) {
    return with_detail(PALMDOC_ERR_CHARSET, "a character set name is empty: leave it NULL for none");
  }
  s.clean = o.clean != 0;
  s.best = o.best != 0;
  s.reflow = o.reflow != 0;
  s.bookmarks = o.bookmarks != 0;
  s.chapters = o.chapters != 0;
  if (o.chapter_pattern != nullptr) {
    if (const ConversionResult r = compile_chapter_pattern(o.chapter_pattern, s.chapter_pattern); !r.ok()) {
      return with_detail(status_of(r.failure), r.detail);
    }
  }
  if (o.charset != nullptr) s.charset = names_auto(o.charset) ? "auto" : o.charset;
  if (o.palm_charset != nullptr) {
    s.palm_charset = names_auto(o.palm_charset) ? "auto" : o.palm_charset;
    s.palm_charset_given = true;
  }
  if (o.book != 0) apply_book(s);
  // The title is UTF-8 whatever the text's character set.
  s.title_charset = "UTF-8";
  s.threads = o.threads;
  if (encoding) {
    s.compression = static_cast<CompressionType>(o.compression);
    if (s.uses_zlib()) s.record_size = zlib_text_record_size;
    s.iterations = o.iterations != 0 ? o.iterations : s.hotsync() ? hotsync_default_iterations : default_iterations;
    s.crypt_flags = o.crypt_flags;
    if (s.hotsync()) s.crypt_flags |= crypt_flag_hotsync;
  }
  const SettingsCheck check = check_settings(s, direction);
  if (check.ok()) return PALMDOC_OK;
  const std::string reason = settings_reason(check);
  if (check.rule == SettingsRule::key_text_refused) return with_detail(PALMDOC_ERR_KEY_TEXT, reason);
  return with_detail(is_charset_rule(check.rule) ? PALMDOC_ERR_CHARSET : PALMDOC_ERR_ARGUMENT, reason);
}

// An unnamed temporary file as a descriptor that closes with the object.
struct Spool {
  OwnedFile file;
  int fd() const { return fileno(file.get()); }
};

// Hands the bytes of the finished output file to the caller: into one
// buffer allocated for it, or to the write function in pieces.
palmdoc_status deliver_to_buffer(int fd, palmdoc_buffer& out) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < 0) return PALMDOC_ERR_WRITE;
  const auto size = static_cast<std::size_t>(st.st_size);
  auto* data = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (data == nullptr) return PALMDOC_ERR_NO_MEMORY;
  if (!read_whole_at(fd, 0, data, size)) {
    std::free(data);
    return PALMDOC_ERR_WRITE;
  }
  out.data = data;
  out.size = size;
  return PALMDOC_OK;
}

palmdoc_status deliver_to_writer(int fd, palmdoc_write_fn write, void* context) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < 0) return PALMDOC_ERR_WRITE;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint8_t> chunk(copy_chunk);
  for (std::uint64_t at = 0; at < size;) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    if (!read_whole_at(fd, at, chunk.data(), take)) return PALMDOC_ERR_WRITE;
    if (write(context, chunk.data(), take) != 0) return PALMDOC_ERR_WRITE;
    at += take;
  }
  return PALMDOC_OK;
}

// A caller's read function as a C stream, for the spooling that unsized
// input gets. A negative answer, or one larger than asked, is an error.
struct ReadCookie {
  palmdoc_read_fn read;
  void* context;
};

ssize_t read_through_callback(void* cookie, char* buffer, size_t size) {
  auto* c = static_cast<ReadCookie*>(cookie);
  const long got = c->read(c->context, reinterpret_cast<std::uint8_t*>(buffer), size);
  if (got < 0 || static_cast<unsigned long>(got) > size) return -1;
  return static_cast<ssize_t>(got);
}

OwnedFile callback_stream(ReadCookie& cookie) {
  cookie_io_functions_t functions{};
  functions.read = read_through_callback;
  return OwnedFile(fopencookie(&cookie, "rb", functions));
}

// The encoder, from a text already opened, into `spool`.
palmdoc_status encode_into(const RunSettings& settings, std::string_view title, FileTextSource& text, Spool& spool,
                           const palmdoc_options* options) {
  NoticeReport report(options);
  const ConversionResult r =
      text_file_to_doc(settings, title, text, std::string(), OutputTarget::kept_descriptor(spool.fd(), ""), report);
  report.failure(r);
  return failure_status(r);
}

// The settings of a call, from its options: the key text first (wiped in
// the caller's memory whatever follows), then the options themselves.
palmdoc_status prepare(const palmdoc_options* options, RunDirection direction, RunSettings& settings,
                       std::string* title = nullptr) {
  const bool key_ok = take_key_text(options, settings.key_text);
  palmdoc_options o;
  if (palmdoc_status s = read_options(options, o); s != PALMDOC_OK) return s;
  if (!key_ok) {
    return with_detail(PALMDOC_ERR_KEY_TEXT, "the key text holds a zero byte or is longer than 32 bytes");
  }
  if (palmdoc_status s = settings_from(o, direction, settings); s != PALMDOC_OK) return s;
  if (title != nullptr && o.title != nullptr) *title = o.title;
  return PALMDOC_OK;
}

// The decoder, from a Doc file read through `reader`, into `spool`. The
// key text opens the book as the kind of key the book asks for.
palmdoc_status decode_into(RunSettings& settings, const ByteReader& reader, std::uint64_t size, Spool& spool,
                           bool& damaged, const palmdoc_options* options) {
  damaged = false;
  std::uint8_t header_bytes[doc_header_size];
  if (!reader.read_at(0, header_bytes, sizeof header_bytes)) return PALMDOC_ERR_NOT_DOC;
  const DocHeader header = load_doc_header(header_bytes);
  if (!is_doc_database_type(header)) return PALMDOC_ERR_NOT_DOC;
  DocIndex index;
  if (ConversionResult r = read_doc_front(header, reader, size, std::string(), index); !r.ok()) {
    return failure_status(r);
  }
  if (index.encrypted && !settings.key_text.empty()) settings.compression = index.type;
  NoticeReport report(options);
  const ConversionResult r = indexed_doc_to_text(
      settings, reader, index, std::optional<OutputTarget>(OutputTarget::kept_descriptor(spool.fd(), "")), report);
  report.failure(r);
  if (r.failure == Failure::damaged_records) {
    damaged = true;
    return PALMDOC_OK;
  }
  return failure_status(r);
}

palmdoc_status new_spool(Spool& spool) {
  spool.file.reset(unnamed_temporary_file());
  return spool.file ? PALMDOC_OK : PALMDOC_ERR_WRITE;
}

// A Doc file spooled from a read function, read at its offsets.
class DescriptorReader final : public ByteReader {
 public:
  explicit DescriptorReader(int fd) : fd_(fd) {}
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
    return read_whole_at(fd_, offset, out, length);
  }

 private:
  int fd_;
};

// Copies the read function's bytes into `spool`, at most `limit` of them.
palmdoc_status drain(palmdoc_read_fn read, void* context, Spool& spool, std::uint64_t limit, std::uint64_t& size) {
  std::vector<std::uint8_t> chunk(copy_chunk);
  size = 0;
  for (;;) {
    const long got = read(context, chunk.data(), chunk.size());
    if (got < 0 || static_cast<unsigned long>(got) > chunk.size()) return PALMDOC_ERR_READ;
    if (got == 0) break;
    size += static_cast<std::uint64_t>(got);
    if (size > limit) return PALMDOC_ERR_READ;
    if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), spool.file.get()) !=
        static_cast<std::size_t>(got)) {
      return PALMDOC_ERR_WRITE;
    }
  }
  return std::fflush(spool.file.get()) == 0 ? PALMDOC_OK : PALMDOC_ERR_WRITE;
}

// Where a call's finished output goes: into one buffer allocated for it,
// or to the caller's write function.
struct Delivery {
  palmdoc_buffer* buffer = nullptr;
  palmdoc_write_fn write = nullptr;
  void* context = nullptr;

  palmdoc_status operator()(int fd) const {
    return buffer != nullptr ? deliver_to_buffer(fd, *buffer) : deliver_to_writer(fd, write, context);
  }
};

// The first step of every call: the settings from the options (the key
// text wiped in the caller's memory first, whatever follows), then the
// call's own arguments. A call with a buffer for its output finds it
// emptied once the arguments are known to be good.
palmdoc_status begin_call(const palmdoc_options* options, RunDirection direction, bool arguments_ok,
                          RunSettings& settings, std::string* title = nullptr, palmdoc_buffer* out = nullptr) {
  const palmdoc_status prepared = prepare(options, direction, settings, title);
  if (!arguments_ok) return PALMDOC_ERR_ARGUMENT;
  if (out != nullptr) *out = palmdoc_buffer{nullptr, 0};
  return prepared;
}

// Encodes an opened text into a temporary file and delivers its bytes.
palmdoc_status encode_and_deliver(const RunSettings& settings, std::string_view title, FileTextSource& text,
                                  const palmdoc_options* options, const Delivery& deliver) {
  Spool spool;
  if (palmdoc_status s = new_spool(spool); s != PALMDOC_OK) return s;
  if (palmdoc_status s = encode_into(settings, title, text, spool, options); s != PALMDOC_OK) return s;
  return deliver(spool.fd());
}

// Decodes a Doc file into a temporary file and delivers its bytes. A book
// with damaged records is delivered with what could be read, and says so.
palmdoc_status decode_and_deliver(RunSettings& settings, const ByteReader& reader, std::uint64_t size,
                                  const palmdoc_options* options, const Delivery& deliver) {
  Spool spool;
  if (palmdoc_status s = new_spool(spool); s != PALMDOC_OK) return s;
  bool damaged = false;
  if (palmdoc_status s = decode_into(settings, reader, size, spool, damaged, options); s != PALMDOC_OK) return s;
  if (palmdoc_status s = deliver(spool.fd()); s != PALMDOC_OK) return s;
  return damaged ? PALMDOC_ERR_DAMAGED_BOOK : PALMDOC_OK;
}

// The title of a book encoded from a file when the options give none: the
// text's Gutenberg "Title:" line, in the text's character set, else the
// file's name.
std::string title_of_file(RunSettings& settings, const FileTextSource& text, const std::string& text_path) {
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), title_search_bytes)), '\0');
  if (!head.empty() && !text.read_at(0, reinterpret_cast<std::uint8_t*>(head.data()), head.size())) head.clear();
  std::string title = title_from_text(head);
  // An empty title_charset reads the title as UTF-8, or in the text's
  // character set when it is not UTF-8 (a guessed set among them).
  settings.title_charset.clear();
  if (!title.empty()) {
    if (!settings.charset.empty() && settings.charset != "auto") settings.title_charset = settings.charset;
    return title;
  }
  return title_from_file_name(text_path);
}

}  // namespace
}  // namespace palmdoc::api

extern "C" {

void palmdoc_options_init(palmdoc_options* options) {
  if (options == nullptr) return;
  std::memset(options, 0, sizeof *options);
  options->struct_size = sizeof *options;
  options->compression = PALMDOC_DOC;
  options->clean = 1;
}

palmdoc_status palmdoc_encode(const uint8_t* text, size_t size, const palmdoc_options* options, palmdoc_buffer* out) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    std::string title;
    const bool arguments_ok = out != nullptr && (text != nullptr || size == 0);
    if (palmdoc_status s = begin_call(options, RunDirection::encoding, arguments_ok, settings, &title, out);
        s != PALMDOC_OK) {
      return s;
    }
    FileTextSource source;
    if (ConversionResult r = source.open_memory(text, size); !r.ok()) return failure_status(r);
    return encode_and_deliver(settings, title, source, options, Delivery{out});
  });
}

palmdoc_status palmdoc_decode(const uint8_t* pdb, size_t size, const palmdoc_options* options, palmdoc_buffer* out) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    const bool arguments_ok = out != nullptr && (pdb != nullptr || size == 0);
    if (palmdoc_status s = begin_call(options, RunDirection::decoding, arguments_ok, settings, nullptr, out);
        s != PALMDOC_OK) {
      return s;
    }
    return decode_and_deliver(settings, MemoryReader(pdb, size), size, options, Delivery{out});
  });
}

palmdoc_status palmdoc_encode_stream(palmdoc_read_fn read, void* read_context, palmdoc_write_fn write,
                                     void* write_context, const palmdoc_options* options) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    std::string title;
    const bool arguments_ok = read != nullptr && write != nullptr;
    if (palmdoc_status s = begin_call(options, RunDirection::encoding, arguments_ok, settings, &title);
        s != PALMDOC_OK) {
      return s;
    }
    ReadCookie cookie{read, read_context};
    OwnedFile in = callback_stream(cookie);
    if (!in) return PALMDOC_ERR_NO_MEMORY;
    FileTextSource source;
    if (ConversionResult r = source.open_stream(in.get(), text_spool_limit(settings)); !r.ok()) {
      return failure_status(r);
    }
    return encode_and_deliver(settings, title, source, options, Delivery{nullptr, write, write_context});
  });
}

palmdoc_status palmdoc_decode_stream(palmdoc_read_fn read, void* read_context, palmdoc_write_fn write,
                                     void* write_context, const palmdoc_options* options) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    if (palmdoc_status s = begin_call(options, RunDirection::decoding, read != nullptr && write != nullptr, settings);
        s != PALMDOC_OK) {
      return s;
    }
    // The Doc file is read at its records' offsets: it waits on disk.
    Spool input;
    if (palmdoc_status s = new_spool(input); s != PALMDOC_OK) return s;
    std::uint64_t size = 0;
    if (palmdoc_status s = drain(read, read_context, input, max_doc_file_size, size); s != PALMDOC_OK) return s;
    return decode_and_deliver(settings, DescriptorReader(input.fd()), size, options,
                              Delivery{nullptr, write, write_context});
  });
}

palmdoc_status palmdoc_encode_file(const char* text_path, const char* book_path, const palmdoc_options* options) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    std::string title;
    const bool arguments_ok = text_path != nullptr && book_path != nullptr;
    if (palmdoc_status s = begin_call(options, RunDirection::encoding, arguments_ok, settings, &title);
        s != PALMDOC_OK) {
      return s;
    }
    FileTextSource source;
    if (ConversionResult r = source.open(text_path, text_spool_limit(settings)); !r.ok()) return failure_status(r);
    const bool titled = options != nullptr && options->title != nullptr;
    if (!titled) title = title_of_file(settings, source, text_path);
    ConversionReport quiet;
    return failure_status(
        text_file_to_doc(settings, title, source, text_path, OutputTarget::library_path(book_path), quiet));
  });
}

palmdoc_status palmdoc_decode_file(const char* book_path, const char* text_path, const palmdoc_options* options) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    if (palmdoc_status s = begin_call(options, RunDirection::decoding, book_path != nullptr, settings);
        s != PALMDOC_OK) {
      return s;
    }
    InputFile input;
    if (!input.open(book_path)) return failure_status(failed_to_open(Failure::open_input, book_path));
    DocIndex index;
    if (ConversionResult r = read_doc_front(input, book_path, index); !r.ok()) return failure_status(r);
    // The key text opens the book as the kind of key the book asks for.
    if (index.encrypted && !settings.key_text.empty()) settings.compression = index.type;
    const std::string target = text_path != nullptr ? std::string(text_path) : decoded_path_beside(book_path);
    ConversionReport quiet;
    const ConversionResult r = indexed_doc_to_text(
        settings, input, index, std::optional<OutputTarget>(OutputTarget::library_path(target)), quiet);
    return failure_status(r);
  });
}

}  // extern "C"
