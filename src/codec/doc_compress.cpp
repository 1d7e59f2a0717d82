// Doc record compression: the chain compressor, which takes the records of
// up to doc_compress_chains_max_input bytes (all of the converter's), and
// the choice between it and the compressor of doc_compress_stretches.cpp.
//
// The output is fixed byte for byte by the format's rule: at each position p
// of a record of L bytes, the token is a back-reference to the longest
// earlier occurrence of 3 to min(10, L - p - 1) bytes starting in the 2047
// bytes before p (the occurrence may run on into p itself), taking the
// farthest-back occurrence when several are equally long; otherwise the byte
// is a literal. Literals are then written under the space-pair and escape
// rules, and adjacent escaped bytes are merged into counted raw runs.
//
// The index. One pass over the record links every position i that can start
// a match to the previous position whose three bytes have the same hash:
// prev[i] = last[h]; last[h] = i. A match of three bytes or more at p can
// only start at a position on p's chain (prev[p], prev[prev[p]], ...), which
// runs newest first; a hash collision only adds a candidate that compares
// shorter than three bytes. Positions are 16 bits, and 0xFFFF ends a chain:
// with unsigned arithmetic, p - 1 - x < 2047 holds exactly for a candidate x
// inside the window, so "no candidate" and "out of the window" are one test.
// The pass takes the three bytes of four positions from one eight-byte load.
//
// The search. Each candidate costs one compare of 16 bytes at x with the 16
// at p (one SSE2 compare and mask where the target has it), whose count of
// equal leading bytes, cut at the limit, is the match length. Walking newest
// first, a candidate replaces the best so far when it is at least as long:
// the last one kept is then the farthest back among the longest, as the rule
// asks. The walk cannot stop early (an older candidate of the same length
// must win), so it always runs to the window's edge: in prose the chains are
// short, and the gain is in the cost of each step. Where most positions have
// many candidates of the longest length, the walks are long; such records
// are found by a sample of the record and left to the other compressor,
// which walks oldest first and stops at the first (see compress_chains).
//
// Runs of one byte. When p opens with three equal bytes c, its chain holds
// every position of every run of c behind it, and a line's indentation or a
// row of dashes in prose would cost one compare per byte of the runs. A run
// of c is entered on the chain at its newest position with three c's ahead,
// x = e - 3 for a run [s, e) that ends before p (or at p - 1 when p's own
// run started before p). Of the run's positions y, with e - y bytes of c
// ahead against the m of p: those with more than m repeat exactly m bytes,
// those with fewer repeat e - y, and the one with exactly m (y = e - m)
// repeats m and whatever follows both runs. So the longest in the run is
// either its first position in the window or e - m, and the walk compares
// just those (besides x) and goes on from prev[s]. When p's run goes on past
// the limit, every position repeats min(e - y, limit) bytes and the first
// is the longest; m, measured over 16 bytes, need only be exact when it is
// shorter than the limit, where it ends inside the record. The run's start
// is found by scanning back 16 bytes at a time.
//
// The record's end. Compares read 16 bytes, which may pass the end of the
// record for the last 15 positions. Those loads read a copy of the record's
// last 16 bytes followed by 16 zero bytes instead (bytes past the limit
// never count), and a record shorter than 16 bytes is copied whole; the
// record itself is not copied.
//
// The writer keeps its state (output position, pending space, the open raw
// run) in local variables: kept in an object, every store through the
// output's byte pointer could change them, and they would go through memory.
// A literal is written without branches for the bytes of ordinary text; an
// escaped byte takes the one branch, which rarely runs.
#include "codec/doc_compress.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/doc_compress_paths.h"
#include "codec/doc_lz77.h"
#include "common/byte_order.h"

