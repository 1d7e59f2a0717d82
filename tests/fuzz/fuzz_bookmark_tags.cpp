// Takes the bookmark tags out of arbitrary bytes as a text, through the
// stage the encoder runs for --bookmarks, read in pieces of varying sizes,
// with and without cleanup.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "docdb/bookmark_tags.h"

namespace {

class MemorySource final : public TextSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool can_read_at() const override { return true; }
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
    if (offset + length > size_) return false;
    if (length > 0) std::memcpy(out, data_ + offset, length);
    return true;
  }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override {
    got = std::min(length, size_ - at_);
    if (got > 0) std::memcpy(out, data_ + at_, got);
    at_ += got;
    return {};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool strip : {true, false}) {
    MemorySource inner(data, size);
    BookmarkTagSource stage(inner, strip, "fuzz.txt");
    if (!stage.open().ok()) continue;
    std::vector<std::uint8_t> buffer(4096);
    for (std::size_t k = 0;; ++k) {
      const std::size_t want = 1 + (k * 977) % buffer.size();
      std::size_t got = 0;
      if (!stage.read_some(buffer.data(), want, got).ok() || got < want) break;
    }
    stage.bookmarks();
  }
  return 0;
}
