// Decodes arbitrary bytes as one Doc-compressed record. The decoder must stay
// inside its buffers and never produce more than its stated bound; the
// piece decoder (a separate, plain loop), given the record in two pieces,
// must decode it the same way. The two halves of the input decoded together
// must each decode as alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "codec/doc_decompress.h"

using namespace palmdoc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the bound, so that any write past it is caught.
  std::vector<std::uint8_t> out(doc_decompress_bound(size));
  const DocDecompressResult r = doc_decompress(data, size, out.data());
  if (r.length > out.size()) std::abort();

  DocPieceDecoder pieces;
  std::vector<std::uint8_t> text;
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  bool piece_complete = pieces.add(data, split, false);
  text.insert(text.end(), pieces.text(), pieces.text() + pieces.text_length());
  piece_complete = pieces.add(data + split, size - split, true) && piece_complete;
  text.insert(text.end(), pieces.text(), pieces.text() + pieces.text_length());
  if (piece_complete != r.complete || text.size() != r.length) std::abort();
  for (std::size_t i = 0; i < r.length; ++i) {
    if (text[i] != out[i]) std::abort();
  }

  // Each half in a buffer of its own size, so that a read past either shows.
  const std::vector<std::uint8_t> first(data, data + split);
  const std::vector<std::uint8_t> second(data + split, data + size);
  std::vector<std::uint8_t> first_out(doc_decompress_bound(first.size()));
  std::vector<std::uint8_t> second_out(doc_decompress_bound(second.size()));
  DocDecompressResult first_result;
  DocDecompressResult second_result;
  doc_decompress_two({first.data(), first.size(), first_out.data()}, {second.data(), second.size(), second_out.data()},
                     first_result, second_result);
  std::vector<std::uint8_t> alone(doc_decompress_bound(second.size()) + doc_decompress_bound(first.size()));
  for (const auto& [half, result, half_out] :
       {std::tuple{&first, first_result, &first_out}, std::tuple{&second, second_result, &second_out}}) {
    const DocDecompressResult a = doc_decompress(half->data(), half->size(), alone.data());
    if (a.complete != result.complete || a.length != result.length) std::abort();
    for (std::size_t i = 0; i < a.length; ++i) {
      if (alone[i] != (*half_out)[i]) std::abort();
    }
  }
  return 0;
}
