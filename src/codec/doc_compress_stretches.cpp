// Doc record compression of texts of any length, in stretches.
//
// The output is fixed byte for byte by the format's rule: at each position p
// of a record of L bytes, the token is a back-reference to the longest
// earlier occurrence of 3 to min(10, L - p - 1) bytes starting in the 2047
// bytes before p (the occurrence may run on into p itself), taking the
// farthest-back occurrence when several are equally long; otherwise the byte
// is a literal. Literals are then written under the space-pair and escape
// rules, and adjacent escaped bytes are merged into counted raw runs.
//
// doc_compress takes records up to doc_compress_chains_max_input bytes
// through the faster compressor of doc_compress.cpp; this one serves longer
// texts (the converter's records are never that long, but the codec takes
// any length), and gives the same bytes as that one on any record.
//
// Scanning the whole window at every position, as the rule reads, costs up
// to 2047 comparisons per byte. Instead the compressor first indexes a
// stretch of the text: every position is put into a bucket by a hash of its
// first three bytes, and each bucket is a chain running forward through its
// positions in increasing order. A match of three bytes or more can only
// start at a position of the same bucket, so a search walks just that chain,
// from the first position still inside the window up to p itself (which is
// on the chain, and so ends the walk without a bound check). Walking forward
// finds the farthest-back occurrence first, so the walk keeps the first
// candidate of the greatest length and may stop at the first one of ten
// bytes. Because the window only moves forward, the first in-window position
// of each bucket is remembered and advanced lazily. Candidates are compared
// eight bytes at a time. Hash collisions only add candidates that compare
// shorter than three bytes. A text longer than one stretch is indexed again,
// stretch by stretch, each stretch together with the window behind it.
//
// The literal, space-pair and raw-run rules are applied as the tokens are
// produced, in one pass: an escaped byte joins the run just written when it
// directly follows it and the run holds fewer than eight bytes.
#include "codec/doc_compress.h"
#include "codec/doc_compress_paths.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/doc_lz77.h"
#include "common/byte_order.h"

namespace palmdoc {

namespace {

using doc_lz77::max_distance;
using doc_lz77::max_match;
using doc_lz77::min_match;

// Positions indexed at once. A record of up to this many bytes is indexed in
// one go; a longer one is encoded in stretches, each indexed together with
// the window behind it.
constexpr std::size_t index_capacity = doc_compress_max_input;
// About four buckets per position: fewer buckets let unrelated three-byte
// strings share chains and lengthen the walks; more cost more to clear than
// they save (measured on English text).
constexpr unsigned max_hash_bits = 14;
constexpr std::size_t max_buckets = std::size_t{1} << max_hash_bits;

struct Match {
  std::size_t length = 0;  // 0 when there is no match of at least min_match bytes
  std::size_t distance = 0;
};

// The index of one stretch of the record: positions base .. base + count - 1,
// each of which has at least four bytes after it in the record (a match needs
// three bytes and may not reach the last byte).
class MatchIndex {
 public:
  void build(const std::uint8_t* text, std::size_t base, std::size_t count, std::size_t length) {
    text_ = text + base;
    end_ = text + length;
    base_ = base;
    unsigned bits = static_cast<unsigned>(std::bit_width(count)) + 2;
    bits = std::clamp(bits, 4u, max_hash_bits);
    const unsigned shift = 32 - bits;
    const std::size_t buckets = std::size_t{1} << bits;

    // Chains run forward, so they are built back to front; each bucket's
    // head ends up at its first position.
    std::memset(first_, 0xFF, buckets * sizeof first_[0]);
    for (std::size_t i = count; i-- > 0;) {
      const std::uint32_t key = load_le32(text_ + i) & 0xFFFFFFu;
      const auto h = static_cast<std::uint16_t>((key * 2654435761u) >> shift);
      bucket_[i] = h;
      next_[i] = first_[h];
      first_[h] = static_cast<std::uint16_t>(i);
    }
  }

  // The first position of p's bucket that lies in the window of p (p itself
  // when there is none before it). Calls must come with increasing p.
  std::size_t first_candidate(std::size_t p) {
    const std::size_t r = p - base_;
    const std::uint16_t h = bucket_[r];
    std::size_t k = first_[h];
    if (p > max_distance) {
      const std::size_t window_start = p - max_distance - base_;
      if (k < window_start) {
        do k = next_[k];
        while (k < window_start);
        first_[h] = static_cast<std::uint16_t>(k);
      }
    }
    return k;
  }

  // The longest match at p of up to ten bytes among the candidates from k
  // on. At least eleven bytes follow p in the record, so eight-byte loads at
  // p and at any earlier position stay inside it. The first candidate of ten
  // bytes ends the walk: none after it is longer.
  Match longest(std::size_t p, std::size_t k) const {
    const std::uint8_t* s = text_;
    const std::size_t r = p - base_;
    const std::uint64_t here = load_le64(s + r);
    std::size_t best = min_match - 1;
    std::size_t best_x = r;
    for (std::size_t x = k; x != r;) {
      std::size_t following = next_[x];
      const std::size_t length = common_length(s + x, s + r, here);
      if (length == max_match) following = r;
      const bool longer = length > best;
      best = longer ? length : best;
      best_x = longer ? x : best_x;
      x = following;
    }
    if (best < min_match) return Match{};
    return Match{best, r - best_x};
  }

