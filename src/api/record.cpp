// One record through the C interface: the Doc and zlib codecs, buffer to
// buffer. The bounds are checked before any byte is written, so a caller's
// buffer of exactly the bound is always enough and never overrun.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "api/api_support.h"
#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec/zlib_record.h"

namespace {

// Both record functions take the same path: refuse null arguments, zero the output length, refuse
// an unknown codec, compare the capacity with the matching bound function, and only then run the
// codec. The bound depends on the codec and the input length alone, so a caller asks for it first,
// allocates, and passes the same two values again.
constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

using CodecValue = std::underlying_type_t<palmdoc_codec>;

bool is_doc(CodecValue codec) { return codec == PALMDOC_CODEC_DOC || codec == PALMDOC_CODEC_DOC_BEST; }
bool is_zlib(CodecValue codec) { return codec == PALMDOC_CODEC_ZLIB || codec == PALMDOC_CODEC_ZLIB_BEST; }

}  // namespace

extern "C" {

size_t palmdoc_compress_bound(palmdoc_codec codec_value, size_t length) {
  const CodecValue codec = palmdoc::api::raw_value(codec_value);
  // Past half of size_max the answer stays at size_max, so the bound cannot wrap round to a small
  // number.
  if (is_doc(codec)) return length > size_max / 2 ? size_max : palmdoc::doc_compress_bound(length);
  if (is_zlib(codec)) {
    // Here 0 means that no record can be made, not that an empty buffer will do.
    return length > palmdoc::zlib_record_max_text ? 0 : palmdoc::zlib_compress_bound(length);
  }
  return 0;
}

size_t palmdoc_decompress_bound(palmdoc_codec codec_value, size_t length) {
  const CodecValue codec = palmdoc::api::raw_value(codec_value);
  if (is_doc(codec)) {
    // Dividing size_max keeps the test itself from overflowing, as multiplying length could.
    return length > size_max / palmdoc::doc_max_expansion ? size_max : palmdoc::doc_decompress_bound(length);
  }
  // The input length plays no part: even a record of 3 bytes needs room for the largest text.
  if (is_zlib(codec)) return palmdoc::zlib_record_max_text;
  return 0;
}

palmdoc_status palmdoc_compress_record(palmdoc_codec codec_value, const uint8_t* text, size_t length, uint8_t* out,
                                       size_t capacity, size_t* out_length) {
  const CodecValue codec = palmdoc::api::raw_value(codec_value);
  return palmdoc::api::guarded([&] {
    if (out_length == nullptr || (text == nullptr && length > 0) || out == nullptr) return PALMDOC_ERR_ARGUMENT;
    *out_length = 0;
    if (!is_doc(codec) && !is_zlib(codec)) return PALMDOC_ERR_ARGUMENT;
    // This must come before the capacity test: the bound for such a length is 0, which every
    // capacity would meet.
    if (is_zlib(codec) && length > palmdoc::zlib_record_max_text) return PALMDOC_ERR_ARGUMENT;
    static const std::uint8_t nothing[1] = {0};
    // Empty text may come as null; the codec then gets a real address, while length stays 0.
    if (text == nullptr) text = nothing;
    // The worst case counts, not the actual result: a smaller buffer is refused even if the
    // compressed record would have fitted.
    if (capacity < palmdoc_compress_bound(codec_value, length)) return PALMDOC_ERR_OUTPUT_TOO_SMALL;
    switch (codec) {
      case PALMDOC_CODEC_DOC:
        *out_length = palmdoc::doc_compress(text, length, out);
        return PALMDOC_OK;
      case PALMDOC_CODEC_DOC_BEST:
        *out_length = palmdoc::doc_compress_best(text, length, out);
        return PALMDOC_OK;
      case PALMDOC_CODEC_ZLIB:
      case PALMDOC_CODEC_ZLIB_BEST: {
        const std::size_t n = codec == PALMDOC_CODEC_ZLIB ? palmdoc::zlib_compress_record(text, length, out)
                                                          : palmdoc::zlib_compress_record_best(text, length, out);
        // zlib fails only when it cannot have its working memory.
        if (n == 0) return PALMDOC_ERR_NO_MEMORY;
        *out_length = n;
        return PALMDOC_OK;
      }
    }
    // The switch is over a plain integer, so the lambda needs a return after it, although the
    // codecs let through above all return inside.
    return PALMDOC_ERR_ARGUMENT;
  });
}

palmdoc_status palmdoc_decompress_record(palmdoc_codec codec_value, const uint8_t* record, size_t length,
                                         uint8_t* out, size_t capacity, size_t* out_length) {
  const CodecValue codec = palmdoc::api::raw_value(codec_value);
  return palmdoc::api::guarded([&] {
    if (out_length == nullptr || (record == nullptr && length > 0) || out == nullptr) return PALMDOC_ERR_ARGUMENT;
    *out_length = 0;
    if (!is_doc(codec) && !is_zlib(codec)) return PALMDOC_ERR_ARGUMENT;
    static const std::uint8_t nothing[1] = {0};
    if (record == nullptr) record = nothing;
    if (capacity < palmdoc_decompress_bound(codec_value, length)) return PALMDOC_ERR_OUTPUT_TOO_SMALL;
    if (is_doc(codec)) {
      const palmdoc::DocDecompressResult r = palmdoc::doc_decompress(record, length, out);
      *out_length = r.length;
      // A damaged Doc record still reports the length decoded, while a damaged zlib record leaves
      // it at 0.
      return r.complete ? PALMDOC_OK : PALMDOC_ERR_DAMAGED_RECORD;
    }
    const palmdoc::ZlibDecompressResult r = palmdoc::zlib_decompress_record(record, length, out);
    if (!r.ok) return PALMDOC_ERR_DAMAGED_RECORD;
    *out_length = r.length;
    return PALMDOC_OK;
  });
}

// Frees the data, not the palmdoc_buffer itself, and resets it so that a second call does nothing.
void palmdoc_buffer_free(palmdoc_buffer* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  buffer->data = nullptr;
  buffer->size = 0;
}

}  // extern "C"
