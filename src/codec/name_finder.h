// Finds many names at once in a stream of bytes that arrives in pieces, with
// every occurrence of every name reported, overlapping ones and equal names
// included.
//
// Short names go to an Aho-Corasick automaton (NameMatcher). Long names
// would make that automaton large and deep: with tens of thousands of names
// made of a text's own words, the search walks deep in it at almost every
// byte, and nearly every step is a cache miss. So the long names are found
// the other way round, from their ends. Each long name is known by a hash of
// its last `key_length_` bytes; at every byte of the text the same hash of
// the bytes that end there is looked up in a small filter of bits (a Bloom
// filter whose two bits for a hash lie in one word, so that a look-up reads
// one word that is most often in the cache), which says "no" at almost
// every byte. Where it
// says "maybe", the names of that hash are compared with the text that ends
// there, which the finder keeps as far back as its longest name reaches.
// The work per byte is a few loads and multiplications over memory that
// stays in the cache, whatever the number of names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/name_matcher.h"

namespace palmdoc {

class NameFinder {
 public:
  // Names this long or longer are found by their hashed ends; shorter ones
  // by the automaton.
  static constexpr std::size_t long_name = 8;

  // Name k is reported as k. Empty names are never reported. Equal names
  // are each reported.
  explicit NameFinder(const std::vector<std::string>& names);

  std::size_t length(std::uint32_t name) const { return lengths_[name]; }

  // Takes the next `length` bytes of the stream and calls found(end, name)
  // for each occurrence of a name whose last byte is among them, `end` being
  // the offset in the stream just past that byte. Stops early and returns
  // false when found returns false; the finder is then not to be fed again.
  // The occurrences come in no particular order.
  template <class Found>
  bool feed(const std::uint8_t* bytes, std::size_t length, Found&& found);

  // Bytes taken so far.
  std::uint64_t fed() const { return fed_; }

  // The bytes the finder takes, for measuring.
  std::size_t memory_bytes() const;

 private:
  void index_long_names(const std::vector<std::string>& names, std::size_t long_count, std::size_t long_bytes);

  struct Entry {
    std::uint64_t hash;    // of the name's last key_length_ bytes
    std::uint64_t head;    // its first 8 bytes
    std::uint32_t name;
    std::uint32_t length;
    std::uint32_t offset;  // of its bytes in pool_
  };

  static std::uint64_t load8(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
  }

  // The hash of the `key_length` bytes at `at`. key_length is 8 to 16: the
  // first and the last 8 of its bytes cover them. Their full product folded
  // in two mixes every byte into every part of the hash.
  static std::uint64_t hash(const std::uint8_t* at, std::size_t key_length) {
    __extension__ typedef unsigned __int128 product;
    const product p = static_cast<product>(load8(at) ^ 0x9E3779B97F4A7C15u) *
                      (load8(at + key_length - 8) ^ 0xC2B2AE3D27D4EB4Fu);
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
  }

  // Whether the filter lets a hash through: the word of bits_ numbered by
  // its top bits has the two bits numbered by its lowest 12 bits set.
  static bool passes(std::uint64_t word, std::uint64_t h) { return (word >> (h & 63) & word >> (h >> 6 & 63) & 1) != 0; }
  static std::uint64_t filter_bits(std::uint64_t h) {
    return std::uint64_t{1} << (h & 63) | std::uint64_t{1} << (h >> 6 & 63);
  }

  // The first end at or after `end` (up to `last`, or last + 1 when there
  // is none) where the hash of the key's length of bytes before it, in w,
  // passes the filter.
  std::size_t next_candidate(const std::uint8_t* w, std::size_t end, std::size_t last) const;

  template <class Found>
  bool feed_long(const std::uint8_t* bytes, std::size_t length, Found& found);

  std::vector<std::uint32_t> lengths_;

  // The short names, with the state the automaton is in.
  std::unique_ptr<NameMatcher> short_;
  std::uint32_t state_ = NameMatcher::root;

  // The long names: their hashes as a filter (a word of bits_ for each
  // value of a hash's top bits, with two bits set in it for each hash of
  // that value), and the names of each bucket of hashes (the entries of
  // bucket b are entries_[first_[b]] up to entries_[first_[b + 1]]).
  std::size_t key_length_ = 0;  // 0: no long names
  unsigned word_shift_ = 64;
  std::vector<std::uint64_t> bits_;
  unsigned bucket_shift_ = 64;
  std::vector<std::uint32_t> first_;
  std::vector<Entry> entries_;
  std::string pool_;

  // The last bytes of the stream (as many as a long name may need before
  // the next piece) followed by the piece being searched.
  std::size_t history_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t fed_ = 0;
};

template <class Found>
bool NameFinder::feed(const std::uint8_t* bytes, std::size_t length, Found&& found) {
  if (short_) {
    const NameMatcher& matcher = *short_;
    std::uint32_t state = state_;
    for (std::size_t j = 0; j < length; ++j) {
      state = matcher.step(state, bytes[j]);
      if (!matcher.has_output(state)) continue;
      const std::uint64_t end = fed_ + j + 1;
      if (!matcher.outputs(state, [&](std::uint32_t name) { return found(end, name); })) return false;
    }
    state_ = state;
  }
  if (key_length_ != 0 && !feed_long(bytes, length, found)) return false;
  fed_ += length;
  return true;
}

template <class Found>
bool NameFinder::feed_long(const std::uint8_t* bytes, std::size_t length, Found& found) {
  const std::size_t kept = window_.size();
  window_.insert(window_.end(), bytes, bytes + length);
  const std::uint8_t* w = window_.data();
  const std::uint64_t window_start = fed_ - kept;  // the stream offset of w[0]
  const std::size_t last = kept + length;
  // `end` runs over the ends (in w) of the bytes of this piece that have a
  // key's length of text before them.
  for (std::size_t end = std::max(kept + 1, key_length_);; ++end) {
    end = next_candidate(w, end, last);
    if (end > last) break;
    const std::uint64_t h = hash(w + end - key_length_, key_length_);
    const std::size_t bucket = static_cast<std::size_t>(h >> bucket_shift_);
    for (std::uint32_t e = first_[bucket]; e < first_[bucket + 1]; ++e) {
      const Entry& entry = entries_[e];
      // The hash, then the first bytes (most names that end like the text
      // begin otherwise), then the whole name.
      if (entry.hash != h || entry.length > end || load8(w + end - entry.length) != entry.head) continue;
      if (std::memcmp(w + end - entry.length, pool_.data() + entry.offset, entry.length) != 0) continue;
      if (!found(window_start + end, entry.name)) return false;
    }
  }
  // Keep what the next piece's names may reach back to.
  if (last > history_) {
    std::memmove(window_.data(), window_.data() + last - history_, history_);
    window_.resize(history_);
  }
  return true;
}

}  // namespace palmdoc
