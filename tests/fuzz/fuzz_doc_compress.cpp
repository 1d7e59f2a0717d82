// Compresses arbitrary bytes as one Doc record with every path of the
// compressor (doc_compress itself, the chain compressor with its SIMD and
// its portable compares, and the compressor of long texts) and checks each
// record against the plain reference of the format's rule, byte for byte,
// and that it decodes back to the input. The first byte chooses whether the
// rest is used as it is or repeated up to past the largest record the chain
// compressor takes, so that long texts and records that repeat densely are
// reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/doc_compress.h"
#include "codec/doc_compress_paths.h"
#include "codec/doc_decompress.h"
#include "codec/doc_compress_reference.h"

using namespace palmdoc;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Exactly the bound, so that any write past it is caught.
Bytes compressed_by(std::size_t (*path)(const std::uint8_t*, std::size_t, std::uint8_t*), const Bytes& text) {
  Bytes out(doc_compress_bound(text.size()));
  const std::size_t n = path(text.data(), text.size(), out.data());
  if (n > out.size()) std::abort();
  out.resize(n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bytes text(data + 1, data + size);
  if ((data[0] & 1) != 0 && !text.empty()) {
    const std::size_t target = doc_compress_chains_max_input - 64 + data[0];  // 4544 to 4799 bytes
    while (text.size() < target) text.insert(text.end(), data + 1, data + size);
    text.resize(target);
  }
  const Bytes expected = reference::doc_compress(text);
  if (compressed_by(doc_compress, text) != expected) std::abort();
  if (compressed_by(doc_compress_stretches, text) != expected) std::abort();
  if (text.size() <= doc_compress_chains_max_input) {
    if (compressed_by(doc_compress_chains, text) != expected) std::abort();
    if (compressed_by(doc_compress_chains_portable, text) != expected) std::abort();
  }
  Bytes back(doc_decompress_bound(expected.size()));
  const DocDecompressResult r = doc_decompress(expected.data(), expected.size(), back.data());
  if (!r.complete || r.length != text.size()) std::abort();
  for (std::size_t i = 0; i < r.length; ++i) {
    if (back[i] != text[i]) std::abort();
  }
  return 0;
}
