// The guess of --charset=auto takes a text that is valid UTF-8 throughout
// as UTF-8 (ASCII without other characters) without asking uchardet. On
// ordinary texts, short and long, in several scripts, with and without a
// byte-order mark, that is what uchardet says too; where the UTF-8 is a
// few characters in much ASCII, uchardet can name a single-byte set,
// which would turn each of those characters into two wrong ones.
#include <gtest/gtest.h>

#include <string>

#include "charset/charset_guess.h"

using namespace palmdoc;

namespace {

std::string uchardet_says(const std::string& text) {
  CharsetGuess guess;
  EXPECT_TRUE(guess.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return guess.result();
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(CharsetGuess, ValidUtf8IsWhatUchardetCallsIt) {
  const std::string english = "The keeper wrote one line in the ledger every evening.\n";
  const std::string french = "Le caf\xC3\xA9 du port ouvrait \xC3\xA0 six heures, et les p\xC3\xAA" "cheurs entraient.\n";
  const std::string russian =
      "\xD0\xA1\xD1\x82\xD0\xB0\xD1\x80\xD1\x8B\xD0\xB9 \xD1\x81\xD0\xBC\xD0\xBE\xD1\x82\xD1\x80\xD0\xB8\xD1\x82"
      "\xD0\xB5\xD0\xBB\xD1\x8C \xD0\xBF\xD0\xB8\xD1\x81\xD0\xB0\xD0\xBB \xD0\xBA\xD0\xB0\xD0\xB6\xD0\xB4\xD1\x8B"
      "\xD0\xB9 \xD0\xB2\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80.\n";
  const std::string japanese =
      "\xE7\x81\xAF\xE5\x8F\xB0\xE5\xAE\x88\xE3\x81\xAF\xE6\xAF\x8E\xE6\x99\xA9\xE6\x97\xA5\xE8\xAA\x8C\xE3\x82\x92"
      "\xE6\x9B\xB8\xE3\x81\x84\xE3\x81\x9F\xE3\x80\x82\n";
  const struct {
    const char* what;
    std::string text;
    const char* name;
  } cases[] = {
      {"English", repeated(english, 200), "ASCII"},
      {"one French line", french, "UTF-8"},
      {"French", repeated(french, 100), "UTF-8"},
      {"Russian", repeated(russian, 100), "UTF-8"},
      {"Japanese", repeated(japanese, 100), "UTF-8"},
      {"a byte-order mark", "\xEF\xBB\xBF" + repeated(english, 50), "UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uchardet_says(c.text), c.name) << c.what;
  }
  // The case uchardet gets wrong, which the program settles as UTF-8.
  EXPECT_NE(uchardet_says(repeated(english, 2000) + "caf\xC3\xA9\n"), "UTF-8");
}

}  // namespace
