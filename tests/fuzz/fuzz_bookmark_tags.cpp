// Takes the bookmark tags out of arbitrary bytes as a text, through the
// stage the encoder runs for --bookmarks, read in pieces of varying sizes,
// with and without cleanup; then writes the stored text back with its
// bookmarks as tags, as the decoder does, takes them out again, and stops
// on any difference in the stored text or the bookmarks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/clean_text.h"
#include "convert/bookmark_tags.h"
#include "support/memory_text.h"

using namespace palmdoc;

namespace {

struct Stored {
  std::string text;
  std::vector<Bookmark> bookmarks;
};

bool encode_tags(const std::string& raw, bool strip, Stored& out) {
  testsupport::MemoryTextSource inner(raw, true);
  BookmarkTagSource stage(inner, strip, "fuzz.txt");
  if (!stage.open().ok()) return false;
  std::vector<std::uint8_t> buffer(4096);
  out.text.clear();
  for (std::size_t k = 0;; ++k) {
    const std::size_t want = 1 + (k * 977) % buffer.size();
    std::size_t got = 0;
    if (!stage.read_some(buffer.data(), want, got).ok()) return false;
    out.text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < want) break;
  }
  if (strip) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.text.data());
    out.text.resize(clean_text(bytes, out.text.size(), bytes, false));
  }
  out.bookmarks = stage.bookmarks();
  return true;
}

bool same(const std::vector<Bookmark>& a, const std::vector<Bookmark>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].name != b[k].name || a[k].offset != b[k].offset) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  for (bool strip : {true, false}) {
    Stored first;
    if (!encode_tags(raw, strip, first)) continue;
    testsupport::StringTextSink sink;
    BookmarkTagSink tags(sink, first.bookmarks);
    for (std::size_t at = 0, k = 0; at < first.text.size(); ++k) {
      const std::size_t n = std::min<std::size_t>(1 + k * 131 % 700, first.text.size() - at);
      struct iovec piece = {first.text.data() + at, n};
      if (!tags.write(&piece, 1)) __builtin_trap();
      at += n;
    }
    if (!tags.finish()) __builtin_trap();
    Stored second;
    if (!encode_tags(sink.text, strip, second)) __builtin_trap();
    if (second.text != first.text || !same(second.bookmarks, first.bookmarks)) __builtin_trap();
  }
  return 0;
}
