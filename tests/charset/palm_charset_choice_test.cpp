// The Palm character set chosen from a text's letters: one text per script,
// texts where a script holds only some of the letters, and texts fed in
// pieces that cut their characters.
#include <gtest/gtest.h>

#include <string>

#include "charset/charset_text.h"
#include "charset/palm_charset_choice.h"
#include "io/text_source.h"

using namespace palmdoc;

namespace {

std::string choice(const std::string& text, std::size_t piece = 1 << 20) {
  LetterScripts letters;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::size_t n = std::min(piece, text.size() - at);
    letters.feed(reinterpret_cast<const std::uint8_t*>(text.data() + at), n);
  }
  return letters.palm_charset();
}

std::string times(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += s;
  return out;
}

// Written for these tests: the boats come home late, in several languages.
const std::string russian = "Лодки вернулись поздно вечером, и женщины долго стояли на причале.\n";
const std::string japanese = "船が遅く帰ってきた。女たちは籠を持って岸壁に立っていた。\n";
const std::string simplified = "船很晚才回来。妇女们提着篮子站在码头上，数着桅杆。谁也没有说话。\n";
const std::string traditional = "船很晚才回來。婦女們提著籃子站在碼頭上，數著桅杆。誰也沒有說話。\n";
const std::string korean = "배들이 늦게 돌아왔다. 여자들은 바구니를 들고 부두에 서 있었다.\n";
const std::string french = "Les bateaux sont rentrés tard; les femmes attendaient sur le quai, et personne n'a parlé.\n";
const std::string english = "The boats came home late, and the women waited on the quay.\n";

TEST(PalmCharsetChoice, EachScriptGivesItsSet) {
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"Cyrillic", times(russian, 5), "CP1251"},
      {"kana and kanji", times(japanese, 5), "CP932"},
      {"Han in simplified characters", times(simplified, 5), "CP936"},
      {"Han in traditional characters", times(traditional, 5), "CP950"},
      {"Hangul", times(korean, 5), "CP949"},
      {"Latin with accents", times(french, 5), "CP1252"},
      {"ASCII", times(english, 5), "CP1252"},
      {"nothing", "", "CP1252"},
      {"a byte-order mark and punctuation only", "\xEF\xBB\xBF\xE2\x80\x94 \xE2\x80\x9C...\xE2\x80\x9D\n", "CP1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(choice(c.text), c.expected) << c.name;
}

TEST(PalmCharsetChoice, TheScriptMustHoldMostLettersBeyondAscii) {
  // An English book quoting a few Greek and Russian words stays CP1252:
  // the ASCII letters do not count, but the quoted words are few beside
  // the accented Latin letters of its French passages.
  const std::string quoting = times(english, 20) + times(french, 3) + "θάλασσα, море\n";
  EXPECT_EQ(choice(quoting), "CP1252");
  // Russian beside as many accented Latin letters: no script holds most.
  std::string accents;
  for (int k = 0; k < 60; ++k) accents += "é";
  EXPECT_EQ(choice(russian + accents + "\n"), "CP1252");
  EXPECT_EQ(choice(russian + accents.substr(0, 40) + "\n"), "CP1251");
  // A Chinese text naming a Japanese place in kana is still Chinese.
  EXPECT_EQ(choice(times(simplified, 10) + "ヨコハマ\n"), "CP936");
  // Japanese in kanji with enough kana is Japanese.
  EXPECT_EQ(choice(times(simplified, 3) + times(japanese, 3)), "CP932");
}

TEST(PalmCharsetChoice, PiecesThatCutCharactersChangeNothing) {
  const std::string mixed = times(russian, 3) + times(korean, 2) + times(traditional, 4) + french;
  const std::string whole = choice(mixed);
  for (const std::size_t piece : {1, 2, 3, 5, 7}) EXPECT_EQ(choice(mixed, piece), whole) << piece;
  LetterScripts a;
  LetterScripts b;
  a.feed(reinterpret_cast<const std::uint8_t*>(mixed.data()), mixed.size());
  for (const char c : mixed) b.feed(reinterpret_cast<const std::uint8_t*>(&c), 1);
  EXPECT_EQ(a.cyrillic(), b.cyrillic());
  EXPECT_EQ(a.hangul(), b.hangul());
  EXPECT_EQ(a.han(), b.han());
  EXPECT_EQ(a.letters(), b.letters());
  EXPECT_GT(a.cyrillic(), 0u);
}

// The guess of a text's character set reads a large text in two halves side
// by side: the halves meet between characters, and the answer and the
// letters are those of one pass, whatever the text holds where.
TEST(GuessTextCharset, TwoHalvesSideBySideAgreeWithOnePass) {
  // Over 2 MiB of two-byte characters after one ASCII byte, so that the
  // middle falls inside a character.
  std::string big = times(russian, 2 * 1024 * 1024 / russian.size() + 1);
  big.insert(0, 1, 'x');  // not "x" + ...: g++ 12 warns of an overlap there that is not one
  std::string broken_late = big;
  broken_late[big.size() - 10] = '\xFF';
  // "...причале.\n" without its line end, full stop and the last byte of "е".
  std::string cut_short = big.substr(0, big.size() - 3);
  const struct {
    const char* name;
    std::string text;
    bool utf8;
  } cases[] = {{"valid UTF-8", big, true},
               {"a byte that is not UTF-8 near the end", broken_late, false},
               {"the last character cut short", cut_short, false}};
  for (const auto& c : cases) {
    std::string names[2];
    LetterScripts letters[2];
    for (const bool halves : {false, true}) {
      FileTextSource source;
      ASSERT_TRUE(source.open_memory(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()).ok());
      const ConversionResult r = guess_text_charset(source, "t.txt", names[halves], &letters[halves], halves);
      ASSERT_TRUE(r.ok()) << c.name;
      EXPECT_EQ(source.position(), 0) << c.name;
    }
    EXPECT_EQ(names[0], names[1]) << c.name;
    if (c.utf8) {
      EXPECT_EQ(names[1], "UTF-8");
      EXPECT_EQ(letters[1].cyrillic(), letters[0].cyrillic()) << c.name;
      EXPECT_EQ(letters[1].letters(), letters[0].letters()) << c.name;
      EXPECT_EQ(letters[1].palm_charset(), "CP1251") << c.name;
    } else {
      // Not UTF-8 from end to end: no letters are counted on the way, by
      // either pass, whatever uchardet then says.
      EXPECT_EQ(letters[0].letters(), 0u) << c.name;
      EXPECT_EQ(letters[1].letters(), 0u) << c.name;
    }
  }
}

}  // namespace
