// Inflates arbitrary bytes as one zlib record. The verdict and the text must
// be those of zlib's uncompress, and a record that inflates must repack to a
// record that inflates to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "codec/zlib_record.h"

using namespace palmdoc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> text(zlib_record_max_text);
  const ZlibDecompressResult r = zlib_decompress_record(data, size, text.data());
  std::vector<std::uint8_t> reference(zlib_record_max_text);
  uLongf reference_length = reference.size();
  const bool reference_ok =
      size >= 2 && uncompress(reference.data(), &reference_length, data + 2, uLong(size - 2)) == Z_OK;
  if (r.ok != reference_ok) std::abort();
  if (r.ok && (r.length != reference_length || std::memcmp(text.data(), reference.data(), r.length) != 0))
    std::abort();
  if (!r.ok) {
    if (r.length != 0) std::abort();
    return 0;
  }
  if (r.length > zlib_record_max_text) std::abort();
  std::vector<std::uint8_t> packed(zlib_compress_bound(r.length));
  const std::size_t packed_length = zlib_compress_record(text.data(), r.length, packed.data());
  if (packed_length < 2) std::abort();
  std::vector<std::uint8_t> again(zlib_record_max_text);
  const ZlibDecompressResult back = zlib_decompress_record(packed.data(), packed_length, again.data());
  if (!back.ok || back.length != r.length || std::memcmp(again.data(), text.data(), r.length) != 0) std::abort();
  return 0;
}
