// The numbers of the Doc LZ77 tokens, shared by the compressors: how far
// back a back-reference reaches, how long it may be, and how many bytes a
// raw run holds. A back-reference is two bytes, 10dddddd dddddlll: an
// eleven-bit distance and the length less three.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc::doc_lz77 {

inline constexpr std::size_t max_distance = 2047;
inline constexpr std::size_t min_match = 3;
inline constexpr std::size_t max_match = 10;
inline constexpr std::size_t max_run = 8;

// Bytes 0x01-0x08 and 0x80-0xFF would read as a run count, a back-reference
// or a space pair, so they are stored only inside a raw run.
inline constexpr bool needs_escape(std::uint8_t b) { return static_cast<std::uint8_t>(b - 1) < 8 || b >= 0x80; }

// The two bytes of a back-reference.
inline constexpr unsigned back_reference(std::size_t distance, std::size_t length) {
  return 0x8000u | static_cast<unsigned>(distance << 3) | static_cast<unsigned>(length - min_match);
}

}  // namespace palmdoc::doc_lz77