namespace palmdoc {

namespace {

using doc_lz77::max_distance;
using doc_lz77::max_match;
using doc_lz77::min_match;

// Fewer bits let unrelated strings share chains and lengthen the walks; more
// cost more to clear than they save (measured on English text).
constexpr unsigned hash_bits = 14;
constexpr std::size_t hash_size = std::size_t{1} << hash_bits;
constexpr std::uint16_t no_position = 0xFFFF;
static_assert(doc_compress_chains_max_input < no_position, "positions and the chain end fit 16 bits");

// Bytes in one compare.
constexpr std::size_t block = 16;
static_assert(block > max_match, "one compare covers the longest match");

// How far back the sample of a record looks for a repeat of three bytes
// (see compress_chains).
constexpr std::size_t near_span = 32;

// The hash of the three bytes in the low 24 bits of `bytes`, first byte lowest.
inline std::size_t hash_of(std::uint32_t bytes) {
  return ((bytes & 0xFFFFFFu) * 2654435761u) >> (32 - hash_bits);
}

// The compares, in plain 64-bit arithmetic: on any target, and the reference
// the SSE2 ones must agree with.
struct PortableCompare {
  struct Here {
    std::uint64_t low;
    std::uint64_t high;
  };
  static Here at(const std::uint8_t* p) { return Here{load_le64(p), load_le64(p + 8)}; }

  // How many of the bytes at x equal those of `here` from the start, at
  // most `limit` (below 16).
  static unsigned common(const std::uint8_t* x, const Here& here, unsigned limit) {
    return std::min(equal_ahead(load_le64(x) ^ here.low, load_le64(x + 8) ^ here.high), limit);
  }

  // How many of the 16 bytes at `at` equal c, from the start.
  static unsigned run_ahead(const std::uint8_t* at, std::uint8_t c) {
    const std::uint64_t cs = 0x0101010101010101u * c;
    return equal_ahead(load_le64(at) ^ cs, load_le64(at + 8) ^ cs);
  }

  // How many of the 16 bytes before `end` equal c, counted back from `end`.
  static unsigned run_behind(const std::uint8_t* end, std::uint8_t c) {
    const std::uint64_t cs = 0x0101010101010101u * c;
    const std::uint64_t near = load_le64(end - 8) ^ cs;
    if (near != 0) return static_cast<unsigned>(std::countl_zero(near)) >> 3;
    const std::uint64_t far = load_le64(end - 16) ^ cs;
    return 8 + (static_cast<unsigned>(std::countl_zero(far)) >> 3);
  }

  // Whether the three bytes at `at` also start at one of the near_span
  // positions before it (reading from at - near_span to at + 2).
  static bool repeats_near(const std::uint8_t* at) {
    const std::uint64_t c0 = 0x0101010101010101u * at[0];
    const std::uint64_t c1 = 0x0101010101010101u * at[1];
    const std::uint64_t c2 = 0x0101010101010101u * at[2];
    std::uint64_t found = 0;
    for (const std::uint8_t* q = at - near_span; q < at; q += 8)
      found |= zero_bytes(load_le64(q) ^ c0) & zero_bytes(load_le64(q + 1) ^ c1) & zero_bytes(load_le64(q + 2) ^ c2);
    return found != 0;
  }

 private:
  // Leading zero bytes of two 64-bit differences, the first covering the
  // lower addresses (loaded least significant byte first).
  static unsigned equal_ahead(std::uint64_t first, std::uint64_t second) {
    if (first != 0) return static_cast<unsigned>(std::countr_zero(first)) >> 3;
    return 8 + (static_cast<unsigned>(std::countr_zero(second)) >> 3);
  }

  // The top bit of each byte of v that is zero, and no other bit (no carry
  // crosses from one byte into the next).
  static std::uint64_t zero_bytes(std::uint64_t v) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((v & low7) + low7) | v) & ~low7;
  }
};

