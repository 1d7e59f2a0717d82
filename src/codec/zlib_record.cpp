// Zlib records.
//
// A zlib record is the record's text length as two big-endian bytes followed
// by one complete zlib stream (RFC 1950) of the text, exactly as compress2
// makes it at level 9: deflate with a 32 KB window, memory level 8 and the
// default strategy. The length prefix is informative only; the text length on
// reading is what the stream inflates to, and a stream that does not end
// cleanly within 65535 bytes of text (the most the prefix can announce) makes
// the record damaged.
//
// compress2 sets up and tears down a zlib stream on every call, and a
// level-9 deflate stream holds about 256 KB of working memory, so each thread
// keeps one deflate stream and resets it per record. A reset stream starts
// from exactly the state a fresh one has, so the bytes are those of compress2.
//
// Records are inflated with libdeflate, which decodes a whole stream into a
// buffer of known size several times faster than zlib's inflate. Acceptance
// stays exactly that of uncompress: the header must name deflate with a
// window of at most 32 KB and pass its check, a stream that asks for a preset
// dictionary is damaged, the stream must reach its end within 65535 bytes of
// text and its Adler-32 must match; bytes after its end are ignored.
//
// libdeflate is a little more lenient than zlib in two places: it reads a
// dynamic block header that declares more than 286 literal/length or 30
// distance codes, and in its fast loop it takes the unused literal/length
// symbols 286 and 287 of the fixed code as lengths. A stream with such a
// symbol or header can still inflate to text that passes the Adler-32 check
// (a flipped bit can turn symbol 285 into 287), where uncompress refuses it.
// Neither can occur in a stream that is one final stored block, or one final
// dynamic block whose header declares at most 286 and 30 codes: the first
// bits of the stream say so, and that is what deflate writes for any record
// of more than a few hundred bytes. Any other stream that libdeflate accepts
// is inflated again by zlib, whose verdict and text count.
//
// Each thread keeps one libdeflate decompressor (about 32 KB of tables) and
// one zlib inflate stream, set up on first use.
#include "codec/zlib_record.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "common/byte_order.h"

namespace palmdoc {

namespace {

constexpr int zlib_level = 9;
constexpr int zlib_memory_level = 8;

// One zlib stream kept for reuse by the calling thread.
class DeflateStream {
 public:
  DeflateStream() = default;
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  ~DeflateStream() {
    if (ready_) deflateEnd(&stream_);
  }

