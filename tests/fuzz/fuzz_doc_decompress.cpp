// Decodes arbitrary bytes as one Doc-compressed record. The decoder must stay
// inside its buffers and never produce more than its stated bound; a record
// it calls complete must also decode the same way through the buffer form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/doc_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the bound, so that any write past it is caught.
  std::vector<std::uint8_t> out(doc_decompress_bound(size));
  const DocDecompressResult r = doc_decompress(data, size, out.data());
  if (r.length > out.size()) std::abort();

  RecordBuffer record;
  record.block.assign(data, data + size);
  record.length = size;
  const bool complete = doc_decompress(record);
  if (complete != r.complete || record.length != r.length) std::abort();
  for (std::size_t i = 0; i < r.length; ++i) {
    if (record.block[i] != out[i]) std::abort();
  }
  return 0;
}
