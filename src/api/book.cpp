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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "api/memory_reader.h"
#include "common/secure_wipe.h"
#include "convert/chapter_pattern.h"
#include "convert/doc_front.h"
#include "convert/doc_to_text.h"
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
constexpr std::uint16_t max_iterations = 1000;
constexpr std::uint8_t known_crypt_flags =
    crypt_flag_single_salt | crypt_flag_no_saving | crypt_flag_hotsync | crypt_flag_program_name;

bool known_compression(std::underlying_type_t<palmdoc_compression> c) {
  return c == PALMDOC_STORED || c == PALMDOC_DOC || c == PALMDOC_ZLIB || c == PALMDOC_ZLIB_PASSWORD ||
         c == PALMDOC_ZLIB_HOTSYNC;
}

// Takes the key text out of the options into `key` and wipes the caller's
// bytes, whatever happens next. False when it is too long to be any key
// text or holds a zero byte.
bool take_key_text(const palmdoc_options* options, KeyText& key) {
  key = KeyText{};
  if (options == nullptr || options->struct_size < sizeof(palmdoc_options) || options->key_text == nullptr) {
    return true;
  }
  const bool ok = key_text_assign(key, options->key_text, options->key_text_length);
  secure_wipe(options->key_text, options->key_text_length);
  return ok;
}

// The settings that the options ask for; the key text goes in separately.
palmdoc_status settings_from(const palmdoc_options* given, bool encoding, RunSettings& s) {
  palmdoc_options defaults;
  palmdoc_options_init(&defaults);
  if (given != nullptr && given->struct_size < sizeof(palmdoc_options)) return PALMDOC_ERR_ARGUMENT;
  const palmdoc_options& o = given != nullptr ? *given : defaults;
  if (!known_compression(raw_value(o.compression))) return PALMDOC_ERR_ARGUMENT;
  if (o.iterations > max_iterations || (o.crypt_flags & ~known_crypt_flags) != 0) return PALMDOC_ERR_ARGUMENT;
  if (o.chapters && o.chapter_pattern != nullptr && o.chapter_pattern[0] == '\0') return PALMDOC_ERR_ARGUMENT;
  s.strip_text = o.clean != 0;
  s.best = o.best != 0;
  s.reflow = o.reflow != 0;
  s.bookmarks = o.bookmarks != 0;
  s.chapters = o.chapters != 0;
  if (o.chapters && o.chapter_pattern != nullptr) {
    if (const ConversionResult r = compile_chapter_pattern(o.chapter_pattern, s.chapter_pattern); !r.ok()) {
      return status_of(r.failure);
    }
  }
  if (o.charset != nullptr) {
    if (o.charset[0] == '\0') return PALMDOC_ERR_CHARSET;
    if (!encoding && std::strcmp(o.charset, "auto") == 0) return PALMDOC_ERR_ARGUMENT;
    s.charset = o.charset;
  }
  if (o.palm_charset != nullptr) {
    if (o.palm_charset[0] == '\0') return PALMDOC_ERR_CHARSET;
    s.palm_charset = o.palm_charset;
  }
  // The title is UTF-8 whatever the text's character set.
  s.title_charset = "UTF-8";
  s.threads = o.threads == 0 ? 1 : o.threads;
  if (encoding) {
    s.compression = static_cast<CompressionType>(o.compression);
    if (s.uses_zlib()) s.record_size = zlib_text_record_size;
    s.iterations = o.iterations != 0 ? o.iterations : s.hotsync() ? hotsync_default_iterations : default_iterations;
    s.crypt_flags = o.crypt_flags;
    if (s.hotsync()) s.crypt_flags |= crypt_flag_hotsync;
  }
  return PALMDOC_OK;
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
palmdoc_status encode_into(const RunSettings& settings, std::string_view title, FileTextSource& text, Spool& spool) {
  ConversionReport quiet;
  const ConversionResult r =
      text_file_to_doc(settings, title, text, std::string(), OutputTarget::kept_descriptor(spool.fd(), ""), quiet);
  return status_of(r.failure);
}

palmdoc_status prepare_encoding(const palmdoc_options* options, RunSettings& settings, std::string& title) {
  const bool key_ok = take_key_text(options, settings.password);
  if (palmdoc_status s = settings_from(options, true, settings); s != PALMDOC_OK) return s;
  if (!key_ok) return PALMDOC_ERR_KEY_TEXT;
  if (settings.encrypts() && settings.password.empty()) return PALMDOC_ERR_KEY_TEXT;
  if (options != nullptr && options->title != nullptr) title = options->title;
  return PALMDOC_OK;
}

palmdoc_status prepare_decoding(const palmdoc_options* options, RunSettings& settings) {
  const bool key_ok = take_key_text(options, settings.password);
  if (palmdoc_status s = settings_from(options, false, settings); s != PALMDOC_OK) return s;
  if (!key_ok) return PALMDOC_ERR_KEY_TEXT;
  return PALMDOC_OK;
}

// The decoder, from a Doc file read through `reader`, into `spool`. The
// key text opens the book as the kind of key the book asks for.
palmdoc_status decode_into(RunSettings& settings, const ByteReader& reader, std::uint64_t size, Spool& spool,
                           bool& damaged) {
  damaged = false;
  std::uint8_t header_bytes[doc_header_size];
  if (!reader.read_at(0, header_bytes, sizeof header_bytes)) return PALMDOC_ERR_NOT_DOC;
  const DocHeader header = load_doc_header(header_bytes);
  if (!is_doc_database_type(header)) return PALMDOC_ERR_NOT_DOC;
  DocIndex index;
  if (ConversionResult r = read_doc_front(header, reader, size, std::string(), index); !r.ok()) {
    return status_of(r.failure);
  }
  if (index.encrypted && !settings.password.empty()) settings.compression = index.type;
  ConversionReport quiet;
  const ConversionResult r = indexed_doc_to_text(
      settings, reader, index, std::optional<OutputTarget>(OutputTarget::kept_descriptor(spool.fd(), "")), quiet);
  if (r.failure == Failure::damaged_records) {
    damaged = true;
    return PALMDOC_OK;
  }
  return status_of(r.failure);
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
    const palmdoc_status prepared = prepare_encoding(options, settings, title);
    if (out == nullptr || (text == nullptr && size > 0)) return PALMDOC_ERR_ARGUMENT;
    *out = palmdoc_buffer{nullptr, 0};
    if (prepared != PALMDOC_OK) return prepared;
    FileTextSource source;
    if (ConversionResult r = source.open_memory(text, size); !r.ok()) return status_of(r.failure);
    Spool spool;
    if (palmdoc_status s = new_spool(spool); s != PALMDOC_OK) return s;
    if (palmdoc_status s = encode_into(settings, title, source, spool); s != PALMDOC_OK) return s;
    return deliver_to_buffer(spool.fd(), *out);
  });
}

