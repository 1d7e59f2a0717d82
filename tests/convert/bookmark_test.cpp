// Bookmarks on the way out of the decoder: inline tags at their offsets,
// whatever the pieces the text comes in, and what becomes of bookmark
// records that other writers got wrong.
#include <gtest/gtest.h>

#include <sys/uio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/bookmark_tags.h"
#include "convert/doc_to_text.h"
#include "support/doc_builder.h"
#include "support/memory_text.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::bookmark_record;
using testsupport::Bytes;
using testsupport::DocBuilder;
using testsupport::ScratchDir;
using StringSink = testsupport::StringTextSink;
using testsupport::to_bytes;

// The tags put in plainly: each bookmark in offset order (ties in the order
// given) before the byte at its offset, or at the end.
std::string tagged(const std::string& text, std::vector<Bookmark> bookmarks) {
  std::stable_sort(bookmarks.begin(), bookmarks.end(),
                   [](const Bookmark& a, const Bookmark& b) { return a.offset < b.offset; });
  std::string out;
  std::size_t k = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    while (k < bookmarks.size() && (bookmarks[k].offset <= at || at == text.size())) {
      out += "<* " + bookmarks[k++].name + " *>";
    }
    if (at < text.size()) out += text[at];
  }
  return out;
}

TEST(BookmarkTags, TagsLandAtTheirOffsetsWhateverThePieces) {
  const std::string text = "The first chapter. The second chapter. The end.";
  const std::vector<Bookmark> bookmarks = {
      {"Two", 19}, {"One", 0}, {"End", static_cast<std::uint32_t>(text.size())}, {"Past", 5000},
      {"Two again", 19}, {"Last byte", static_cast<std::uint32_t>(text.size() - 1)}, {"", 4}, {"Zero too", 0}};
  const std::string expected = tagged(text, bookmarks);
  EXPECT_EQ(expected.substr(0, 26), "<* One *><* Zero too *>The");
  // Every way of cutting the text into pieces, handed over one or two
  // calls at a time, gives the same result.
  for (std::size_t piece = 1; piece <= text.size() + 1; ++piece) {
    for (int per_call : {1, 3}) {
      StringSink out;
      BookmarkTagSink sink(out, bookmarks);
      std::vector<struct iovec> pieces;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        pieces.push_back({const_cast<char*>(text.data() + at), std::min(piece, text.size() - at)});
        pieces.push_back({nullptr, 0});  // an empty record
      }
      for (std::size_t k = 0; k < pieces.size(); k += per_call) {
        ASSERT_TRUE(sink.write(pieces.data() + k, static_cast<int>(std::min<std::size_t>(per_call, pieces.size() - k))));
      }
      ASSERT_TRUE(sink.finish());
      EXPECT_TRUE(out.finished);
      EXPECT_EQ(out.text, expected) << "pieces of " << piece << ", " << per_call << " per call";
    }
  }
  StringSink empty_out;
  BookmarkTagSink empty(empty_out, bookmarks);
  ASSERT_TRUE(empty.finish());
  EXPECT_EQ(empty_out.text, tagged("", bookmarks));
}

std::string decode_with_bookmarks(const Bytes& doc, bool bookmarks = true) {
  ScratchDir dir;
  testsupport::write_file(dir.file("in.pdb"), doc);
  RunSettings s;
  s.bookmarks = bookmarks;
  ConversionReport quiet;
  const ConversionResult r = doc_to_text(s, dir.file("in.pdb"), dir.file("out.txt"), quiet);
  EXPECT_TRUE(r.ok()) << static_cast<int>(r.failure);
  const Bytes text = testsupport::read_file(dir.file("out.txt"));
  return std::string(text.begin(), text.end());
}

// Many records over several batches, many bookmarks, some on record
// boundaries: tags land at the offsets of the whole text.
TEST(BookmarkTags, DecodedFilesCarryTheirTagsAcrossRecordsAndBatches) {
  for (std::uint16_t compression : {1, 2}) {
    DocBuilder b;
    b.compression = compression;
    std::string text;
    for (int i = 0; i < 300; ++i) {
      // Literal bytes only: the same record serves as stored and as Doc-compressed.
      const std::string record = "record " + std::to_string(i) + std::string(i % 50, '.') + "\n";
      b.text_records.push_back(to_bytes(record));
      text += record;
    }
    std::vector<Bookmark> bookmarks;
    for (std::uint32_t offset = 0; offset < text.size(); offset += 97) {
      bookmarks.push_back({"at " + std::to_string(offset), offset});
    }
    bookmarks.push_back({"Boundary", 9});  // "record 0\n" is 9 bytes
    for (const Bookmark& m : bookmarks) b.trailing_records.push_back(bookmark_record(m.name, m.offset));
    const Bytes doc = b.build();
    EXPECT_EQ(decode_with_bookmarks(doc), tagged(text, bookmarks)) << compression;
    EXPECT_EQ(decode_with_bookmarks(doc, false), text) << compression;
  }
}

// Records that are not sound bookmarks never stop a decode: a record of
// another size is not a bookmark, a name without its zero byte keeps its
// 16 bytes, an offset past the end puts the tag at the end.
TEST(BookmarkTags, BadBookmarkRecordsNeverStopADecode) {
  DocBuilder b;
  b.text_records = {to_bytes("Once upon a time.")};
  Bytes long_record = bookmark_record("Long", 2);
  long_record.resize(26, 0xEE);
  b.trailing_records = {bookmark_record("0123456789abcdef", 5), Bytes{1, 2, 3}, long_record, Bytes{},
                        bookmark_record("Beyond", 0xFFFFFFFFu), bookmark_record("Start", 0)};
  EXPECT_EQ(decode_with_bookmarks(b.build()), "<* Start *>Once <* 0123456789abcdef *>upon a time.<* Beyond *>");
}

}  // namespace
