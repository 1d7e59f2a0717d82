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
// For speed the main loop runs while the longest token and the words it
// reads still fit in the record, so it checks a token's extent once rather
// than per byte. In ordinary text the kind of the next token is anyone's
// guess, and a branch per kind costs a mispredicted jump every other token,
// so every kind is decoded by the same steps: a copy of sixteen bytes from
// where the token's text comes from (the record for literals and runs, the
// text for back-references, a word made on the spot for a space pair), of
// which as many count as the token yields. The copies may write a little
// past the token's text (never past the text block, whose slack the 5:1
// bound guarantees); later tokens overwrite those bytes. A literal is copied
// together with the literals that directly follow it, up to eight, found by
// testing eight bytes at once. Only a back-reference that overlaps its own
// first eight bytes (a run of one repeated byte, say) or that is damaged
// takes a branch of its own. The last few bytes of the record are decoded by
// a careful loop that checks everything.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/doc_compress.h"
#include "common/byte_order.h"

namespace {

// The fast loop runs while at least this many record bytes are left at the
// token it reads: it reads sixteen bytes after a run's count (the longest
// token, a run of eight, is nine bytes).
constexpr std::size_t fast_input_margin = 17;
// The most a token of the fast loop writes at the text position, past what
// it decodes included: two eight-byte pieces.
constexpr std::size_t fast_output_slack = 16;
// At a token of the fast loop at most doc_max_expansion text bytes came from
// each record byte before it, and fast_input_margin record bytes are still to
// come, whose room doc_decompress_bound counts: the slack fits in that room.
static_assert(doc_decompress_bound(fast_input_margin) >= fast_output_slack,
              "the fast loop's writes stay inside doc_decompress_bound(length)");
static_assert(fast_input_margin >= 1 + fast_output_slack, "a run's count and the sixteen bytes after it are inside the record");

inline void copy8(std::uint8_t* to, const std::uint8_t* from) {
  std::uint64_t v;
  std::memcpy(&v, from, 8);
  std::memcpy(to, &v, 8);
}

// The eight bytes a space pair token b is copied from: a space, the byte
// b XOR 0x80, then zeros.
inline std::uint64_t space_pair_word(std::uint8_t b) {
  const std::uint8_t bytes[8] = {0x20, static_cast<std::uint8_t>(b ^ 0x80)};
  std::uint64_t v;
  std::memcpy(&v, bytes, 8);
  return v;
}

// The number of leading bytes of the word v (the first in its low bits, as
// load_le64 reads them) that are literal tokens, 0x00 or 0x09-0x7F. Each
// byte is tested on its own: the additions and subtractions below never
// carry into the next byte.
inline std::size_t literal_prefix(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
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
      const std::uint64_t v = load_le64(in + i);
      const auto b = static_cast<std::uint8_t>(v);
      const bool is_run = static_cast<std::uint8_t>(b - 1) < 8;
      const bool is_pair = b >= 0xC0;
      const bool is_reference = (b & 0xC0) == 0x80;
      const unsigned code = (unsigned{b} << 8) | static_cast<std::uint8_t>(v >> 8);
      const std::size_t distance = (code >> 3) & 0x7FF;
      const std::size_t count = (code & 7) + 3;
      if (is_reference) {
        if (distance == 0 || distance > w) [[unlikely]] return {w, false};
        if (distance < 8) [[unlikely]] {
          std::uint8_t* to = out + w;
          const std::uint8_t* from = to - distance;  // distance <= w: inside the text
          for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
          w += count;
          i += 2;
          continue;
        }
      }
      const std::size_t literals = literal_prefix(v);
      const std::uint8_t* from = is_reference ? out + w - distance : in + i + (is_run ? 1 : 0);
      std::uint64_t first;
      std::memcpy(&first, from, 8);
      first = is_pair ? space_pair_word(b) : first;
      std::memcpy(out + w, &first, 8);
      // Read after the first store: a back-reference of 8 to 15 bytes back
      // repeats bytes that store wrote.
      copy8(out + w + 8, from + 8);
      w += is_reference ? count : is_run ? b : is_pair ? 2 : literals;
      i += is_reference ? 2 : is_run ? 1 + b : is_pair ? 1 : literals;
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

bool DocPieceDecoder::add(const std::uint8_t* piece, std::size_t length, bool last) {
  // Keep the last `history` bytes of the text so far in front of the new text.
  const std::size_t kept = std::min(text_end_, history);
  if (kept > 0) std::memmove(buffer_.data(), buffer_.data() + text_end_ - kept, kept);
  text_start_ = text_end_ = kept;
  if (damaged_) return false;

  input_.assign(carried_, carried_ + carried_length_);
  input_.insert(input_.end(), piece, piece + length);
  carried_length_ = 0;
  const std::uint8_t* in = input_.data();
  const std::size_t n = input_.size();
  buffer_.resize(kept + doc_decompress_bound(n));
  std::uint8_t* out = buffer_.data();
  std::size_t w = kept;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = in[i];
    const bool is_run = b >= 0x01 && b <= 0x08;
    const bool is_reference = b >= 0x80 && b < 0xC0;
    const std::size_t extent = is_run ? 1 + std::size_t{b} : is_reference ? 2 : 1;
    if (i + extent > n) {
      // Cut off: by the end of the record a damage, by the end of a piece a
      // token the next piece completes.
      if (last) {
        damaged_ = true;
        break;
      }
      carried_length_ = n - i;
      std::memcpy(carried_, in + i, carried_length_);
      break;
    }
    if (is_run) {
      std::memcpy(out + w, in + i + 1, b);
      w += b;
    } else if (is_reference) {
      const unsigned code = (unsigned{b} << 8) | in[i + 1];
      const std::size_t distance = (code >> 3) & 0x7FF;
      const std::size_t count = (code & 7) + 3;
      if (distance == 0 || distance > decoded_ + (w - kept)) {
        damaged_ = true;
        break;
      }
      for (std::size_t k = 0; k < count; ++k, ++w) out[w] = out[w - distance];
    } else if (b >= 0xC0) {
      out[w++] = 0x20;
      out[w++] = static_cast<std::uint8_t>(b ^ 0x80);
    } else {
      out[w++] = b;
    }
    i += extent;
  }
  text_end_ = w;
  decoded_ += w - kept;
  return !damaged_;
}
