// Bookmark tags: how bookmarks travel inside a text, so that a decoded book
// can be edited and converted again with its bookmarks. An inline tag
// "<* name *>" stands where the bookmark points, that is just before the
// byte at its offset.
//
// When decoding, BookmarkTagSink writes each bookmark's tag into the text on
// its way out: in offset order (ties in file order), a bookmark whose offset
// lies past the end of the text at the end.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "docdb/bookmark.h"
#include "docdb/text_sink.h"

inline constexpr char inline_tag_open[] = "<* ";
inline constexpr char inline_tag_close[] = " *>";

// "<* name *>"
std::string inline_tag(const std::string& name);

class BookmarkTagSink final : public TextSink {
 public:
  BookmarkTagSink(TextSink& next, const std::vector<Bookmark>& bookmarks);

  bool write(const struct iovec* pieces, int count) override;
  bool finish() override;

 private:
  TextSink& next_;
  std::vector<std::uint32_t> offsets_;  // ascending
  std::vector<std::string> tags_;       // the tag of each offset
  std::size_t next_tag_ = 0;
  std::uint64_t position_ = 0;          // text bytes passed on so far
  std::vector<struct iovec> out_;
};