  // A stream ready for a new record, or null when zlib has no memory.
  z_stream* fresh() {
    if (ready_) {
      if (deflateReset(&stream_) == Z_OK) return &stream_;
      deflateEnd(&stream_);
      ready_ = false;
    }
    stream_ = z_stream{};
    if (deflateInit2(&stream_, zlib_level, Z_DEFLATED, MAX_WBITS, zlib_memory_level,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      return nullptr;
    }
    ready_ = true;
    return &stream_;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class InflateStream {
 public:
  InflateStream() = default;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream() {
    if (ready_) inflateEnd(&stream_);
  }

  z_stream* fresh() {
    if (ready_) {
      if (inflateReset(&stream_) == Z_OK) return &stream_;
      inflateEnd(&stream_);
      ready_ = false;
    }
    stream_ = z_stream{};
    if (inflateInit(&stream_) != Z_OK) return nullptr;
    ready_ = true;
    return &stream_;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class Decompressor {
 public:
  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() {
    if (d_ != nullptr) libdeflate_free_decompressor(d_);
  }

  // The thread's decompressor, or null when there is no memory for it.
  libdeflate_decompressor* get() {
    if (d_ == nullptr) d_ = libdeflate_alloc_decompressor();
    return d_;
  }

 private:
  libdeflate_decompressor* d_ = nullptr;
};

// libdeflate's compressor at its highest level, for the smallest records.
class BestCompressor {
 public:
  BestCompressor() = default;
  BestCompressor(const BestCompressor&) = delete;
  BestCompressor& operator=(const BestCompressor&) = delete;
  ~BestCompressor() {
    if (c_ != nullptr) libdeflate_free_compressor(c_);
  }

  libdeflate_compressor* get() {
    if (c_ == nullptr) c_ = libdeflate_alloc_compressor(best_level);
    return c_;
  }

 private:
  static constexpr int best_level = 12;
  libdeflate_compressor* c_ = nullptr;
};

thread_local DeflateStream deflate_stream;
thread_local BestCompressor best_compressor;
thread_local InflateStream inflate_stream;
thread_local Decompressor decompressor;

// Whether the zlib stream is one final block that libdeflate and zlib read
// alike (see above). `stream` holds `length` bytes from the zlib header on.
bool read_alike(const std::uint8_t* stream, std::size_t length) {
  if (length < 4) return false;
  // Deflate packs fields from the least significant bit of each byte.
  const unsigned bits = stream[2] | (unsigned{stream[3]} << 8);
  const unsigned final_block = bits & 1;
  const unsigned type = (bits >> 1) & 3;
  const unsigned litlen_codes = 257 + ((bits >> 3) & 31);
  const unsigned distance_codes = 1 + ((bits >> 8) & 31);
  if (final_block == 0) return false;
  if (type == 0) return true;
  return type == 2 && litlen_codes <= 286 && distance_codes <= 30;
}

// zlib's verdict on a record, as uncompress gives it.
ZlibDecompressResult inflate_with_zlib(const std::uint8_t* stream, std::size_t length, std::uint8_t* out) {
  z_stream* z = inflate_stream.fresh();
  if (z == nullptr) return {};
  // zlib takes at most 4 GB of input in one call; a record longer than that
  // whose stream has not ended by then counts as damaged.
  z->next_in = const_cast<Bytef*>(stream);
  z->avail_in = static_cast<uInt>(std::min<std::size_t>(length, UINT_MAX));
  z->next_out = out;
  z->avail_out = static_cast<uInt>(zlib_record_max_text);
  if (inflate(z, Z_FINISH) != Z_STREAM_END) return {};
  return {zlib_record_max_text - z->avail_out, true};
}

}  // namespace

std::size_t zlib_compress_bound(std::size_t length) { return 2 + compressBound(static_cast<uLong>(length)); }

std::size_t zlib_compress_record(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  if (length > zlib_record_max_text) return 0;
  z_stream* z = deflate_stream.fresh();
  if (z == nullptr) return 0;
  const std::size_t room = zlib_compress_bound(length) - 2;
  z->next_in = const_cast<Bytef*>(text);
  z->avail_in = static_cast<uInt>(length);
  z->next_out = out + 2;
  z->avail_out = static_cast<uInt>(room);
  if (deflate(z, Z_FINISH) != Z_STREAM_END) return 0;
  store_be16(out, static_cast<std::uint16_t>(length));
  return 2 + (room - z->avail_out);
}

std::size_t zlib_compress_record_best(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  if (length > zlib_record_max_text) return 0;
  if (libdeflate_compressor* c = best_compressor.get(); c != nullptr) {
    // The room is compress2's bound; should libdeflate's stream not fit in
    // it, zlib packs the record instead.
    const std::size_t n = libdeflate_zlib_compress(c, text, length, out + 2, zlib_compress_bound(length) - 2);
    if (n != 0) {
      store_be16(out, static_cast<std::uint16_t>(length));
      return 2 + n;
    }
  }
  return zlib_compress_record(text, length, out);
}

ZlibDecompressResult zlib_decompress_record(const std::uint8_t* record, std::size_t length, std::uint8_t* out) {
  if (length < 2) return {};
  libdeflate_decompressor* d = decompressor.get();
  if (d == nullptr) return {};
  // Passing the place for the input length read lets the stream end before
  // the record does.
  std::size_t stream_length = 0;
  std::size_t text_length = 0;
  if (libdeflate_zlib_decompress_ex(d, record + 2, length - 2, out, zlib_record_max_text, &stream_length,
                                    &text_length) != LIBDEFLATE_SUCCESS) {
    return {};
  }
  if (!read_alike(record + 2, length - 2)) return inflate_with_zlib(record + 2, length - 2, out);
  return {text_length, true};
}

}  // namespace palmdoc
