// The name automaton: every occurrence of every name, overlapping ones and
// equal names included, checked against a plain search of each name on its
// own.
#include <gtest/gtest.h>

#include "codec/codec_test_helpers.h"

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "codec/name_matcher.h"

using namespace palmdoc;

namespace {

using codectest::Hits;
using codectest::plain_search;

// The automaton, fed the text in pieces of the given size.
Hits automaton_search(const std::string& text, const std::vector<std::string>& names, std::size_t piece) {
  const NameMatcher m(names);
  Hits hits;
  std::uint32_t state = NameMatcher::root;
  for (std::size_t start = 0; start < text.size(); start += piece) {
    for (std::size_t j = start; j < std::min(text.size(), start + piece); ++j) {
      state = m.step(state, static_cast<std::uint8_t>(text[j]));
      if (!m.has_output(state)) continue;
      m.outputs(state, [&](std::uint32_t k) {
        EXPECT_EQ(m.length(k), names[k].size());
        hits.emplace_back(j + 1, k);
        return true;
      });
    }
  }
  std::sort(hits.begin(), hits.end());
  return hits;
}

TEST(NameMatcher, FindsWhatAPlainSearchFinds) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"classic", "ushers", {"he", "she", "his", "hers"}},
      {"overlapping", "aaaaa", {"aa", "a", "aaa"}},
      {"equal names", "abcabc", {"bc", "abc", "bc", ""}},
      {"name inside name", "xabcdx", {"abcd", "bc", "c", "d"}},
      {"bytes above 0x7f and zero", std::string("\x83\x41\x00\x83\x41", 5), {std::string("\x41\x00", 2), "\x83"}},
      {"no names", "text", {}},
      {"only empty names", "text", {""}},
      {"no text", "", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(automaton_search(c.text, c.names, 1000), plain_search(c.text, c.names));
  }
  // A known answer, so that the plain search is checked too.
  EXPECT_EQ(plain_search("ushers", {"he", "she", "his", "hers"}), (Hits{{4, 0}, {4, 1}, {6, 3}}));
}

// Random names and texts over small alphabets, so that names share
// prefixes and suffixes and turn up often; the text in pieces of every size.
TEST(NameMatcher, RandomNamesOverSmallAlphabetsMatchAPlainSearch) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    const int alphabet = 1 + static_cast<int>(rng() % 4);
    const auto letter = [&] { return static_cast<char>(round % 2 == 0 ? 'a' + rng() % alphabet : 0x80 + rng() % alphabet); };
    std::vector<std::string> names(1 + rng() % 12);
    for (std::string& n : names) {
      n.resize(rng() % 7);
      for (char& c : n) c = letter();
    }
    std::string text(rng() % 300, ' ');
    for (char& c : text) c = letter();
    const Hits expected = plain_search(text, names);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      ASSERT_EQ(automaton_search(text, names, piece), expected) << "round " << round << ", pieces of " << piece;
    }
  }
}

// Many names, as many as the records allow, stay a few bytes per name byte.
TEST(NameMatcher, ManyNamesStayCompact) {
  std::vector<std::string> names;
  std::size_t bytes = 0;
  std::mt19937 rng(7);
  for (int k = 0; k < 65000; ++k) {
    std::string n = "Name " + std::to_string(rng()) + " " + std::to_string(k);
    bytes += n.size();
    names.push_back(std::move(n));
  }
  const NameMatcher m(names);
  EXPECT_LE(m.memory_bytes(), 24 * bytes);
  const std::string text = "... and " + names[123] + ", then " + names[64999] + ".";
  EXPECT_EQ(automaton_search(text, names, 7), plain_search(text, names));
  EXPECT_EQ(automaton_search(text, names, 7).size(), 2u);
}

}  // namespace
