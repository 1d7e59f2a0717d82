// The name finder: the short names in an automaton; the long ones hashed by
// their ends into a filter, sparse enough that a byte of text that ends no
// name seldom passes it, and into buckets of about two names each
// for the comparison when it does.
#include "codec/name_finder.h"

namespace palmdoc {

namespace {

// The smallest power of two bits (at least 2^min_bits) not below `at_least`.
unsigned bits_for(std::size_t at_least, unsigned min_bits) {
  unsigned bits = min_bits;
  while (bits < 40 && (std::size_t{1} << bits) < at_least) ++bits;
  return bits;
}

}  // namespace

NameFinder::NameFinder(const std::vector<std::string>& names) {
  lengths_.resize(names.size());
  std::vector<std::string> short_names(names.size());
  bool any_short = false;
  std::size_t shortest_long = 0;
  std::size_t longest = 0;
  std::size_t long_count = 0;
  std::size_t long_bytes = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::size_t n = names[k].size();
    lengths_[k] = static_cast<std::uint32_t>(n);
    if (n == 0) continue;
    if (n < long_name) {
      short_names[k] = names[k];
      any_short = true;
      continue;
    }
    shortest_long = long_count == 0 ? n : std::min(shortest_long, n);
    longest = std::max(longest, n);
    ++long_count;
    long_bytes += n;
  }
  // Empty names stand for the long ones, so that each short name keeps its number.
  if (any_short) short_ = std::make_unique<NameMatcher>(short_names);
  if (long_count == 0) return;

  // The longer the hashed end, the rarer a text's bytes share it with a
  // name's without being that name.
  key_length_ = std::min<std::size_t>(shortest_long, 16);
  history_ = longest - 1;
  // 32 to 64 bits per name: a byte that ends no name finds its two bits
  // set about once in three hundred. The filter stays small enough for the
  // cache; its words are numbered by at most the top 24 bits of a hash,
  // above the bits that choose the bits in a word.
  const unsigned word_count = std::min(bits_for(long_count / 2, 6), 24u);
  word_shift_ = 64 - word_count;
  bits_.assign(std::size_t{1} << word_count, 0);
  const unsigned bucket_count = bits_for(long_count * 2, 4);
  bucket_shift_ = 64 - bucket_count;
  first_.assign((std::size_t{1} << bucket_count) + 1, 0);

  index_long_names(names, long_count, long_bytes);
}

// The long names' entries, hashed by their ends into the filter and the
// buckets, in bucket order (a counting sort; each bucket in name order).
void NameFinder::index_long_names(const std::vector<std::string>& names, std::size_t long_count,
                                  std::size_t long_bytes) {
  entries_.reserve(long_count);
  pool_.reserve(long_bytes);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    if (name.size() < long_name) continue;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    Entry e;
    e.hash = hash(bytes + name.size() - key_length_, key_length_);
    e.head = load8(bytes);
    e.name = static_cast<std::uint32_t>(k);
    e.length = static_cast<std::uint32_t>(name.size());
    e.offset = static_cast<std::uint32_t>(pool_.size());
    pool_ += name;
    entries_.push_back(e);
    bits_[static_cast<std::size_t>(e.hash >> word_shift_)] |= filter_bits(e.hash);
    ++first_[static_cast<std::size_t>(e.hash >> bucket_shift_) + 1];
  }
  for (std::size_t b = 1; b < first_.size(); ++b) first_[b] += first_[b - 1];
  std::vector<Entry> sorted(entries_.size());
  std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
  for (const Entry& e : entries_) sorted[next[static_cast<std::size_t>(e.hash >> bucket_shift_)]++] = e;
  entries_.swap(sorted);
}

std::size_t NameFinder::memory_bytes() const {
  return (short_ ? short_->memory_bytes() : 0) + lengths_.capacity() * sizeof(std::uint32_t) +
         bits_.capacity() * sizeof(std::uint64_t) + first_.capacity() * sizeof(std::uint32_t) +
         entries_.capacity() * sizeof(Entry) + pool_.capacity() + window_.capacity();
}

// The loop that most bytes of the text only pass through, kept apart from
// the handling of the names that pass, so that its few values stay in
// registers.
std::size_t NameFinder::next_candidate(const std::uint8_t* w, std::size_t end, std::size_t last) const {
  const std::size_t key_length = key_length_;
  const std::uint64_t* const bits = bits_.data();
  const unsigned word_shift = word_shift_;
  for (; end <= last; ++end) {
    const std::uint64_t h = hash(w + end - key_length, key_length);
    if (passes(bits[static_cast<std::size_t>(h >> word_shift)], h)) break;
  }
  return end;
}

}  // namespace palmdoc
