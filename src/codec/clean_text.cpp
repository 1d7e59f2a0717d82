// Text cleanup of one record before compression.
//
// Bytes 0x00-0x08 are dropped, a form feed becomes a line feed, and a
// carriage return becomes a line feed unless a line feed follows it in the
// record, in which case it is dropped (so CR LF, a lone CR and LF all end up
// as one LF). Every other byte, 0x80-0xFF included, is kept. A CR that ends
// the record is dropped too when the caller says the next record opens with
// an LF: that is all a record needs to know of its neighbours for cleaning
// record by record to give the same text as cleaning the whole text at once.
//
// Ordinary text rarely holds any of the bytes that change, so the loop tests
// eight bytes at a time for them with word arithmetic and copies such words
// whole; only a word that holds one is handled byte by byte. The output never
// runs ahead of the input, which lets a record be cleaned in place.
#include "codec/clean_text.h"

#include <cstring>

namespace palmdoc {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// Non-zero when some byte of v is 0x00-0x08, 0x0C or 0x0D. (For a byte below
// 0x09 the subtraction borrows into its high bit while the byte's own high
// bit is clear; 0x0C and 0x0D are the bytes that become zero once their
// lowest bit is cleared and 0x0C is subtracted out by XOR. Borrows between
// bytes can set flags only above a byte that already matched, so the test as
// a whole is exact.)
inline std::uint64_t has_special(std::uint64_t v) {
  const std::uint64_t low = (v - ones * 0x09) & ~v & highs;
  const std::uint64_t ff_cr = (v & ~ones) ^ (ones * 0x0C);
  const std::uint64_t is_ff_cr = (ff_cr - ones) & ~ff_cr & highs;
  return low | is_ff_cr;
}

}  // namespace

std::size_t clean_text(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                       bool line_feed_follows) {
  std::size_t j = 0;
  std::size_t w = 0;
  while (j < length) {
    if (length - j >= 8) {
      std::uint64_t v;
      std::memcpy(&v, in + j, 8);
      if (has_special(v) == 0) {
        // w <= j, and the word was read before it is written: safe in place.
        std::memcpy(out + w, &v, 8);
        w += 8;
        j += 8;
        continue;
      }
    }
    // Handle up to eight bytes one at a time, then try whole words again.
    const std::size_t stop = length - j > 8 ? j + 8 : length;
    for (; j < stop; ++j) {
      const std::uint8_t b = in[j];
      if (b <= 0x08) continue;
      if (b == 0x0D) {
        if (j + 1 < length ? in[j + 1] == 0x0A : line_feed_follows) continue;
        out[w++] = 0x0A;
      } else if (b == 0x0C) {
        out[w++] = 0x0A;
      } else {
        out[w++] = b;
      }
    }
  }
  return w;
}

}  // namespace palmdoc
