// The UTF-8 census: which texts are UTF-8, however they are cut into
// pieces, and how many characters beyond ASCII they hold.
#include <gtest/gtest.h>

#include <string>

#include "charset/utf8_census.h"

using namespace palmdoc;

namespace {

// Feeds one census piece by piece, so its state must carry over between calls. With pieces of 2,
// the five bytes of "caf\xC3\xA9" go in as 2, 2 and 1, which parts C3 from A9. A piece of 0 would
// never end the loop, and an empty text is never fed at all.
Utf8Census census_of(const std::string& text, std::size_t piece) {
  Utf8Census c;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::size_t n = std::min(piece, text.size() - at);
    c.feed(reinterpret_cast<const std::uint8_t*>(text.data() + at), n);
  }
  return c;
}

TEST(Utf8Census, TellsUtf8AndCountsItsCharactersBeyondAscii) {
  const struct {
    const char* what;
    std::string text;
    bool valid;
    // Counts characters, not bytes: the nine bytes of é, the dash and the emoji make 3. It is
    // compared only in valid rows.
    std::uint64_t non_ascii;
  } cases[] = {
      {"ASCII", "plain text, long enough to pass eight bytes at a time\n", true, 0},
      {"empty", "", true, 0},
      {"two, three and four bytes", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80!", true, 3},
      {"byte-order mark", "\xEF\xBB\xBFtext", true, 1},
      {"highest character", "\xF4\x8F\xBF\xBF", true, 1},
      {"Latin-1", "caf\xE9 au lait", false, 1},
      {"overlong two bytes", "\xC0\x80", false, 1},
      {"overlong three bytes", "\xE0\x80\x80", false, 1},
      {"surrogate", "\xED\xA0\x80", false, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, 1},
      {"lone continuation", "a\x80", false, 0},
      {"cut at the end", "abc\xE2\x80", false, 1},
      {"lead byte then ASCII", "\xC3" "A", false, 1},
  };
  for (const auto& c : cases) {
    // 4096 is longer than any row and gives the text whole; 1 cuts inside every multi-byte
    // character.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
      const Utf8Census census = census_of(c.text, piece);
      // Asked after the last piece, so a character still unfinished there must make the text
      // invalid.
      EXPECT_EQ(census.valid(), c.valid) << c.what << " in pieces of " << piece;
      if (c.valid) {
        EXPECT_EQ(census.non_ascii(), c.non_ascii) << c.what << " in pieces of " << piece;
      }
    }
  }
}

}  // namespace
