// The smallest Doc record: an optimal parse.
//
// The default compressor takes at each position the longest match, else a
// literal; that rule fixes its bytes. This one instead chooses, among all
// ways of writing the record with the format's tokens, one of the fewest
// bytes. The tokens and their sizes:
//   a literal (0x00, 0x09-0x7F)                    1 byte for 1 text byte
//   a space pair (0x20 then a byte 0x40-0x7F)      1 byte for 2 text bytes
//   a raw run of 1 to 8 bytes of any value         1 + n bytes for n text bytes
//   a back-reference of 3 to 10 bytes, 1 to 2047 back  2 bytes
// Writing the record is a shortest path from position 0 to position L of
// the text, each token an edge of its size. Every back-reference costs the
// same, and a match of m bytes also gives matches of 3 .. m - 1 bytes at the
// same distance, so each position needs only its longest match (the
// distance of any one of them). The passes:
//   1. Longest matches, front to back, with hash chains of the positions
//      seen so far, walked nearest first until a match of the most bytes
//      possible there turns up or the chain leaves the window.
//   2. The cost of writing the text from each position to the end, back to
//      front, choosing at each position the cheapest first token.
//   3. The tokens, front to back, following those choices.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "codec/doc_compress.h"
#include "codec/doc_lz77.h"
#include "common/byte_order.h"

namespace palmdoc {

namespace {

using doc_lz77::max_distance;
using doc_lz77::max_match;
using doc_lz77::min_match;
using doc_lz77::max_run;
constexpr unsigned hash_bits = 13;
constexpr std::uint16_t no_position = 0xFFFF;

static_assert(doc_compress_max_input < no_position, "positions fit the chains");

// A byte that may stand as a literal token.
inline bool plain(std::uint8_t b) { return !doc_lz77::needs_escape(b); }

// How the text from a position on is written: the first token.
enum class Step : std::uint8_t { literal, space_pair, run, reference };

struct Choice {
  Step step = Step::literal;
  std::uint8_t length = 0;  // text bytes the token covers
};

struct Parse {
  std::uint16_t head[std::size_t{1} << hash_bits];
  std::uint16_t previous[doc_compress_max_input];
  std::uint8_t match_length[doc_compress_max_input];  // 0 when below min_match
  std::uint16_t match_distance[doc_compress_max_input];
  std::uint32_t cost[doc_compress_max_input + 1];      // bytes to write text[i, length)
  Choice choice[doc_compress_max_input];
};

inline unsigned hash3(const std::uint8_t* p) {
  const std::uint32_t key = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  return (key * 2654435761u) >> (32 - hash_bits);
}

// Bytes that the text at x repeats of the text at p, up to `limit`.
inline std::size_t common_length(const std::uint8_t* x, const std::uint8_t* p, std::size_t limit) {
  std::size_t n = 0;
  if (limit >= 8) {
    const std::uint64_t diff = load_le64(x) ^ load_le64(p);
    if (diff != 0) return static_cast<std::size_t>(__builtin_ctzll(diff)) >> 3;
    n = 8;
  }
  while (n < limit && x[n] == p[n]) ++n;
  return n;
}

void find_matches(const std::uint8_t* text, std::size_t length, Parse& s) {
  std::fill(std::begin(s.head), std::end(s.head), no_position);
  for (std::size_t p = 0; p < length; ++p) {
    s.match_length[p] = 0;
    if (p + min_match > length) continue;
    const std::size_t limit = std::min(max_match, length - p);
    const unsigned h = hash3(text + p);
    std::size_t best = min_match - 1;
    std::size_t best_distance = 0;
    for (std::uint16_t x = s.head[h]; x != no_position && p - x <= max_distance; x = s.previous[x]) {
      const std::size_t n = common_length(text + x, text + p, limit);
      if (n > best) {
        best = n;
        best_distance = p - x;
        if (n == limit) break;
      }
    }
    if (best >= min_match) {
      s.match_length[p] = static_cast<std::uint8_t>(best);
      s.match_distance[p] = static_cast<std::uint16_t>(best_distance);
    }
    s.previous[p] = s.head[h];
    s.head[h] = static_cast<std::uint16_t>(p);
  }
}

void choose_tokens(const std::uint8_t* text, std::size_t length, Parse& s) {
  s.cost[length] = 0;
  for (std::size_t p = length; p-- > 0;) {
    // A raw run of one byte writes anything; the other tokens may do better.
    std::uint32_t best = 2 + s.cost[p + 1];
    Choice choice{Step::run, 1};
    auto consider = [&](std::uint32_t c, Step step, std::size_t n) {
      if (c < best) {
        best = c;
        choice = Choice{step, static_cast<std::uint8_t>(n)};
      }
    };
    if (plain(text[p])) consider(1 + s.cost[p + 1], Step::literal, 1);
    if (text[p] == 0x20 && p + 1 < length && text[p + 1] >= 0x40 && text[p + 1] <= 0x7F)
      consider(1 + s.cost[p + 2], Step::space_pair, 2);
    for (std::size_t n = 2; n <= max_run && p + n <= length; ++n)
      consider(static_cast<std::uint32_t>(1 + n) + s.cost[p + n], Step::run, n);
    for (std::size_t n = min_match; n <= s.match_length[p]; ++n) consider(2 + s.cost[p + n], Step::reference, n);
    s.cost[p] = best;
    s.choice[p] = choice;
  }
}

std::size_t write_tokens(const std::uint8_t* text, std::size_t length, const Parse& s, std::uint8_t* out) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < length;) {
    const Choice c = s.choice[p];
    switch (c.step) {
      case Step::literal:
        out[n++] = text[p];
        break;
      case Step::space_pair:
        out[n++] = static_cast<std::uint8_t>(text[p + 1] ^ 0x80);
        break;
      case Step::run:
        out[n++] = c.length;
        std::memcpy(out + n, text + p, c.length);
        n += c.length;
        break;
      case Step::reference: {
        const unsigned v = doc_lz77::back_reference(s.match_distance[p], c.length);
        out[n++] = static_cast<std::uint8_t>(v >> 8);
        out[n++] = static_cast<std::uint8_t>(v);
        break;
      }
    }
    p += c.length;
  }
  return n;
}

}  // namespace

std::size_t doc_compress_best(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  if (length > doc_compress_max_input) return doc_compress(text, length, out);
  Parse parse;  // about 66 KB of working arrays, on the stack
  find_matches(text, length, parse);
  choose_tokens(text, length, parse);
  return write_tokens(text, length, parse, out);
}

}  // namespace palmdoc
