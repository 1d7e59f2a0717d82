// Doc record compression: the chain compressor, which takes every record of
// up to doc_compress_chains_max_input bytes (all of the converter's records),
// and the choice between it and the compressor of longer texts.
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
//
// The search. Each candidate costs one compare of 16 bytes at x with the 16
// at p (one SSE2 compare and mask where the target has it), whose count of
// equal leading bytes, cut at the limit, is the match length. Walking newest
// first, a candidate replaces the best so far when it is at least as long:
// the last one kept is then the farthest back among the longest, as the rule
// asks. The walk cannot stop early (an older candidate of the same length
// must win), so it always runs to the window's edge; what it saves is the
// cost of each step, not their number.
//
// Runs of one byte. When p opens with three equal bytes c, its chain holds
// every position of every run of c behind it, and a row of dashes or a
// line's indentation would cost one compare per byte of the runs. A run of c
// is entered on the chain at its newest position with three c's ahead, x =
// e - 3 for a run [s, e) that ends before p (or at p - 1 when p's own run
// started before p). Of the run's positions y, with e - y bytes of c ahead
// against the m of p: those with more than m repeat exactly m bytes, those
// with fewer repeat e - y, and the one with exactly m (y = e - m) repeats m
// and whatever follows both runs. So the longest in the run is either its
// first position in the window or e - m, and the walk compares just those
// (besides x) and goes on from prev[s]. When p's run goes on past the limit,
// every position repeats min(e - y, limit) bytes and the first is the
// longest; m, measured over 16 bytes, need only be exact when it is shorter
// than the limit, where it ends inside the record. The run's start is found
// by scanning back 16 bytes at a time.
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

