// A text decoded with its bookmarks as tags and encoded again keeps its
// stored text and its bookmarks, whatever bytes the text holds: literal tag
// openers, text that looks like end tags, breaks, control bytes and line
// ends. Random texts over an alphabet rich in those go through the tag
// stages both ways.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/clean_text.h"
#include "convert/bookmark_tags.h"
#include "support/memory_text.h"

using namespace palmdoc;

namespace {

using testsupport::MemoryTextSource;
using testsupport::StringTextSink;

struct Stored {
  std::string text;  // as the records hold it
  std::vector<Bookmark> bookmarks;
  bool ok = false;
};

// What the encoder stores for `raw` with --bookmarks: the text without its
// tags, cleaned when `strip` (cleaning the whole text at once gives what
// cleaning record by record gives), and the bookmarks.
Stored encode_tags(const std::string& raw, bool strip, bool sized, std::size_t read_size) {
  MemoryTextSource inner(raw, sized);
  BookmarkTagSource stage(inner, strip, "book.txt");
  Stored out;
  if (!stage.open().ok()) return out;
  std::string text;
  std::vector<std::uint8_t> buffer(read_size);
  for (;;) {
    std::size_t got = 0;
    if (!stage.read_some(buffer.data(), buffer.size(), got).ok()) return out;
    text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < buffer.size()) break;
  }
  if (strip) {
    std::string cleaned(text.size(), '\0');
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    cleaned.resize(clean_text(in, text.size(), reinterpret_cast<std::uint8_t*>(cleaned.data()), false));
    text.swap(cleaned);
  }
  out.text = text;
  out.bookmarks = stage.bookmarks();
  out.ok = true;
  return out;
}

// What the decoder writes for a stored text with --bookmarks, handed over in
// pieces of the given sizes, in turn.
std::string decode_tags(const Stored& stored, const std::vector<std::size_t>& pieces) {
  StringTextSink sink;
  BookmarkTagSink stage(sink, stored.bookmarks);
  std::size_t at = 0;
  for (std::size_t k = 0; at < stored.text.size(); ++k) {
    const std::size_t n = std::min(pieces[k % pieces.size()], stored.text.size() - at);
    struct iovec piece = {const_cast<char*>(stored.text.data() + at), n};
    EXPECT_TRUE(stage.write(&piece, 1));
    at += n;
  }
  EXPECT_TRUE(stage.finish());
  return sink.text;
}

std::string describe(const std::vector<Bookmark>& bookmarks) {
  std::string s;
  for (const Bookmark& b : bookmarks) s += std::to_string(b.offset) + ":[" + b.name + "] ";
  return s;
}

void expect_round_trip(const std::string& raw, bool strip, const std::vector<std::size_t>& pieces,
                       const std::string& what) {
  SCOPED_TRACE(what + (strip ? " cleaned" : " raw"));
  const Stored first = encode_tags(raw, strip, true, 4096);
  ASSERT_TRUE(first.ok);
  const std::string tagged = decode_tags(first, pieces);
  const Stored second = encode_tags(tagged, strip, pieces[0] % 2 == 0, 1 + pieces[0] * 37 % 5000);
  ASSERT_TRUE(second.ok);
  ASSERT_TRUE(second.text == first.text) << "raw: " << raw << "\ntagged: " << tagged;
  ASSERT_EQ(describe(second.bookmarks), describe(first.bookmarks)) << "raw: " << raw << "\ntagged: " << tagged;
  // The decoded text is a fixed point from here on.
  ASSERT_TRUE(decode_tags(second, {4096}) == tagged);
}

TEST(BookmarkRoundTrip, TextsThatLookLikeTagsKeepTheirBytes) {
  const struct {
    const char* what;
    std::string raw;
  } cases[] = {
      {"literal opener before an end tag's match", "Type <* for a footnote mark, see Notes.\n...\n<Notes>\n"},
      {"text ending like an end tag", "See <Chapter>\n\x01"},
      {"text ending like several end tags", "x\n<a>\n <b>\n\n"},
      {"literal tag", "<<*>* name *>"},
      {"literal break", "a<<*>*>b"},
      {"opener at the very end", "x <"},
      {"a tag after a literal '<'", "a<<* T *>* b"},
      {"long white space after an end-tag look", "<a>" + std::string(10000, ' ')},
  };
  for (const auto& c : cases) {
    for (bool strip : {true, false}) {
      expect_round_trip(c.raw, strip, {1, 2, 3, 4096}, c.what);
      if (HasFatalFailure()) return;
    }
  }
  // The first case as it is stored and written back.
  const Stored stored = encode_tags(cases[0].raw, true, true, 4096);
  EXPECT_EQ(stored.text, "Type <* for a footnote mark, see Notes.\n...\n");
  EXPECT_EQ(describe(stored.bookmarks), "33:[Notes] ");
  EXPECT_EQ(decode_tags(stored, {4096}), "Type <<*>* for a footnote mark, see <* Notes *>Notes.\n...\n");
  EXPECT_EQ(decode_tags({"See <Chapter>\n", {}, true}, {4096}), "See <Chapter>\n<*>");
  EXPECT_EQ(decode_tags({"A <b> c", {{"b", 3}}, true}, {4096}), "A <<* b *>b> c");
}

TEST(BookmarkRoundTrip, RandomTextsKeepTheirStoredTextAndBookmarks) {
  const std::vector<std::string> tokens = {"<", "*", ">", " ", "  ", "<* ", " *>", "<*>", "<*", "*>", "\n",
                                           "\r", "\r\n", "\r\r\n", "\x01", "\x0c", "\t", "a", "b", "ab",
                                           "<a>", "<ab>", "x", "Chapter "};
  const std::vector<std::string> name_bits = {"a", "b", " ", "<", "*", ">", "*>", "<*", "\x01", "ab",
                                              "A longer name than fifteen bytes"};
  std::mt19937 rng(20261216);
  for (int round = 0; round < 4000; ++round) {
    const std::size_t length = round < 3900 ? rng() % 60 : 2000 + rng() % 20000;
    std::string raw;
    while (raw.size() < length) {
      if (rng() % 8 == 0) {
        // An inline tag with a random name.
        std::string name;
        for (std::size_t n = rng() % 4; n > 0; --n) name += name_bits[rng() % name_bits.size()];
        raw += "<* " + name + " *>";
      } else {
        raw += tokens[rng() % tokens.size()];
      }
    }
    if (rng() % 3 == 0) {
      for (std::size_t n = 1 + rng() % 3; n > 0; --n) raw += std::string(rng() % 2 ? "\n" : " ") + "<" + "ab"[rng() % 2] + ">";
      if (rng() % 4 == 0) raw += "\r\n";
    }
    const std::vector<std::size_t> pieces = {1 + rng() % 7, 1 + rng() % 300, 4096};
    for (bool strip : {true, false}) {
      expect_round_trip(raw, strip, pieces, "round " + std::to_string(round));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
