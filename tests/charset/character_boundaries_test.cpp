// Where characters begin in the text of the Palm character sets, single
// and multibyte, and cuts that keep whole characters.
#include <gtest/gtest.h>

#include <string>

#include "charset/character_boundaries.h"
#include "charset/charset_convert.h"
#include "support/charset_skips.h"

using namespace palmdoc;

namespace {

// Where characters begin: each byte's answer before it is taken.
std::string boundary_marks(const std::string& charset, const std::string& bytes) {
  CharacterBoundaries b(charset);
  std::string marks;
  for (const char c : bytes) {
    marks += b.at_boundary() ? '|' : '.';
    b.push(static_cast<std::uint8_t>(c));
  }
  return marks + (b.at_boundary() ? '|' : '.');
}

TEST(CharacterBoundaries, LeadBytesStartCharactersOfTheirLength) {
  const struct {
    const char* charset;
    std::string bytes;
    const char* marks;
  } cases[] = {
      {"", "\x83\x41", "|||"},
      {"CP1252", "\x83\x41\xE9", "||||"},
      {"SHIFT_JIS", "\x83\x41" "A\x83\x83\x41", "|.||.||"},  // "ア", "A", "ャ" then "A"
      {"shift-jis", "\x83\x41", "|.|"},
      {"CP932", "\x82\xA0\xB1", "|.||"},                      // "あ", then a one-byte kana
      {"GBK", "\xB0\xA1" "a\x81\x40", "|.||.|"},
      {"BIG5", "\xA4\x40" "B", "|.||"},
      {"EUC-KR", "\xB0\xA1" "x", "|.||"},
      {"EUC-JP", "\xA4\xA2\x8E\xB1\x8F\xB0\xA1" "a", "|.|.|..||"},
      {"GB18030", "\x81\x30\x81\x30\xB0\xA1" "a", "|...|.||"},
      {"UTF-8", "\xE3\x82\xA2" "a\xC3\xA9", "|..||.|"},
      // A lead byte followed by what cannot continue it is damage, not a
      // character: the line break starts one of its own.
      {"SHIFT_JIS", "\x83\n" "A", "|.||"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.marks);
    EXPECT_EQ(boundary_marks(c.charset, c.bytes), c.marks);
  }
}

TEST(CharacterBoundaries, SetsKnownOnlyToIconvAreAskedForTheirLeadBytes) {
  SKIP_WITHOUT("JOHAB");
  SKIP_WITHOUT("ISO-8859-5");
  // Korean in Johab ("가", then "B"): not one of the known families, so
  // only iconv can tell its lead bytes.
  EXPECT_EQ(boundary_marks("JOHAB", "\x88\x61" "B"), "|.||");
  EXPECT_EQ(boundary_marks("ISO-8859-5", "\xA4\x40"), "|||");
  EXPECT_TRUE(CharacterBoundaries("ISO-8859-5").single_byte());
  EXPECT_TRUE(CharacterBoundaries("NO-SUCH-SET").single_byte());
}

TEST(CharacterBoundaries, CutsKeepWholeCharacters) {
  // "アイウエオカキク" in Shift_JIS: 16 bytes, two per character.
  const std::string kana = "\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4A\x83\x4C\x83\x4E";
  const struct {
    const char* charset;
    std::string bytes;
    std::size_t fit;
  } cases[] = {
      {"SHIFT_JIS", kana, 14},
      {"SHIFT_JIS", "A" + kana, 15},
      {"SHIFT_JIS", kana.substr(0, 14), 14},  // fits as it is
      {"CP1252", kana, 15},
      {"", kana, 15},
      {"UTF-8", "abcdefghijklm\xE3\x82\xA2", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(CharacterBoundaries(c.charset).fit(c.bytes, 15), c.fit);
  }
}

}  // namespace
