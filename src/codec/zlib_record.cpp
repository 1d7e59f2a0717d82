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
// compress2 and uncompress set up and tear down a zlib stream on every call,
// and a level-9 deflate stream holds about 256 KB of working memory, so each
// thread keeps one deflate and one inflate stream and resets it per record.
// A reset stream starts from exactly the state a fresh one has, so the bytes
// are those of compress2, and acceptance is that of uncompress: the stream
// must reach its end (bytes after its end are ignored), and a stream that
// asks for a preset dictionary is damaged.
#include "codec/zlib_record.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "common/byte_order.h"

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

thread_local DeflateStream deflate_stream;
thread_local InflateStream inflate_stream;

}  // namespace

std::size_t zlib_pack_bound(std::size_t length) { return 2 + compressBound(static_cast<uLong>(length)); }

std::size_t zlib_pack_record(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  if (length > zlib_record_max_text) return 0;
  z_stream* z = deflate_stream.fresh();
  if (z == nullptr) return 0;
  const std::size_t room = zlib_pack_bound(length) - 2;
  z->next_in = const_cast<Bytef*>(text);
  z->avail_in = static_cast<uInt>(length);
  z->next_out = out + 2;
  z->avail_out = static_cast<uInt>(room);
  if (deflate(z, Z_FINISH) != Z_STREAM_END) return 0;
  store_be16(out, static_cast<std::uint16_t>(length));
  return 2 + (room - z->avail_out);
}

bool zlib_pack_record(RecordBuffer& record) {
  if (record.length > zlib_record_max_text) return false;
  RecordBuffer result;
  result.block.resize(std::max(record_block_size, zlib_pack_bound(record.length)));
  result.length = zlib_pack_record(record.data(), record.length, result.data());
  if (result.length == 0) return false;
  record = std::move(result);
  return true;
}

ZlibUnpackResult zlib_unpack_record(const std::uint8_t* record, std::size_t length, std::uint8_t* out) {
  if (length < 2) return {};
  z_stream* z = inflate_stream.fresh();
  if (z == nullptr) return {};
  // zlib takes at most 4 GB of input in one call; a record longer than that
  // whose stream has not ended by then counts as damaged.
  z->next_in = const_cast<Bytef*>(record + 2);
  z->avail_in = static_cast<uInt>(std::min<std::size_t>(length - 2, UINT_MAX));
  z->next_out = out;
  z->avail_out = static_cast<uInt>(zlib_record_max_text);
  if (inflate(z, Z_FINISH) != Z_STREAM_END) return {};
  return {zlib_record_max_text - z->avail_out, true};
}

bool zlib_unpack_record(RecordBuffer& record) {
  RecordBuffer result;
  result.block.resize(std::max(record_block_size, zlib_record_max_text));
  const ZlibUnpackResult r = zlib_unpack_record(record.data(), record.length, result.data());
  result.length = r.length;
  record = std::move(result);
  return r.ok;
}