#if defined(__SSE2__)
// The same with one 16-byte compare each: a mask of the bytes that are
// equal, whose trailing ones count the equal bytes from the start.
struct Sse2Compare {
  using Here = __m128i;
  static Here at(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  static unsigned common(const std::uint8_t* x, const Here& here, unsigned limit) {
    const unsigned equal = mask(_mm_cmpeq_epi8(at(x), here));
    return static_cast<unsigned>(std::countr_zero(~equal | (1u << limit)));
  }

  static unsigned run_ahead(const std::uint8_t* p, std::uint8_t c) {
    const unsigned equal = mask(_mm_cmpeq_epi8(at(p), _mm_set1_epi8(static_cast<char>(c))));
    return static_cast<unsigned>(std::countr_zero(~equal | (1u << block)));
  }

  static unsigned run_behind(const std::uint8_t* end, std::uint8_t c) {
    const unsigned equal = mask(_mm_cmpeq_epi8(at(end - block), _mm_set1_epi8(static_cast<char>(c))));
    return static_cast<unsigned>(std::countl_one(static_cast<std::uint16_t>(equal)));
  }

  static bool repeats_near(const std::uint8_t* at) {
    const __m128i c0 = _mm_set1_epi8(static_cast<char>(at[0]));
    const __m128i c1 = _mm_set1_epi8(static_cast<char>(at[1]));
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(at[2]));
    static_assert(near_span == 2 * block, "two compares cover the span");
    const auto starts = [&](const std::uint8_t* q) {
      return _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(Sse2Compare::at(q), c0), _mm_cmpeq_epi8(Sse2Compare::at(q + 1), c1)),
                           _mm_cmpeq_epi8(Sse2Compare::at(q + 2), c2));
    };
    return mask(_mm_or_si128(starts(at - near_span), starts(at - block))) != 0;
  }

 private:
  static unsigned mask(__m128i equal) { return static_cast<unsigned>(_mm_movemask_epi8(equal)); }
};
#endif

struct Match {
  std::size_t length = 0;  // 0: no match of min_match bytes or more
  std::size_t distance = 0;
};

// The first position of the run of c that holds x, not before window_start.
template <class Compare>
inline std::size_t run_start(const std::uint8_t* t, std::size_t x, std::size_t window_start, std::uint8_t c) {
  std::size_t s = x;
  while (s - window_start >= block) {
    const unsigned equal = Compare::run_behind(t + s, c);
    s -= equal;
    if (equal < block) return s;
  }
  while (s > window_start && t[s - 1] == c) --s;
  return s;
}

// The match at p, whose chain starts at x (a candidate inside the window).
// `load(q)` gives 16 bytes that agree with the record's from q on, as far as
// the record goes; matches are cut at `limit` bytes (3 to 10).
template <class Compare, class Load>
inline Match longest(const std::uint8_t* t, const std::uint16_t* prev, std::size_t p, std::size_t x,
                     unsigned limit, Load load) {
  const typename Compare::Here here = Compare::at(load(p));
  unsigned best = min_match - 1;
  std::size_t best_x = 0;
  auto consider = [&](std::size_t y) {
    const unsigned length = Compare::common(load(y), here, limit);
    const bool keep = length >= best;  // the older of two equal ones wins
    best = keep ? length : best;
    best_x = keep ? y : best_x;
    return length;
  };
  const std::uint32_t head = load_le32(t + p);
  if (((head ^ (head >> 8)) & 0xFFFFu) != 0) [[likely]] {
    do {
      consider(x);
      x = prev[x];
    } while (p - 1 - x < max_distance);
  } else {
    const std::uint8_t c = t[p];
    const std::size_t m = Compare::run_ahead(load(p), c);
    const std::size_t window_start = p > max_distance ? p - max_distance : 0;
    do {
      std::size_t next = x;
      if (consider(x) >= min_match) {  // x is in a run of c (see above)
        const std::size_t s = run_start<Compare>(t, x, window_start, c);
        if (x + min_match >= m) {
          const std::size_t aligned = x + min_match - m;
          if (aligned > s && aligned < x) consider(aligned);
        }
        if (s < x) consider(s);
        next = s;
      }
      x = prev[next];
    } while (p - 1 - x < max_distance);
  }
  if (best < min_match) return Match{};
  return Match{best, p - best_x};
}

