// The name finder: every occurrence of every name, short and long, with
// overlapping ones and equal names, checked against a plain search of each
// name on its own, with the text fed in pieces of several sizes.
#include <gtest/gtest.h>

#include "codec/codec_test_helpers.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/name_finder.h"

using namespace palmdoc;

namespace {

using codectest::Hits;
using codectest::plain_search;

// The finder, fed the text in pieces of the given size; each hit is checked
// to come with the piece that holds its last byte.
Hits finder_search(const std::string& text, const std::vector<std::string>& names, std::size_t piece) {
  NameFinder finder(names);
  Hits hits;
  for (std::size_t start = 0; start < text.size(); start += piece) {
    const std::size_t n = std::min(piece, text.size() - start);
    finder.feed(reinterpret_cast<const std::uint8_t*>(text.data() + start), n, [&](std::uint64_t end, std::uint32_t k) {
      EXPECT_GT(end, start);
      EXPECT_LE(end, start + n);
      EXPECT_EQ(finder.length(k), names[k].size());
      hits.emplace_back(end, k);
      return true;
    });
    EXPECT_EQ(finder.fed(), start + n);
  }
  std::sort(hits.begin(), hits.end());
  return hits;
}

TEST(NameFinder, FindsWhatAPlainSearchFinds) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"short names", "ushers", {"he", "she", "his", "hers"}},
      {"long names overlapping", "abababababababababab", {"abababab", "babababababa", "ab", "abababababababababab"}},
      {"equal long names", "the long name and the long name", {"the long name", "", "the long name", "long name"}},
      {"long names sharing their ends", "one chapter, two chapter", {"one chapter", "two chapter", "chapter", "o chapter"}},
      {"long name at the very start and end", "12345678 middle 12345678", {"12345678", "8 middle 1"}},
      {"long name longer than the text", "short text", {"short text and more"}},
      {"bytes above 0x7f and zero", std::string("\x83\x41\x00\x83\x41\x00\x83\x41\x00\x83", 10),
       {std::string("\x41\x00\x83\x41\x00\x83\x41\x00", 8), "\x83"}},
      {"no names", "text", {}},
      {"no text", "", {"a", "a long name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      EXPECT_EQ(finder_search(c.text, c.names, piece), plain_search(c.text, c.names)) << "pieces of " << piece;
    }
  }
  // A known answer, so that the plain search is checked too.
  EXPECT_EQ(plain_search("one chapter, two chapter", {"one chapter", "two chapter", "chapter"}),
            (Hits{{11, 0}, {11, 2}, {24, 1}, {24, 2}}));
}

// Random names of many lengths, short and long, over small alphabets, so
// that they share beginnings and ends, hold each other and turn up often;
// some are equal, some are cut from the text itself.
TEST(NameFinder, RandomNamesOfManyLengthsMatchAPlainSearch) {
  std::mt19937 rng(20240612);
  for (int round = 0; round < 400; ++round) {
    const int alphabet = 1 + static_cast<int>(rng() % 3);
    const auto letter = [&] { return static_cast<char>(round % 2 == 0 ? 'a' + rng() % alphabet : 0x80 + rng() % alphabet); };
    std::string text(rng() % 2000, ' ');
    for (char& c : text) c = letter();
    std::vector<std::string> names(1 + rng() % 20);
    for (std::string& n : names) {
      const std::size_t length = rng() % 4 == 0 ? rng() % 8 : 8 + rng() % 30;
      if (rng() % 2 == 0 && text.size() > length) {
        n = text.substr(rng() % (text.size() - length), length);
      } else {
        n.resize(length);
        for (char& c : n) c = letter();
      }
    }
    if (names.size() > 1 && rng() % 4 == 0) names[1] = names[0];
    if (names.size() > 2 && rng() % 4 == 0 && names[0].size() > 1) names[2] = names[0].substr(1);
    if (names.size() > 3 && rng() % 4 == 0 && names[0].size() > 1) names[3] = names[0].substr(0, names[0].size() - 1);
    const Hits expected = plain_search(text, names);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      ASSERT_EQ(finder_search(text, names, piece), expected) << "round " << round << ", pieces of " << piece;
    }
  }
}

// Many names, most of them long, as many as the records allow: a few bytes of memory per
// byte of the names, and the ones in the text are found among them.
TEST(NameFinder, ManyNamesStayCompact) {
  std::vector<std::string> names;
  std::size_t bytes = 0;
  std::mt19937 rng(7);
  for (int k = 0; k < 65000; ++k) {
    // Every tenth a short one.
    std::string n = k % 10 == 0 ? "s" : "Name " + std::to_string(rng()) + " ";
    n += std::to_string(k);
    bytes += n.size();
    names.push_back(std::move(n));
  }
  const NameFinder finder(names);
  EXPECT_LE(finder.memory_bytes(), 24 * bytes);
  const std::string text = "... and " + names[123] + ", then " + names[64999] + " at s120.";
  const Hits hits = finder_search(text, names, 7);
  EXPECT_EQ(hits, plain_search(text, names));
  EXPECT_EQ(hits.size(), 3u);  // two long names and a short one
}

// The search stops at the first occurrence it is told to stop at.
TEST(NameFinder, StopsWhenTold) {
  NameFinder finder({"a long name", "a"});
  const std::string text = "a long name, a long name";
  int calls = 0;
  const bool went_on = finder.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                   [&](std::uint64_t, std::uint32_t) { return ++calls < 3; });
  EXPECT_FALSE(went_on);
  EXPECT_EQ(calls, 3);
}

}  // namespace
