// Doc record compression.
//
// The output is fixed byte for byte by the format's rule: at each position p
// of a record of L bytes, the token is a back-reference to the longest
// earlier occurrence of 3 to min(10, L - p - 1) bytes starting in the 2047
// bytes before p (the occurrence may run on into p itself), taking the
// farthest-back occurrence when several are equally long; otherwise the byte
// is a literal. Literals are then written under the space-pair and escape
// rules, and adjacent escaped bytes are merged into counted raw runs.
//
// Scanning the whole window at every position, as the rule reads, costs up
// to 2047 comparisons per byte. Instead the compressor first indexes the
// record: every position is put into a bucket by a hash of its first three
// bytes, and each bucket is a chain running forward through its positions in
// increasing order. A match of three bytes or more can only start at a
// position of the same bucket, so a search walks just that chain, from the
// first position still inside the window up to p itself (which is on the
// chain, and so ends the walk without a bound check). Walking forward finds
// the farthest-back occurrence first, so the walk keeps the first candidate
// of the greatest length and may stop at the first one of ten bytes. Because
// the window only moves forward, the first in-window position of each bucket
// is remembered and advanced lazily. Candidates are compared eight bytes at a
// time. Hash collisions only add candidates that compare shorter than three
// bytes.
//
// The literal, space-pair and raw-run rules are applied as the tokens are
// produced, in one pass: an escaped byte joins the run just written when it
// directly follows it and the run holds fewer than eight bytes.
//
// A search is a chain of loads, each waiting for the one before, so one
// record's parse leaves the processor mostly waiting. Two records share
// nothing, so doc_compress_two parses them by turns, a token of one then a
// token of the other, each with its own index: the processor works on one
// record's loads while the other's are on their way.
#include "codec/doc_compress.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/byte_order.h"

namespace palmdoc {

namespace {

constexpr std::size_t max_distance = 2047;
constexpr std::size_t min_match = 3;
constexpr std::size_t max_match = 10;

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

  // A search for the longest match at p of up to ten bytes among the
  // candidates from k on, walked one candidate at a time (see
  // walk_candidate), so that two searches can be walked side by side. At
  // least eleven bytes follow p in the record, so eight-byte loads at p and
  // at any earlier position stay inside it.
  struct Walk {
    const std::uint8_t* text;
    const std::uint16_t* next;
    std::uint64_t here;  // the eight bytes at p
    std::size_t x;       // the next candidate; r once the walk is over
    std::size_t r;       // p, relative to the stretch
    std::size_t best;    // the greatest length found so far
    std::size_t best_x;  // the first candidate of that length
  };

  Walk walk_from(std::size_t p, std::size_t k) const {
    const std::size_t r = p - base_;
    return Walk{text_, next_, load_le64(text_ + r), k, r, min_match - 1, r};
  }

  // Compares the walk's next candidate and moves on to the one after it.
  // The first candidate of ten bytes ends the walk: none after it is longer.
  static void walk_candidate(Walk& w) {
    const std::size_t x = w.x;
    std::size_t following = w.next[x];
    const std::uint64_t diff = load_le64(w.text + x) ^ w.here;
    std::size_t length;
    if (diff != 0) [[likely]] {
      length = static_cast<std::size_t>(std::countr_zero(diff)) >> 3;
    } else {
      length = 8 + (w.text[x + 8] == w.text[w.r + 8]);
      length += length == 9 && w.text[x + 9] == w.text[w.r + 9];
      if (length == max_match) following = w.r;
    }
    const bool longer = length > w.best;
    w.best = longer ? length : w.best;
    w.best_x = longer ? x : w.best_x;
    w.x = following;
  }