// Records where most positions have many candidates of the longest length
// (indented code, rows of "-=-=", a stretch of one byte) are left to the
// compressor of doc_compress_stretches.cpp: a walk newest first compares
// those candidates one by one to the window's edge, while that compressor
// walks oldest first and stops at the first one. They are told by a sample
// taken before anything is indexed, so that a record left to the other
// compressor costs little more than that compressor's own work: at every
// eighth position from near_span on, up to `sampled` positions, whether the
// three bytes there also start somewhere in the near_span bytes before.
// Over a quarter declines. Measured on 4096-byte records: in English prose
// (the Brown corpus) 5% in the median record and at most 23%; in accented
// French and German 11%, at most 25%; in log lines at most 22%; in indented
// code at least 41%, in rows of "-=-=" and "* * *" 58% in the median record
// (all but two over a quarter).
constexpr std::size_t sampled = 64;
constexpr std::size_t sample_step = 8;
// Whether a sample of the record finds it repeating densely (see above).
template <class Compare>
bool repeats_densely(const std::uint8_t* text, std::size_t length) {
  if (length < near_span + min_match) return false;
  const std::size_t end = std::min(length - min_match + 1, near_span + sampled * sample_step);
  // Over a quarter of the positions sampled; the sample stops as soon as
  // that many are found.
  const std::size_t enough = (end - near_span + sample_step - 1) / sample_step / 4 + 1;
  std::size_t near = 0;
  for (std::size_t i = near_span; i < end; i += sample_step) {
    near += Compare::repeats_near(text + i);
    if (near == enough) return true;
  }
  return false;
}

