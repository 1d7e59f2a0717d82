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
// than per byte. What limits a plain loop is that each token's position
// depends on the kind and size of the token before it: working that out
// from the token's bytes, or guessing it by a branch that ordinary text
// mispredicts every other token, costs many cycles per token. So the
// record is first read in pieces of a few thousand bytes by vector
// operations, which find for every position at once what a token starting
// there would take and yield (a literal is taken together with the literals
// that directly follow it, up to eight) and where its text comes from. The
// main loop then only looks its token up, and the next position is one
// load and one addition away. Even so each token waits on the one before
// it, so two records can be decoded by turns (doc_decompress_two), a token
// of one and then a token of the other, which keeps the processor busy
// with the one while the other waits.
//
// Every kind is decoded by the same steps: a copy of sixteen bytes from
// where the token's text comes from (the piece's copy of the record bytes
// for literals and runs, the text of the 64 space pairs kept beside it for
// a space pair, the text for back-references), of which as many count as
// the token yields; the kind chooses the source by masks, not by branches.
// The copies may write a little past the token's text (never past the text
// block, whose slack the 5:1 bound guarantees); later tokens overwrite
// those bytes. Only a back-reference that overlaps its own first eight
// bytes (a run of one repeated byte, say) or that is damaged takes a branch
// of its own. The first eight text bytes and the last few bytes of the
// record are decoded by a careful loop that checks everything.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "codec/doc_decompress.h"