inline std::size_t hash3(const std::uint8_t* at) {
  return ((load_le32(at) & 0xFFFFFFu) * 2654435761u) >> (32 - hash_bits);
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

 private:
  // Leading zero bytes of two 64-bit differences, the first covering the
  // lower addresses (loaded least significant byte first).
  static unsigned equal_ahead(std::uint64_t first, std::uint64_t second) {
    if (first != 0) return static_cast<unsigned>(std::countr_zero(first)) >> 3;
    return 8 + (static_cast<unsigned>(std::countr_zero(second)) >> 3);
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

 private:
  static unsigned mask(__m128i equal) { return static_cast<unsigned>(_mm_movemask_epi8(equal)); }
};
#endif

struct Match {
  std::size_t length = 0;  // 0: no match of min_match bytes or more
  std::size_t distance = 0;
};

// A bucket's entry in `first` once a search has marked it: the oldest of
// its positions inside that search's window. Before, the entry holds the
// bucket's newest position, unmarked (positions are below 0x8000).
constexpr std::uint16_t window_mark = 0x8000;
static_assert(doc_compress_chains_max_input < window_mark, "positions leave the mark bit free");

// A record's index, and what its searches learn for the ones after them.
struct Chains {
  const std::uint8_t* t;
  const std::uint16_t* prev;  // the previous position of the same bucket, newest first
  std::uint16_t* next;        // the next one, oldest first (not set for the newest)
  std::uint16_t* first;       // per bucket: see window_mark
  std::size_t indexed;        // positions on the chains: 0 .. indexed - 1
  // The last run measured: bytes run_from .. run_through all equal
  // run_byte, and run_from is where the run starts.
  std::size_t run_from = SIZE_MAX;
  std::size_t run_through = 0;
  std::uint8_t run_byte = 0;
};

// Sets the oldest-first links. next is indexed by a position masked to 13
// bits, so that "no position" (0xFFFF) writes its link to an entry no
// position uses.
constexpr std::size_t next_mask = 0x1FFF;
static_assert(doc_compress_chains_max_input <= next_mask, "positions pass the mask unchanged");

inline void link_forward(Chains& chains) {
  for (std::size_t i = 0; i < chains.indexed; ++i) chains.next[chains.prev[i] & next_mask] = static_cast<std::uint16_t>(i);
}

// How near the previous position of a bucket counts as a near repeat, and
// the share of near repeats (one in eight) above which a record's searches
// look for a way round long walks: 2 to 3% of the positions of English
// prose, at most 8% in a record; over half of those of indented code, rows
// of "-=-=" or a stretch of one byte.
constexpr std::size_t near_repeat = 32;

// The first position of the run of c that holds x (the bytes from there to x
// are c), from the run measured last when x extends it.
template <class Compare>
inline std::size_t run_start(Chains& chains, std::size_t x, std::uint8_t c) {
  const bool known = c == chains.run_byte && chains.run_from <= x;
  if (known && x <= chains.run_through) return chains.run_from;
  const std::size_t floor = known ? chains.run_through : 0;
  const std::uint8_t* t = chains.t;
  std::size_t s = x;
  while (s - floor >= block) {
    const unsigned equal = Compare::run_behind(t + s, c);
    s -= equal;
    if (equal < block) break;
  }
  if (s - floor < block) {
    while (s > floor && t[s - 1] == c) --s;
  }
  if (known && s == floor) s = chains.run_from;
  chains.run_from = s;
  chains.run_through = x;
  chains.run_byte = c;
  return s;
}

// The match at p, whose chain starts at x (a candidate inside the window).
// `load(q)` gives 16 bytes that agree with the record's from q on, as far as
// the record goes; matches are cut at `limit` bytes (3 to 10).
//
// Where much of the text repeats (a repeated line, a row of "-=-=", a
// stretch of one byte, deep indentation), most positions have many
// candidates of the full `limit` bytes, and the walk to the window's edge
// would compare them all. So a walk stops at its first candidate of `limit`
// bytes, and when an earlier search has marked where the bucket's positions
// inside the window begin, the answer is found from there, oldest first: the
// first candidate of `limit` bytes on that side is the farthest-back one
// (the one just found is on the way, so that walk ends). The mark is moved
// up to the window on the way. A bucket without a mark is walked to the
// edge, the newest-first way, and marked at its oldest position inside the
// window.
template <class Compare, bool around, class Load>
inline Match longest(Chains& chains, std::size_t p, std::size_t x, unsigned limit, Load load) {
  const std::uint8_t* t = chains.t;
  const std::uint16_t* prev = chains.prev;
  const typename Compare::Here here = Compare::at(load(p));
  unsigned best = 0;  // below min_match: none yet
  std::size_t best_x = 0;
  auto consider = [&](std::size_t y) {
    const unsigned length = Compare::common(load(y), here, limit);
    const bool keep = length >= best;  // the older of two equal ones wins
    best = keep ? length : best;
    best_x = keep ? y : best_x;
    return length;
  };
  const auto window_start = [p] { return p > max_distance ? p - max_distance : 0; };

  // Walks from x, newest first: `visit` compares a candidate (and, in a run,
  // the ones it stands for) and gives the position on the chain to go on
  // from; a candidate of `limit` bytes ends the walk as described above,
  // where `oldest_full(k)` finds the oldest such from k on. It never passes
  // best_x, a candidate of `limit` bytes on the chain: so the links it
  // follows are all set (only a bucket's newest position has none).
  //
  // Looking out for that costs: the test on each candidate waits for its
  // compare, which delays the end of every walk. So the walks of ordinary
  // positions only look at their newest candidate: where the text repeats,
  // that one nearly always repeats `limit` bytes too, and in prose it
  // rarely does, and the walk then goes to the edge without a test.
  auto walk = [&](auto visit, auto oldest_full, bool watch_every_candidate) {
    std::size_t y = visit(x);
    x = prev[y];
    if (!around || (!watch_every_candidate && best < limit)) {
      while (p - 1 - x < max_distance) {
        y = visit(x);
        x = prev[y];
      }
      return;
    }
    while (p - 1 - x < max_distance && best < limit) {
      y = visit(x);
      x = prev[y];
    }
    if (p - 1 - x >= max_distance) return;
    // Stopped at a candidate of `limit` bytes, with older candidates left.
    std::uint16_t& mark = chains.first[hash3(t + p)];
    if ((mark & window_mark) != 0) {
      std::size_t k = mark & (window_mark - 1u);
      const std::size_t start = window_start();
      while (k < start) k = chains.next[k];
      mark = static_cast<std::uint16_t>(k | window_mark);
      best_x = oldest_full(k);
      return;
    }
    do {
      y = visit(x);
      x = prev[y];
    } while (p - 1 - x < max_distance);
    mark = static_cast<std::uint16_t>(y | window_mark);
  };

  const std::uint32_t head = load_le32(t + p);
  if (((head ^ (head >> 8)) & 0xFFFFu) != 0) [[likely]] {
    walk(
        [&](std::size_t y) {
          consider(y);
          return y;
        },
        [&](std::size_t k) {
          while (k < best_x && Compare::common(load(k), here, limit) < limit) k = chains.next[k];
          return k;
        },
        false);
  } else {
    const std::uint8_t c = t[p];
    const std::size_t m = Compare::run_ahead(load(p), c);
    walk(
        [&](std::size_t y) {
          if (consider(y) < min_match) return y;  // a hash collision
          // y is in a run of c (see above).
          const std::size_t s = std::max(run_start<Compare>(chains, y, c), window_start());
          if (y + min_match >= m) {
            const std::size_t aligned = y + min_match - m;
            if (aligned > s && aligned < y) consider(aligned);
          }
          if (s < y) consider(s);
          return s;
        },
        // The same leap over runs, oldest first: a run [k, e) is entered at
        // its first position k, and of its positions only k and e - m can
        // repeat `limit` bytes. The walk goes on from the run's last
        // position on the chain, e - 3.
        [&](std::size_t k) {
          while (k < best_x) {
            const unsigned length = Compare::common(load(k), here, limit);
            if (length == limit) return k;
            if (length >= min_match) {
              // Fewer than m bytes of c: the run ends there. Otherwise
              // (m < limit) it is measured.
              std::size_t e = k + length;
              if (length >= m) {
                e = k + m;
                for (;;) {
                  const unsigned more = Compare::run_ahead(load(e), c);
                  e += more;
                  if (more < block || e >= p) break;
                }
                e = std::min(e, p);
              }
              const std::size_t aligned = e - m;
              if (aligned > k && aligned < p && Compare::common(load(aligned), here, limit) == limit) return aligned;
              k = e - min_match;
            }
            k = chains.next[k];
          }
          return best_x;
        },
        true);
  }
  if (best < min_match) return Match{};
  return Match{best, p - best_x};
}

// The first position of the run of c that holds x, not before window_start.
template <class Compare>
inline std::size_t run_start_in_window(const std::uint8_t* t, std::size_t x, std::size_t window_start, std::uint8_t c) {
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
inline Match longest_plain(const std::uint8_t* t, const std::uint16_t* prev, std::size_t p, std::size_t x,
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
        const std::size_t s = run_start_in_window<Compare>(t, x, window_start, c);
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

// A record being compressed: its bytes and where loads must read a copy.
struct Record {
  const std::uint8_t* t;  // the record's bytes, or a padded copy of them
  std::size_t length;
  std::size_t indexed;      // positions that may start a match: min(10, L - p - 1) >= 3
  std::size_t direct_end;   // positions before it have 16 bytes of the record from them on
  const std::uint8_t* tail;  // the bytes from padded_base on, then zeros
  std::size_t padded_base;
};

// Writes the tokens of the record; returns the compressed length.
template <class Compare, bool around>
std::size_t write_tokens(const Record& r, Chains& chains, std::uint8_t* out) {
  const std::uint8_t* const t = r.t;
  const std::size_t length = r.length;
  const std::uint16_t* const prev = chains.prev;
  const auto direct = [t](std::size_t q) { return t + q; };
  const auto near_end = [t, tail = r.tail, direct_end = r.direct_end, padded_base = r.padded_base](std::size_t q) {
    return q < direct_end ? t + q : tail + (q - padded_base);
  };

  std::size_t n = 0;           // bytes written
  std::size_t run_at = 0;      // the count byte of the raw run ending at n
  unsigned run_count = 0;      // bytes in that run; 0 when the last token is another
  bool space_pending = false;  // a space held back, to pair with the next byte
  for (std::size_t p = 0; p < length;) {
    Match match;
    if (p < r.indexed) {
      const std::size_t x = prev[p];
      if (p - 1 - x < max_distance) {
        if (p < r.direct_end) [[likely]] {
          if constexpr (around) match = longest<Compare, around>(chains, p, x, max_match, direct);
          else match = longest_plain<Compare>(t, prev, p, x, max_match, direct);
        } else {
          const auto limit = static_cast<unsigned>(std::min(max_match, length - p - 1));
          if constexpr (around) match = longest<Compare, around>(chains, p, x, limit, near_end);
          else match = longest_plain<Compare>(t, prev, p, x, limit, near_end);
        }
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
    // doc_compress_bound).
    const bool pair = space_pending && b >= 0x40;  // b < 0x80 here
    const bool space = b == 0x20;
    out[n] = space_pending ? (pair ? static_cast<std::uint8_t>(b ^ 0x80) : std::uint8_t{0x20}) : b;
    out[n + 1] = b;
    n += space_pending ? (pair ? 1 : 2) : (space ? 0 : 1);
    space_pending = !space_pending && space;
    run_count = 0;
  }
  if (space_pending) out[n++] = 0x20;
  return n;
}

template <class Compare>
std::size_t compress_chains(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  // The last 16 bytes of the record and 16 zero bytes, for loads near its
  // end; or the whole record so padded, when it is shorter than 16 bytes.
  alignas(16) std::uint8_t padded[2 * block];
  std::memset(padded, 0, sizeof padded);
  Record r{text, length, length > min_match ? length - min_match : 0, 0, padded, 0};
  if (length < block) {
    if (length != 0) std::memcpy(padded, text, length);
    r.t = padded;
  } else {
    r.padded_base = length - block;
    std::memcpy(padded, text + r.padded_base, block);
    r.direct_end = r.padded_base + 1;
  }

  std::uint16_t first[hash_size];  // while indexing, each bucket's newest position
  std::uint16_t prev[doc_compress_chains_max_input];
  std::uint16_t next[next_mask + 1];
  std::memset(first, 0xFF, sizeof first);
  for (std::size_t i = 0; i < r.indexed; ++i) {
    const std::size_t h = hash3(r.t + i);
    prev[i] = first[h];
    first[h] = static_cast<std::uint16_t>(i);
  }
  // Of every eighth position, those whose previous one of the same bucket
  // is at most near_repeat bytes back (a sample is enough, and costs little).
  std::size_t near = 0;
  for (std::size_t i = 0; i < r.indexed; i += 8) near += i - prev[i] <= near_repeat;
  Chains chains{r.t, prev, next, first, r.indexed};
  // Where they are many, walks to the window's edge are long: the searches
  // look for a way round them (see longest).
  if (near * 8 * 8 > r.indexed) {
    link_forward(chains);
    return write_tokens<Compare, true>(r, chains, out);
  }
  return write_tokens<Compare, false>(r, chains, out);
}

}  // namespace

std::size_t doc_compress_chains_portable(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  return compress_chains<PortableCompare>(text, length, out);
}

std::size_t doc_compress_chains(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
#if defined(__SSE2__)
  return compress_chains<Sse2Compare>(text, length, out);
#else
  return compress_chains<PortableCompare>(text, length, out);
#endif
}

std::size_t doc_compress(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  if (length <= doc_compress_chains_max_input) return doc_compress_chains(text, length, out);
  return doc_compress_stretches(text, length, out);
}

}  // namespace palmdoc
