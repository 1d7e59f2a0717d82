// The one UTF-8 decoder against Unicode's table of well-formed sequences:
// every boundary of every row, the forms that look like characters but are
// not (overlong, surrogate, past U+10FFFF), and characters cut off.
#include "charset/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace palmdoc {
namespace {

struct Case {
  const char* what;
  std::string bytes;
  int sequence;        // utf8_sequence on the whole of `bytes`
  char32_t code = 0;   // the code point, when `sequence` > 0
};

TEST(Utf8, SequencesFollowTheWellFormedTable) {
  const Case cases[] = {
      {"ASCII NUL", std::string(1, '\0'), 1, 0x0},
      {"ASCII DEL", "\x7F", 1, 0x7F},
      {"lowest two-byte", "\xC2\x80", 2, 0x80},
      {"highest two-byte", "\xDF\xBF", 2, 0x7FF},
      {"lowest three-byte", "\xE0\xA0\x80", 3, 0x800},
      {"last before surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"first after surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"highest three-byte", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"lowest four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
      {"highest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"e acute", "\xC3\xA9", 2, 0xE9},
      {"Cyrillic Ge", "\xD0\x93", 2, 0x413},
      {"stray continuation", "\x80", -1},
      {"overlong two-byte lead C0", "\xC0\xAF", -1},
      {"overlong two-byte lead C1", "\xC1\xBF", -1},
      {"overlong three-byte", "\xE0\x9F\xBF", -1},
      {"high surrogate", "\xED\xA0\x80", -1},
      {"low surrogate", "\xED\xBF\xBF", -1},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", -1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", -1},
      {"lead F5", "\xF5\x80\x80\x80", -1},
      {"lead FF", "\xFF", -1},
      {"ASCII where a continuation belongs", "\xC3\x41", -1},
      {"third byte not a continuation", "\xE2\x82\x41", -1},
      {"two-byte cut off", "\xC3", 0},
      {"three-byte cut off", "\xE2\x82", 0},
      {"four-byte cut off", "\xF0\x9F\x98", 0},
      {"nothing", "", 0},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    const int n = utf8_sequence(p, c.bytes.size());
    EXPECT_EQ(n, c.sequence) << c.what;
    EXPECT_EQ(utf8_valid(c.bytes), c.sequence > 0 || c.bytes.empty()) << c.what;
    EXPECT_EQ(utf8_character_length(c.bytes, 0), c.sequence > 0 ? static_cast<std::size_t>(c.sequence) : 0u)
        << c.what;
    if (n > 0) {
      EXPECT_EQ(utf8_code_point(p, n), c.code) << c.what;
    }
  }
}

TEST(Utf8, ValidityCoversTheWholeText) {
  EXPECT_TRUE(utf8_valid("Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(utf8_valid("Caf\xC3\xA9 \xC3"));       // ends inside a character
  EXPECT_FALSE(utf8_valid("ok \xED\xA0\x80 then"));   // a surrogate in the middle
  EXPECT_EQ(utf8_character_length("a\xC3\xA9", 1), 2u);
  EXPECT_EQ(utf8_character_length("a\xC3\xA9", 2), 0u);  // a continuation byte starts nothing
  EXPECT_EQ(utf8_character_length("a", 5), 0u);          // past the end
}

}  // namespace
}  // namespace palmdoc