namespace palmdoc {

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

// Record positions whose tokens are worked out together. The table takes
// four bytes per position, and working it out three more, on the stack.
constexpr std::size_t piece_positions = 2048;
// The record bytes past the last position of a piece that its tokens need:
// a run's eight bytes after its count.
constexpr std::size_t piece_lookahead = 8;

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using SignedBytes16 = std::int8_t __attribute__((vector_size(16)));
using Words8 = std::uint16_t __attribute__((vector_size(16)));

inline Bytes16 load16(const std::uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store16(T* p, const Bytes16& v) {
  std::memcpy(p, &v, sizeof v);
}


// All ones in the lanes whose byte is a literal token, 0x00 or 0x09-0x7F.
// Taken as signed, those are 0 and 9 to 127.
inline Bytes16 literal_lanes(const Bytes16& b) {
  const SignedBytes16 s = (SignedBytes16)b;
  return (Bytes16)((s == 0) | (s > 8));
}

// The bytes of the low (high) eight lanes of x and y, one of x then one
// of y: sixteen-bit words made of a byte of each.
inline Bytes16 interleave_low(const Bytes16& x, const Bytes16& y) {
  return __builtin_shufflevector(x, y, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline Bytes16 interleave_high(const Bytes16& x, const Bytes16& y) {
  return __builtin_shufflevector(x, y, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// Sixteen-bit words whose low bytes are the low (high) eight lanes of `low`
// and whose high bytes those of `high`.
inline Words8 words_low(const Bytes16& low, const Bytes16& high) {
  if constexpr (std::endian::native == std::endian::little) return (Words8)interleave_low(low, high);
  return (Words8)interleave_low(high, low);
}
inline Words8 words_high(const Bytes16& low, const Bytes16& high) {
  if constexpr (std::endian::native == std::endian::little) return (Words8)interleave_high(low, high);
  return (Words8)interleave_high(high, low);
}

// A piece of a record and what a token that starts at position p of it
// does, for every p.
struct TokenTable {
  // Where the bytes after the piece end and the text of the space pairs
  // begins.
  static constexpr std::size_t pairs_at = piece_positions + 48;
  // The piece's bytes; then bytes that end any group of literals (the
  // positions they make are never used), so that the vectors that work
  // out the table may run past the piece; then the text of the 64 space
  // pairs, two bytes each, and room for the copy that reads the last. The
  // text of every token but a back-reference is copied from here.
  alignas(16) std::uint8_t bytes[pairs_at + 128 + 16];
  // Record bytes the token takes: a literal together with up to seven
  // literals that follow it, a run its count and bytes, a space pair one,
  // a back-reference two.
  alignas(16) std::uint8_t taken[piece_positions];
  // Text bytes the token yields.
  alignas(16) std::uint8_t yielded[piece_positions];
  // Where its text comes from: for a literal (0), a run (1) or a space
  // pair (the place of its text) the offset from the token in `bytes`; for
  // a back-reference the distance d as ~d = -1 - d, which is negative
  // whatever the distance.
  alignas(16) std::int16_t source[piece_positions];
};

// Fills the table for the n <= piece_positions positions from `in`, whose
// bytes in[0, n + piece_lookahead) are all inside the record.
void read_tokens(const std::uint8_t* in, std::size_t n, TokenTable& t) {
  // Whole vectors from here on: the bytes past the piece are taken as
  // back-reference bytes, which end any group of literals.
  constexpr std::size_t room = TokenTable::pairs_at;
  std::uint8_t* const bytes = t.bytes;
  const std::size_t used = n + piece_lookahead;
  std::memcpy(bytes, in, used);
  std::memset(bytes + used, 0x80, room - used);
  for (std::size_t k = 0; k < 64; ++k) {
    bytes[room + 2 * k] = 0x20;
    bytes[room + 2 * k + 1] = static_cast<std::uint8_t>(0x40 + k);
  }
  // Literals in a row from each position, up to two, then four: a count
  // that reached its cap adds the count of the position that far ahead.
  alignas(16) std::uint8_t two[room];
  alignas(16) std::uint8_t four[room];
  const std::size_t vectors = (n + 15) / 16 * 16;
  const Words8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  for (std::size_t p = 0; p < vectors + 16; p += 16) {
    const Bytes16 here = literal_lanes(load16(bytes + p)) & 1;
    const Bytes16 next = literal_lanes(load16(bytes + p + 1)) & 1;
    store16(two + p, here + (here & next));
  }
  std::memset(two + vectors + 16, 0, 16);
  for (std::size_t p = 0; p < vectors + 16; p += 16) {
    const Bytes16 d = load16(two + p);
    store16(four + p, d + ((Bytes16)(d == 2) & load16(two + p + 2)));
  }
  for (std::size_t p = 0; p < vectors; p += 16) {
    const Bytes16 d = load16(four + p);
    const Bytes16 literals = d + ((Bytes16)(d == 4) & load16(four + p + 4));
    const Bytes16 b = load16(bytes + p);
    const Bytes16 c = load16(bytes + p + 1);
    const Bytes16 literal = (Bytes16)(literals != 0);
    const Bytes16 pair = (Bytes16)(b >= 0xC0);
    const Bytes16 reference = (Bytes16)((b & 0xC0) == 0x80);
    const Bytes16 run = ~(literal | pair | reference);
    store16(t.taken + p, (literal & literals) | (pair & 1) | (reference & 2) | (run & (b + 1)));
    store16(t.yielded + p, (literal & literals) | (pair & 2) | (reference & ((c & 7) + 3)) | (run & b));
    // The source as a 16-bit word: for back-references ~d, whose bytes
    // are the distance's bytes inverted; for runs 1; for space pairs the
    // place of their text less the position.
    const Bytes16 distance_high = (b & 0x3F) >> 3;
    const Bytes16 distance_low = ((b & 7) << 5) | (c >> 3);
    const Bytes16 source_low = (reference & ~distance_low) | (run & 1);
    const Bytes16 source_high = reference & ~distance_high;
    const Bytes16 pair_text = pair & ((b & 0x3F) << 1);
    const Bytes16 none = {};
    const Words8 to_pairs = static_cast<std::uint16_t>(room - p) - lane;
    const Words8 low = words_low(source_low, source_high) |
                       (words_low(pair, pair) & (words_low(pair_text, none) + to_pairs));
    const Words8 high = words_high(source_low, source_high) |
                        (words_high(pair, pair) & (words_high(pair_text, none) + to_pairs - 8));
    std::memcpy(t.source + p, &low, sizeof low);
    std::memcpy(t.source + p + 8, &high, sizeof high);
  }
}

// One record being decoded: the record, the text, and how far each has got.
struct DocDecoding {
  const std::uint8_t* in;
  std::size_t length;
  std::uint8_t* out;
  std::size_t i = 0;  // record bytes decoded
  std::size_t w = 0;  // text bytes written

  // Decodes tokens one by one, checking everything, while w < until and
  // the record lasts; false at a damaged token.
  bool careful(std::size_t until) {
    while (i < length && w < until) {
      const std::uint8_t b = in[i];
      if (b < 0x80) {
        if (static_cast<std::uint8_t>(b - 1) < 8) {
          if (b > length - i - 1) return false;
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
        if (i + 1 >= length) return false;
        const unsigned v = (unsigned{b} << 8) | in[i + 1];
        const std::size_t distance = (v >> 3) & 0x7FF;
        const std::size_t count = (v & 7) + 3;
        if (distance == 0 || distance > w) return false;
        for (std::size_t k = 0; k < count; ++k) out[w + k] = out[w + k - distance];
        w += count;
        i += 2;
      }
    }
    return true;
  }

  // The last position of a token the fast loop decodes, when there is one.
  bool has_fast_part() const { return length >= fast_input_margin && i <= length - fast_input_margin; }
  std::size_t fast_end() const { return length - fast_input_margin; }

  // Decodes the tokens that start at or before fast_end() by the table;
  // false at a damaged token. Needs w >= 8.
  bool fast();

  // Decodes the whole record; false at a damaged token.
  bool run() {
    // Here i + fast_input_margin <= length, and w <= doc_max_expansion * i,
    // so the fast_output_slack bytes a token may write at w stay within
    // doc_decompress_bound(length) (see the static_assert above).
    if (length >= fast_input_margin) {
      if (!careful(8)) return false;
      if (has_fast_part() && !fast()) return false;
    }
    return careful(~std::size_t{0});
  }
};

// Decodes the token at position p of a piece by the piece's table; false
// when it is damaged. Needs t >= 8. The positions are passed by reference
// to the caller's locals (not members), so that they stay in registers
// across the stores into the text.
inline bool table_token(std::uint8_t* text, const TokenTable& table, std::size_t& p, std::size_t& t) {
  const std::ptrdiff_t source = table.source[p];
  // All ones for a back-reference. The kinds are chosen between by masks,
  // not branches, which ordinary text would mispredict every other token.
  // (The shift is by the width of a pointer difference less one: 63 bits,
  // or 31 on a 32-bit target such as WebAssembly.)
  const std::uintptr_t reference =
      static_cast<std::uintptr_t>(source >> std::numeric_limits<std::ptrdiff_t>::digits);
  const std::size_t distance = (static_cast<std::size_t>(~source) & reference) | (8 & ~reference);
  // With t >= 8, one comparison finds a back-reference's distance below 8
  // (which includes 0) or beyond the text; the other kinds pass.
  if (distance - 8 > t - 8) [[unlikely]] {
    if (distance == 0 || distance > t) return false;
    const std::size_t count = (table.bytes[p + 1] & 7u) + 3;
    std::uint8_t* to = text + t;
    const std::uint8_t* from = to - distance;
    for (std::size_t k = 0; k < count; ++k) to[k] = from[k];
    t += count;
    p += 2;
    return true;
  }
  const std::uintptr_t from_text = reinterpret_cast<std::uintptr_t>(text + t - distance);
  const std::uintptr_t from_record =
      reinterpret_cast<std::uintptr_t>(table.bytes + p) + static_cast<std::uintptr_t>(source);
  const auto* from = reinterpret_cast<const std::uint8_t*>((from_text & reference) | (from_record & ~reference));
  std::uint64_t first;
  std::memcpy(&first, from, 8);
  std::memcpy(text + t, &first, 8);
  // Read after the first store: a back-reference of 8 to 15 bytes back
  // repeats bytes that store wrote.
  std::uint64_t second;
  std::memcpy(&second, from + 8, 8);
  std::memcpy(text + t + 8, &second, 8);
  t += table.yielded[p];
  p += table.taken[p];
  return true;
}

// The positions of the next piece of a record, which starts at `start`.
inline std::size_t piece_size(std::size_t start, std::size_t fast_end) {
  return std::min(fast_end + 1 - start, piece_positions);
}

bool DocDecoding::fast() {
  const std::uint8_t* const record = in;
  std::uint8_t* const text = out;
  const std::size_t last = fast_end();
  std::size_t r = i;
  std::size_t t = w;
  TokenTable table;
  bool complete = true;
  while (complete && r <= last) {
    const std::size_t n = piece_size(r, last);
    read_tokens(record + r, n, table);
    std::size_t p = 0;
    while (p < n) {
      if (!table_token(text, table, p, t)) {
        complete = false;
        break;
      }
    }
    r += p;
  }
  i = r;
  w = t;
  return complete;
}

// Decodes two records by turns, a token of one then a token of the other:
// each token's position waits on the token before it in its own record
// only, so the processor works on both records at once. Each ends as
// DocDecoding::fast would end it; false for a record that is damaged.
void fast_two(DocDecoding& a, DocDecoding& b, bool& a_complete, bool& b_complete) {
  // Everything the loop uses in locals (see table_token).
  const std::uint8_t* const a_record = a.in;
  const std::uint8_t* const b_record = b.in;
  std::uint8_t* const a_text = a.out;
  std::uint8_t* const b_text = b.out;
  const std::size_t a_last = a.fast_end();
  const std::size_t b_last = b.fast_end();
  // Each record's current piece: where it starts, its positions, and the
  // position reached in it.
  std::size_t ra = a.i;
  std::size_t rb = b.i;
  std::size_t na = 0;
  std::size_t nb = 0;
  std::size_t pa = 0;
  std::size_t pb = 0;
  std::size_t ta = a.w;
  std::size_t tb = b.w;
  TokenTable a_table;
  TokenTable b_table;
  a_complete = true;
  b_complete = true;
  for (;;) {
    if (pa >= na) {
      ra += pa;
      pa = 0;
      if (ra > a_last) break;
      na = piece_size(ra, a_last);
      read_tokens(a_record + ra, na, a_table);
    }
    if (pb >= nb) {
      rb += pb;
      pb = 0;
      if (rb > b_last) break;
      nb = piece_size(rb, b_last);
      read_tokens(b_record + rb, nb, b_table);
    }
    while (pa < na && pb < nb) {
      if (!table_token(a_text, a_table, pa, ta)) {
        a_complete = false;
        break;
      }
      if (!table_token(b_text, b_table, pb, tb)) {
        b_complete = false;
        break;
      }
    }
    if (!a_complete || !b_complete) break;
  }
  a.i = ra + pa;
  a.w = ta;
  b.i = rb + pb;
  b.w = tb;
  // The record that is left, if any, goes on alone.
  if (a_complete && a.has_fast_part()) a_complete = a.fast();
  if (b_complete && b.has_fast_part()) b_complete = b.fast();
}

}  // namespace

DocDecompressResult doc_decompress(const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  DocDecoding d{in, length, out};
  const bool complete = d.run();
  return {d.w, complete};
}

void doc_decompress_two(const DocRecordToDecode& first, const DocRecordToDecode& second, DocDecompressResult& first_result,
                        DocDecompressResult& second_result) {
  DocDecoding a{first.record, first.length, first.out};
  DocDecoding b{second.record, second.length, second.out};
  // Each record's careful start, then the fast parts by turns, then each
  // record's careful end.
  bool a_complete = a.length < fast_input_margin || a.careful(8);
  bool b_complete = b.length < fast_input_margin || b.careful(8);
  const bool a_fast = a_complete && a.has_fast_part();
  const bool b_fast = b_complete && b.has_fast_part();
  if (a_fast && b_fast) {
    fast_two(a, b, a_complete, b_complete);
  } else if (a_fast) {
    a_complete = a.fast();
  } else if (b_fast) {
    b_complete = b.fast();
  }
  if (a_complete) a_complete = a.careful(~std::size_t{0});
  if (b_complete) b_complete = b.careful(~std::size_t{0});
  first_result = {a.w, a_complete};
  second_result = {b.w, b_complete};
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

}  // namespace palmdoc