  // The same when p opens with three equal bytes c, as in indentation or a
  // row of dashes. Every candidate then lies in a run of c, and all of a
  // run's positions with three c's ahead sit next to each other on the
  // chain. Of those, after the first one visited (x, with n c's ahead where
  // p has m), each later one has fewer c's ahead and so repeats no more of p
  // than x does, except the one whose run ends where p's does (n - m
  // positions after x), which may also repeat what follows the run. So the
  // walk looks at x and that one and leaps past the rest of the run: a
  // line's indentation costs one or two candidates instead of one per
  // blank. When the run reaches p itself, every position left repeats just
  // p's run, as x does. Runs are measured up to run_cap bytes: from a
  // position with that many c's ahead, the positions up to run_cap - 11
  // further still have more than ten ahead, repeat only p's run (which is
  // shorter than ten, or x would have matched ten bytes) and are passed;
  // the walk goes on from the next one as a new x.
  Match longest_in_runs(std::size_t p, std::size_t k) const {
    const std::uint8_t* s = text_;
    const std::size_t r = p - base_;
    const std::uint64_t here = load_le64(s + r);
    const std::size_t run_p = run_length(s + r);
    std::size_t best = min_match - 1;
    std::size_t best_x = r;
    for (std::size_t x = k; x != r;) {
      std::size_t length = common_length(s + x, s + r, here);
      if (length == max_match) return Match{max_match, r - x};
      bool longer = length > best;
      best = longer ? length : best;
      best_x = longer ? x : best_x;
      if (length < min_match) {  // another string of the same hash
        x = next_[x];
        continue;
      }
      const std::size_t run_x = run_length(s + x);
      const std::size_t last = run_x == run_cap ? x + run_cap - (max_match + 1) : x + run_x - min_match;
      if (last >= r) break;
      if (run_x > run_p && run_x != run_cap) {
        const std::size_t aligned = x + run_x - run_p;
        length = common_length(s + aligned, s + r, here);
        if (length == max_match) return Match{max_match, r - aligned};
        longer = length > best;
        best = longer ? length : best;
        best_x = longer ? aligned : best_x;
      }
      x = next_[last];
    }
    if (best < min_match) return Match{};
    return Match{best, r - best_x};
  }

  // The same near the end of the record, where matches are cut to `limit`
  // bytes (3 to 9) and the bytes are compared one at a time.
  Match longest_near_end(std::size_t p, std::size_t k, std::size_t limit) const {
    const std::uint8_t* s = text_;
    const std::size_t r = p - base_;
    std::size_t best = min_match - 1;
    std::size_t best_x = r;
    for (std::size_t x = k; x != r; x = next_[x]) {
      std::size_t length = 0;
      while (length < limit && s[x + length] == s[r + length]) ++length;
      if (length > best) {
        best = length;
        best_x = x;
        if (length == limit) break;
      }
    }
    if (best < min_match) return Match{};
    return Match{best, r - best_x};
  }

 private:
  // How many of the ten bytes at p (whose first eight are `here`) the
  // bytes at x repeat.
  static std::size_t common_length(const std::uint8_t* x, const std::uint8_t* p, std::uint64_t here) {
    const std::uint64_t diff = load_le64(x) ^ here;
    if (diff != 0) return static_cast<std::size_t>(std::countr_zero(diff)) >> 3;
    const std::size_t length = 8 + (x[8] == p[8]);
    return length + (length == 9 && x[9] == p[9]);
  }

  // How many bytes from `at` on equal the byte at `at`, up to the end of
  // the record and at most run_cap; eight bytes at a time while eight are
  // left before that bound.
  static constexpr std::size_t run_cap = 32;
  static_assert(run_cap > max_match + 1, "a capped run leaps forward");
  std::size_t run_length(const std::uint8_t* at) const {
    const std::size_t room = std::min(static_cast<std::size_t>(end_ - at), run_cap);
    const std::uint64_t repeated = 0x0101010101010101u * at[0];
    std::size_t n = 0;
    for (; n + 8 <= room; n += 8) {
      const std::uint64_t diff = load_le64(at + n) ^ repeated;
      if (diff != 0) return n + (static_cast<std::size_t>(std::countr_zero(diff)) >> 3);
    }
    while (n < room && at[n] == at[0]) ++n;
    return n;
  }

  const std::uint8_t* text_ = nullptr;  // the record from base_ on
  const std::uint8_t* end_ = nullptr;   // the end of the record
  std::size_t base_ = 0;
  // Positions are relative to base_; 0xFFFF ends a chain.
  std::uint16_t first_[max_buckets];    // first in-window position of each bucket
  std::uint16_t next_[index_capacity];  // next position in the same bucket
  std::uint16_t bucket_[index_capacity];
};

// Writes tokens under the literal, space-pair and raw-run rules.
class TokenWriter {
 public:
  explicit TokenWriter(std::uint8_t* out) : out_(out) {}

