// Doc record compression (the "TEXt" compression type 2): a byte-oriented
// LZ77 with literals, back-references of 3 to 10 bytes up to 2047 bytes back,
// one-byte space pairs and counted raw runs. See doc_compress.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

// The largest record the compressor takes (its first pass writes at most two
// bytes per input byte into a 9000-byte block).
inline constexpr std::size_t doc_compress_max_input = 4500;

// Room the compressor's output needs for `length` input bytes.
inline constexpr std::size_t doc_compress_bound(std::size_t length) { return 2 * length; }

// Compresses `length` bytes from `text` into `out`, which holds at least
// doc_compress_bound(length) bytes; returns the compressed length. The output
// is fully determined by the input. The converter's records are at most
// doc_compress_max_input bytes; longer texts are compressed by the same rule.
// Allocates nothing (its index, up to about 50 KB, is on the stack).
std::size_t doc_compress(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// Compresses `length` bytes from `text` into `out` (which holds at least
// doc_compress_bound(length) bytes) into the fewest bytes the format allows:
// an optimal parse over literals, space pairs, raw runs and back-references,
// never longer than doc_compress's output and decoded by the same decoder.
// Returns the compressed length. Texts longer than doc_compress_max_input
// are compressed by doc_compress instead. Allocates nothing (its working
// arrays, about 66 KB, are on the stack).
std::size_t doc_compress_best(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

}  // namespace palmdoc