// Compresses the record. The walk, the token writer and the escape path
// stay in this one function, longer than others: the writer's state (the
// pending space, the output position) lives in locals that the compiler
// keeps in registers only while no call takes their address, which is most
// of this function's speed.
template <class Compare>
std::size_t compress_chains(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  // The last 16 bytes of the record and 16 zero bytes, for loads near its
  // end; or the whole record so padded, when it is shorter than 16 bytes.
  alignas(16) std::uint8_t padded[2 * block];
  const std::uint8_t* t = text;
  // Positions before direct_end have 16 bytes of the record from them on
  // (and so are followed by more than ten); the others load from `padded`.
  std::size_t direct_end = 0;
  std::size_t padded_base = 0;  // the position of padded[0]
  std::memset(padded, 0, sizeof padded);
  if (length < block) {
    if (length != 0) std::memcpy(padded, text, length);
    t = padded;
  } else {
    padded_base = length - block;
    std::memcpy(padded, text + padded_base, block);
    direct_end = padded_base + 1;
  }

  // Positions that may start a match: min(10, L - p - 1) >= 3.
  const std::size_t indexed = length > min_match ? length - min_match : 0;
  std::uint16_t last[hash_size];
  std::uint16_t prev[doc_compress_chains_max_input];
  std::memset(last, 0xFF, sizeof last);
  const auto link = [&](std::size_t i, std::uint32_t three_bytes) {
    const std::size_t h = hash_of(three_bytes);
    prev[i] = last[h];
    last[h] = static_cast<std::uint16_t>(i);
  };
  // Four positions are hashed from one eight-byte load, while eight bytes
  // are left.
  std::size_t i = 0;
  for (; i + 8 <= length; i += 4) {
    const std::uint64_t eight = load_le64(t + i);
    link(i, static_cast<std::uint32_t>(eight));
    link(i + 1, static_cast<std::uint32_t>(eight >> 8));
    link(i + 2, static_cast<std::uint32_t>(eight >> 16));
    link(i + 3, static_cast<std::uint32_t>(eight >> 24));
  }
  for (; i < indexed; ++i) link(i, load_le32(t + i));

  const auto direct = [t](std::size_t q) { return t + q; };
  const std::uint8_t* const tail = padded;
  const auto near_end = [t, tail, direct_end, padded_base](std::size_t q) {
    return q < direct_end ? t + q : tail + (q - padded_base);
  };

  std::size_t n = 0;           // bytes written
  std::size_t run_at = 0;      // the count byte of the raw run ending at n
  unsigned run_count = 0;      // bytes in that run; 0 when the last token is another
  bool space_pending = false;  // a space held back, to pair with the next byte
  for (std::size_t p = 0; p < length;) {
    Match match;
    if (p < direct_end) [[likely]] {  // and so p < indexed
      const std::size_t x = prev[p];
      if (p - 1 - x < max_distance) match = longest<Compare>(t, prev, p, x, max_match, direct);
    } else if (p < indexed) {
      const std::size_t x = prev[p];
      if (p - 1 - x < max_distance) {
        const auto limit = static_cast<unsigned>(std::min(max_match, length - p - 1));
        match = longest<Compare>(t, prev, p, x, limit, near_end);
      }
    }
    if (match.length != 0) {
      out[n] = 0x20;  // a pending space is written plain before the reference
      n += space_pending ? 1 : 0;
      space_pending = false;
      const unsigned v = doc_lz77::back_reference(match.distance, match.length);
      out[n] = static_cast<std::uint8_t>(v >> 8);
      out[n + 1] = static_cast<std::uint8_t>(v);
      n += 2;
      run_count = 0;
      p += match.length;
      continue;
    }
    const std::uint8_t b = t[p++];
    if (doc_lz77::needs_escape(b)) [[unlikely]] {
      if (space_pending) {
        out[n++] = 0x20;
        space_pending = false;
        run_count = 0;
      }
      if (run_count != 0 && run_count < doc_lz77::max_run) {  // the run just written has room
        ++out[run_at];
        ++run_count;
        out[n++] = b;
      } else {
        run_at = n;
        out[n] = 1;
        out[n + 1] = b;
        n += 2;
        run_count = 1;
      }
      continue;
    }
    // A space pair, a held-back space and this byte, this byte alone, or
    // nothing yet (a space is held back). Two bytes are always stored; n
    // counts those that belong to the output (the room is there: see
    // doc_compress_bound). Written as arithmetic on 0 and 1, not as a
    // choice on the pending space, which compilers turn into a branch that
    // prose makes hard to predict.
    const unsigned pending = space_pending;
    const unsigned pair = pending & static_cast<unsigned>(b >= 0x40);  // b < 0x80 here
    const unsigned plain_space = pending & ~pair;  // the held-back space is written alone
    const unsigned space = static_cast<unsigned>(b == 0x20);
    const unsigned alone = 0u - plain_space;  // all ones when written alone
    out[n] = static_cast<std::uint8_t>(((b ^ pair << 7) & ~alone) | (0x20u & alone));
    out[n + 1] = b;
    n += 1 + plain_space - (space & ~pending);
    space_pending = (space & ~pending) != 0;
    run_count = 0;
  }
  if (space_pending) out[n++] = 0x20;
  return n;
}

}  // namespace

std::size_t doc_compress_chains_portable(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  return compress_chains<PortableCompare>(text, length, out);
}

#if defined(__SSE2__)
using FastCompare = Sse2Compare;
#else
using FastCompare = PortableCompare;
#endif

std::size_t doc_compress_chains(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  return compress_chains<FastCompare>(text, length, out);
}

bool doc_compress_repeats_densely(const std::uint8_t* text, std::size_t length) {
  return repeats_densely<FastCompare>(text, length);
}

bool doc_compress_repeats_densely_portable(const std::uint8_t* text, std::size_t length) {
  return repeats_densely<PortableCompare>(text, length);
}

// The sample is taken here, before the chain compressor is entered, so that
// a record left to the other compressor never sets up the chains' arrays on
// the stack.
std::size_t doc_compress(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  if (length <= doc_compress_chains_max_input && !repeats_densely<FastCompare>(text, length))
    return compress_chains<FastCompare>(text, length, out);
  return doc_compress_stretches(text, length, out);
}

}  // namespace palmdoc
