// Inline bookmark tags written into a decoded text.
#include "docdb/bookmark_tags.h"

#include <algorithm>
#include <numeric>

// Splices bookmark tags into a text streaming to the next sink, without copying the text. The
// constructor sorts the tags by offset, write cuts incoming pieces around the tags that fall due,
// and finish sends the rest before finishing the next sink.
std::string inline_tag(const std::string& name) { return inline_tag_open + name + inline_tag_close; }

BookmarkTagSink::BookmarkTagSink(TextSink& next, const std::vector<Bookmark>& bookmarks) : next_(next) {
  std::vector<std::size_t> order(bookmarks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stability keeps bookmarks with equal offsets in their given order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return bookmarks[a].offset < bookmarks[b].offset; });
  for (std::size_t k : order) {
    offsets_.push_back(bookmarks[k].offset);
    tags_.push_back(inline_tag(bookmarks[k].name));
  }
}

bool BookmarkTagSink::write(const struct iovec* pieces, int count) {
  out_.clear();
  const auto tag_piece = [this](std::size_t k) {
    out_.push_back({const_cast<char*>(tags_[k].data()), tags_[k].size()});
  };
  for (int p = 0; p < count; ++p) {
    auto* bytes = static_cast<std::uint8_t*>(pieces[p].iov_base);
    const std::size_t length = pieces[p].iov_len;
    std::size_t done = 0;
    // A tag whose offset falls inside this piece (or on its first byte)
    // goes before that byte.
    while (next_tag_ < offsets_.size() && offsets_[next_tag_] < position_ + length) {
      // Cannot underflow: tags below position_ went out with earlier pieces. With position_ 100
      // and offset 120, cut is 20; a second tag at 120 finds done already 20 and adds no empty
      // piece.
      const auto cut = static_cast<std::size_t>(offsets_[next_tag_] - position_);
      if (cut > done) out_.push_back({bytes + done, cut - done});
      tag_piece(next_tag_++);
      done = cut;
    }
    if (length > done) out_.push_back({bytes + done, length - done});
    // Tag bytes are left out, because offsets refer to the untagged text.
    position_ += length;
  }
  return out_.empty() || next_.write(out_.data(), static_cast<int>(out_.size()));
}

bool BookmarkTagSink::finish() {
  // The tags at the end of the text and past it.
  out_.clear();
  for (; next_tag_ < tags_.size(); ++next_tag_) {
    out_.push_back({const_cast<char*>(tags_[next_tag_].data()), tags_[next_tag_].size()});
  }
  // If this write fails, next_ is never finished.
  if (!out_.empty() && !next_.write(out_.data(), static_cast<int>(out_.size()))) return false;
  return next_.finish();
}
