// Doc record decompression.
//
// A compressed record is a sequence of tokens whose first byte gives the kind:
//   0x00, 0x09-0x7F  a literal byte
//   0x01-0x08        a raw run: that many bytes follow and are copied as they are
//   0x80-0xBF        a back-reference: with the next byte, a big-endian value
//                    10dddddd dddddlll; copy lll + 3 bytes from ddddddddddd
//                    bytes back in the text, one after the other, so a
//                    distance shorter than the length repeats the last bytes
//   0xC0-0xFF        a space followed by the byte XOR 0x80
//
// No token yields more than five text bytes per record byte, so a text block
// of five times the record length holds any record. Damaged records are
// decoded up to the first token that is cut off by the end of the record or
// whose back-reference has distance 0 or reaches before the start of the text.
//
// For speed the main loop runs while a whole token of the longest kind still
// fits in the record, so it checks a token's extent once rather than per
// byte, and it copies in eight-byte pieces that may write a little past the
// token's text (never past the text block, whose slack the 5:1 bound
// guarantees); later tokens overwrite those bytes. A literal is copied
// together with the literals that directly follow it, up to eight, found by
// testing eight bytes at once. The last few bytes of the record are decoded
// by a careful loop that checks everything.
#include <bit>
#include <cstring>

#include "codec/doc_compress.h"

namespace {

// The fast loop runs while at least this many record bytes are left at the
// token it reads: the longest token, a run of eight, is nine bytes, and a
// literal is read as a word of eight.
constexpr std::size_t fast_input_margin = 10;
// The most a token of the fast loop writes at the text position, past what
// it decodes included: two eight-byte pieces of a back-reference.
constexpr std::size_t fast_output_slack = 16;
// At a token of the fast loop at most doc_max_expansion text bytes came from
// each record byte before it, and fast_input_margin record bytes are still to
// come, whose room doc_decompress_bound counts: the slack fits in that room.
static_assert(doc_decompress_bound(fast_input_margin) >= fast_output_slack,
              "the fast loop's writes stay inside doc_decompress_bound(length)");
static_assert(fast_input_margin >= 1 + 8, "a run's count and an eight-byte copy of its bytes are inside the record");

inline void copy8(std::uint8_t* to, const std::uint8_t* from) {
  std::uint64_t v;
  std::memcpy(&v, from, 8);
  std::memcpy(to, &v, 8);
}

// The number of leading bytes (in memory order) of the word v that are
// literal tokens, 0x00 or 0x09-0x7F. Each byte is tested on its own: the
// additions and subtractions below never carry into the next byte.
inline std::size_t literal_prefix(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  const std::uint64_t below_9 = ~((v | highs) - ones * 0x09) & highs;  // exact for bytes below 0x80
  const std::uint64_t zero = ~(((v & ~highs) + ~highs) | v) & highs;
  const std::uint64_t not_literal = (v & highs) | (below_9 & ~zero);
  if (not_literal == 0) return 8;
  return static_cast<std::size_t>(std::countr_zero(not_literal)) >> 3;
}

}  // namespace

DocDecompressResult doc_decompress(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  std::size_t i = 0;
  std::size_t w = 0;

  // Here i + fast_input_margin <= length, and w <= doc_max_expansion * i,
  // so the fast_output_slack bytes a token may write at w stay within
  // doc_decompress_bound(length) (see the static_assert above).
  if (length >= fast_input_margin) {
    const std::size_t fast_end = length - fast_input_margin;
    while (i <= fast_end) {
      const std::uint8_t b = in[i];
      if (b < 0x80) {
        if (static_cast<std::uint8_t>(b - 1) < 8) {
          copy8(out + w, in + i + 1);
          w += b;
          i += 1 + b;
        } else {
          // A literal; copy the literals that follow it in one go.
          std::uint64_t v;
          std::memcpy(&v, in + i, 8);
          const std::size_t n = literal_prefix(v);
          std::memcpy(out + w, &v, 8);
          w += n;
          i += n;
        }
      } else if (b >= 0xC0) {
        out[w] = 0x20;
        out[w + 1] = static_cast<std::uint8_t>(b ^ 0x80);
        w += 2;
        ++i;
      } else {
        const unsigned v = (unsigned{b} << 8) | in[i + 1];
        const std::size_t distance = (v >> 3) & 0x7FF;
        const std::size_t count = (v & 7) + 3;
        if (distance == 0 || distance > w) return {w, false};
        std::uint8_t* to = out + w;
        const std::uint8_t* from = to - distance;
        if (distance >= 8) {
          copy8(to, from);
          if (count > 8) copy8(to + 8, from + 8);
        } else {
          for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
        }
        w += count;
        i += 2;
      }
    }
  }

  while (i < length) {
    const std::uint8_t b = in[i];
    if (b < 0x80) {
      if (static_cast<std::uint8_t>(b - 1) < 8) {
        if (b > length - i - 1) return {w, false};
        std::memcpy(out + w, in + i + 1, b);
        w += b;
        i += 1 + b;
      } else {
        out[w++] = b;
        ++i;
      }
    } else if (b >= 0xC0) {
      out[w] = 0x20;
      out[w + 1] = static_cast<std::uint8_t>(b ^ 0x80);
      w += 2;
      ++i;
    } else {
      if (i + 1 >= length) return {w, false};
      const unsigned v = (unsigned{b} << 8) | in[i + 1];
      const std::size_t distance = (v >> 3) & 0x7FF;
      const std::size_t count = (v & 7) + 3;
      if (distance == 0 || distance > w) return {w, false};
      for (std::size_t k = 0; k < count; ++k) out[w + k] = out[w + k - distance];
      w += count;
      i += 2;
    }
  }
  return {w, true};
}

bool doc_decompress(RecordBuffer& record) {
  RecordBuffer result;
  result.block.resize(std::max(record_block_size, doc_decompress_bound(record.length)));
  const DocDecompressResult r = doc_decompress(record.data(), record.length, result.data());
  result.length = r.length;
  record = std::move(result);
  return r.complete;
}