palmdoc_status palmdoc_decode(const uint8_t* pdb, size_t size, const palmdoc_options* options, palmdoc_buffer* out) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    const palmdoc_status prepared = prepare_decoding(options, settings);
    if (out == nullptr || (pdb == nullptr && size > 0)) return PALMDOC_ERR_ARGUMENT;
    *out = palmdoc_buffer{nullptr, 0};
    if (prepared != PALMDOC_OK) return prepared;
    const MemoryReader reader(pdb, size);
    Spool spool;
    if (palmdoc_status s = new_spool(spool); s != PALMDOC_OK) return s;
    bool damaged = false;
    if (palmdoc_status s = decode_into(settings, reader, size, spool, damaged); s != PALMDOC_OK) return s;
    if (palmdoc_status s = deliver_to_buffer(spool.fd(), *out); s != PALMDOC_OK) return s;
    return damaged ? PALMDOC_ERR_DAMAGED_BOOK : PALMDOC_OK;
  });
}

palmdoc_status palmdoc_encode_stream(palmdoc_read_fn read, void* read_context, palmdoc_write_fn write,
                                     void* write_context, const palmdoc_options* options) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    std::string title;
    const palmdoc_status prepared = prepare_encoding(options, settings, title);
    if (read == nullptr || write == nullptr) return PALMDOC_ERR_ARGUMENT;
    if (prepared != PALMDOC_OK) return prepared;
    ReadCookie cookie{read, read_context};
    OwnedFile in = callback_stream(cookie);
    if (!in) return PALMDOC_ERR_NO_MEMORY;
    FileTextSource source;
    if (ConversionResult r = source.open_stream(in.get(), text_spool_limit(settings)); !r.ok()) {
      return status_of(r.failure);
    }
    Spool spool;
    if (palmdoc_status s = new_spool(spool); s != PALMDOC_OK) return s;
    if (palmdoc_status s = encode_into(settings, title, source, spool); s != PALMDOC_OK) return s;
    return deliver_to_writer(spool.fd(), write, write_context);
  });
}

palmdoc_status palmdoc_decode_stream(palmdoc_read_fn read, void* read_context, palmdoc_write_fn write,
                                     void* write_context, const palmdoc_options* options) {
  using namespace palmdoc;
  using namespace palmdoc::api;
  return guarded([&] {
    RunSettings settings;
    const palmdoc_status prepared = prepare_decoding(options, settings);
    if (read == nullptr || write == nullptr) return PALMDOC_ERR_ARGUMENT;
    if (prepared != PALMDOC_OK) return prepared;
    Spool input;
    if (palmdoc_status s = new_spool(input); s != PALMDOC_OK) return s;
    std::uint64_t size = 0;
    if (palmdoc_status s = drain(read, read_context, input, max_doc_file_size, size); s != PALMDOC_OK) return s;
    const DescriptorReader reader(input.fd());
    Spool spool;
    if (palmdoc_status s = new_spool(spool); s != PALMDOC_OK) return s;
    bool damaged = false;
    if (palmdoc_status s = decode_into(settings, reader, size, spool, damaged); s != PALMDOC_OK) return s;
    if (palmdoc_status s = deliver_to_writer(spool.fd(), write, write_context); s != PALMDOC_OK) return s;
    return damaged ? PALMDOC_ERR_DAMAGED_BOOK : PALMDOC_OK;
  });
}

}  // extern "C"