  // A literal byte under the pending-space and escape rules. Plain bytes
  // and spaces, nearly all of ordinary text, take a path without branches.
  void literal(std::uint8_t b) {
    if (doc_lz77::needs_escape(b)) [[unlikely]] {
      escaped(b);
      return;
    }
    const bool pending = space_pending_;
    const bool pair = pending && b >= 0x40;  // b < 0x80 here
    const bool space = b == 0x20;
    // Two bytes are always stored; the count says how many of them belong
    // to the output (the room is there: see doc_compress_bound).
    out_[n_] = pending ? (pair ? static_cast<std::uint8_t>(b ^ 0x80) : std::uint8_t{0x20}) : b;
    out_[n_ + 1] = b;
    n_ += pending ? (pair ? 1 : 2) : (space ? 0 : 1);
    space_pending_ = !pending && space;
    run_count_ = 0;
  }

  void back_reference(std::size_t distance, std::size_t length) {
    out_[n_] = 0x20;  // a pending space is written plain before the reference
    n_ += space_pending_ ? 1 : 0;
    space_pending_ = false;
    const unsigned v = doc_lz77::back_reference(distance, length);
    out_[n_] = static_cast<std::uint8_t>(v >> 8);
    out_[n_ + 1] = static_cast<std::uint8_t>(v);
    n_ += 2;
    run_count_ = 0;
  }

  // The token for position p: the match when there is one, else the byte
  // at p as a literal. Returns the bytes of text it covers.
  std::size_t token(const Match& m, std::uint8_t byte_at_p) {
    if (m.length != 0) {
      back_reference(m.distance, m.length);
      return m.length;
    }
    literal(byte_at_p);
    return 1;
  }

  std::size_t finish() {
    if (space_pending_) out_[n_++] = 0x20;
    space_pending_ = false;
    return n_;
  }

 private:
  void escaped(std::uint8_t b) {
    if (space_pending_) {
      out_[n_++] = 0x20;
      space_pending_ = false;
      run_count_ = 0;
    }
    if (run_count_ != 0 && run_count_ < 8) {
      ++out_[run_start_];
      ++run_count_;
      out_[n_++] = b;
    } else {
      open_run(b);
    }
  }

  void open_run(std::uint8_t b) {
    run_start_ = n_;
    out_[n_++] = 1;
    out_[n_++] = b;
    run_count_ = 1;
  }

  std::uint8_t* out_;
  std::size_t n_ = 0;
  std::size_t run_start_ = 0;
  unsigned run_count_ = 0;  // bytes in the run ending at n_, 0 when none
  bool space_pending_ = false;
};

// One record's parse, token by token.
class RecordParse {
 public:
  RecordParse(const std::uint8_t* text, std::size_t length, std::uint8_t* out)
      : writer_(out),
        text_(text),
        length_(length),
        // Positions from which a match of min_match bytes still leaves the
        // last byte uncovered; the last three bytes are always literals.
        matchable_end_(length > min_match ? length - min_match : 0) {}

  // Produces every token; returns the compressed length.
  std::size_t run() {
    while (p_ < length_) {
      if (p_ < full_end_) {
        search_token();
      } else if (p_ < end_) {
        // Near the end of the record: matches cut short, compared bytewise.
        const std::size_t k = index_.first_candidate(p_);
        p_ += writer_.token(index_.longest_near_end(p_, k, length_ - p_ - 1), text_[p_]);
      } else if (p_ >= matchable_end_) {
        writer_.literal(text_[p_]);
        ++p_;
      } else {
        index_next_stretch();
      }
    }
    return writer_.finish();
  }

 private:
  // The token at p, a position followed by at least ten bytes and indexed.
  void search_token() {
    const std::size_t p = p_;
    const std::size_t k = index_.first_candidate(p);
    if (k == p - base_) {  // no earlier position shares p's bucket: a literal
      writer_.literal(text_[p]);
      ++p_;
      return;
    }
    const bool run = text_[p] == text_[p + 1] && text_[p] == text_[p + 2];
    p_ += writer_.token(run ? index_.longest_in_runs(p, k) : index_.longest(p, k), text_[p]);
  }

  void index_next_stretch() {
    base_ = p_ > max_distance ? p_ - max_distance : 0;
    end_ = std::min(matchable_end_, base_ + index_capacity);
    index_.build(text_, base_, end_ - base_, length_);
    // Positions followed by at least ten bytes take the eight-byte compare.
    full_end_ = std::min(end_, length_ > max_match ? length_ - max_match : 0);
  }

  MatchIndex index_;
  TokenWriter writer_;
  const std::uint8_t* text_;
  std::size_t length_;
  std::size_t matchable_end_;
  std::size_t p_ = 0;
  std::size_t base_ = 0;      // the first position of the stretch indexed
  std::size_t end_ = 0;       // the end of the stretch indexed
  std::size_t full_end_ = 0;  // the end of its positions searched eight bytes at a time
};

}  // namespace

std::size_t doc_compress_stretches(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  RecordParse parse(text, length, out);
  return parse.run();
}

}  // namespace palmdoc