  static Match walk_result(const Walk& w) {
    if (w.best < min_match) return Match{};
    return Match{w.best, w.r - w.best_x};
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
  // the record and at most run_cap.
  static constexpr std::size_t run_cap = 32;
  static_assert(run_cap > max_match + 1, "a capped run leaps forward");
  std::size_t run_length(const std::uint8_t* at) const {
    const std::uint8_t* stop = end_ - at > static_cast<std::ptrdiff_t>(run_cap) ? at + run_cap : end_;
    const std::uint8_t* q = at + 1;
    while (q < stop && *q == *at) ++q;
    return static_cast<std::size_t>(q - at);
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
    if (needs_escape(b)) [[unlikely]] {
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
    const unsigned v = 0x8000u | static_cast<unsigned>(distance << 3) | static_cast<unsigned>(length - 3);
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
  // Bytes 0x01-0x08 and 0x80-0xFF would read as a run count, a
  // back-reference or a space pair, so they only ever appear inside a run.
  static bool needs_escape(std::uint8_t b) { return static_cast<std::uint8_t>(b - 1) < 8 || b >= 0x80; }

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

// One record's parse, advanced a token at a time, so that two records can
// be parsed by turns. The token at each position depends only on the
// record's own text, so the order in which tokens of different records are
// produced cannot change any output.
class RecordParse {
 public:
  RecordParse(const std::uint8_t* text, std::size_t length, std::uint8_t* out)
      : writer_(out),
        text_(text),
        length_(length),
        // Positions from which a match of min_match bytes still leaves the
        // last byte uncovered; the last three bytes are always literals.
        matchable_end_(length > min_match ? length - min_match : 0) {}

  // True when the next token is searched for with the eight-byte compare:
  // its position is followed by at least ten bytes and indexed.
  bool searching() const { return p_ < full_end_; }

  // Starts the token at the current position (only while searching()).
  // Most tokens need a walk along their chain: those are set up in `walk`,
  // to be walked and then ended by end_search. The others are produced at
  // once, and false returned.
  bool begin_search(MatchIndex::Walk& walk) {
    const std::size_t p = p_;
    const std::size_t k = index_.first_candidate(p);
    if (k == p - base_) {  // no earlier position shares p's bucket: a literal
      writer_.literal(text_[p]);
      ++p_;
      return false;
    }
    if (text_[p] == text_[p + 1] && text_[p] == text_[p + 2]) {
      p_ += writer_.token(index_.longest_in_runs(p, k), text_[p]);
      return false;
    }
    walk = index_.walk_from(p, k);
    return true;
  }

  // Produces the token whose walk is over.
  void end_search(const MatchIndex::Walk& walk) { p_ += writer_.token(MatchIndex::walk_result(walk), text_[p_]); }

  // Produces the token at the current position; only while searching().
  void search_token() {
    MatchIndex::Walk walk{};
    if (!begin_search(walk)) return;
    while (walk.x != walk.r) MatchIndex::walk_candidate(walk);
    end_search(walk);
  }

  // Produces the tokens that are not searched for that way (those near the
  // end of the record, and the literals of its last bytes) and indexes the
  // next stretch of a long record, until searching() holds again or the
  // record is done; false when it is done.
  bool advance() {
    for (;;) {
      if (p_ < full_end_) return true;
      if (p_ < end_) {
        const std::size_t k = index_.first_candidate(p_);
        p_ += writer_.token(index_.longest_near_end(p_, k, length_ - p_ - 1), text_[p_]);
        continue;
      }
      if (p_ >= length_) return false;
      if (p_ >= matchable_end_) {
        writer_.literal(text_[p_]);
        ++p_;
        continue;
      }
      base_ = p_ > max_distance ? p_ - max_distance : 0;
      end_ = std::min(matchable_end_, base_ + index_capacity);
      index_.build(text_, base_, end_ - base_, length_);
      // Positions followed by at least ten bytes take the eight-byte compare.
      full_end_ = std::min(end_, length_ > max_match ? length_ - max_match : 0);
    }
  }

  // Produces every token left; returns the compressed length.
  std::size_t run() {
    while (advance()) {
      while (searching()) search_token();
    }
    return writer_.finish();
  }

 private:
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

std::size_t doc_compress(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
  RecordParse parse(text, length, out);
  return parse.run();
}

void doc_compress_two(const DocRecordToCompress& first, const DocRecordToCompress& second,
                      std::size_t& first_length, std::size_t& second_length) {
  RecordParse a(first.text, first.length, first.out);
  RecordParse b(second.text, second.length, second.out);
  bool a_left = a.advance();
  bool b_left = b.advance();
  while (a_left && b_left) {
    // Each record goes on to its next token that needs a walk; the two
    // walks then go side by side, a candidate of each per step, until one
    // of them ends.
    MatchIndex::Walk wa{};
    MatchIndex::Walk wb{};
    bool walk_a = false;
    bool walk_b = false;
    while (!walk_a && a.searching()) walk_a = a.begin_search(wa);
    while (!walk_b && b.searching()) walk_b = b.begin_search(wb);
    if (walk_a && walk_b) {
      while ((wa.x != wa.r) & (wb.x != wb.r)) {
        MatchIndex::walk_candidate(wa);
        MatchIndex::walk_candidate(wb);
      }
    }
    if (walk_a) {
      while (wa.x != wa.r) MatchIndex::walk_candidate(wa);
      a.end_search(wa);
    }
    if (walk_b) {
      while (wb.x != wb.r) MatchIndex::walk_candidate(wb);
      b.end_search(wb);
    }
    if (!a.searching()) a_left = a.advance();
    if (!b.searching()) b_left = b.advance();
  }
  first_length = a.run();
  second_length = b.run();
}

}  // namespace palmdoc
