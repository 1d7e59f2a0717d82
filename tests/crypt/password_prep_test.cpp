// The key-text preparation: that every character ends in an accepted
// attempt, the layout of Hotsync names, and the prepared bytes themselves,
// which are part of the file format and must never change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "crypt/password_prep.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::to_hex;

Bytes prepare(const std::string& text, bool hotsync) {
  std::uint8_t prepared[prepared_key_capacity];
  std::memset(prepared, 0xEE, sizeof prepared);
  const std::size_t length = scramble_password(text.c_str(), prepared, hotsync);
  EXPECT_LT(length, prepared_key_capacity);
  EXPECT_EQ(prepared[length], 0) << text;
  return Bytes(prepared, prepared + length);
}

// A rejected attempt leaves the accumulator below 32 and the step counter at
// any value: 32 x 256 states. For one character and one position weight the
// attempts form a function on those states, and the preparation ends for
// every starting point exactly when no chain of rejected attempts runs into
// a cycle. Walks every chain once, remembering how many attempts each state
// still needs; returns the most attempts any character can need, or -1 when
// some chain cycles.
int longest_chain(std::uint8_t character, std::uint8_t weight, bool hotsync) {
  constexpr int states = 32 * 256;
  constexpr std::uint16_t unknown = 0, walking = 0xFFFF;
  std::vector<std::uint16_t> attempts_left(states, unknown);
  std::vector<int> chain;
  chain.reserve(states);
  int longest = 0;
  for (int start = 0; start < states; ++start) {
    chain.clear();
    int s = start;
    int base = 0;
    for (;;) {
      if (attempts_left[s] == walking) return -1;  // back at a state of this chain
      if (attempts_left[s] != unknown) {
        base = attempts_left[s];
        break;
      }
      attempts_left[s] = walking;
      chain.push_back(s);
      ScrambleState state;
      state.accumulator = static_cast<std::uint8_t>(s >> 8);
      state.step = static_cast<std::uint8_t>(s & 0xFF);
      state.weight = weight;
      if (scramble_attempt(state, character, hotsync)) break;
      s = state.accumulator << 8 | state.step;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) attempts_left[*it] = static_cast<std::uint16_t>(++base);
    if (base > longest) longest = base;
  }
  return longest;
}

TEST(PasswordPrep, EveryCharacterEndsInAnAcceptedAttempt) {
  for (const bool hotsync : {false, true}) {
    int most_attempts = 0;
    for (int c = 1; c <= 255; ++c) {
      // Positions 0 to 32 of a laid-out text of at most 33 characters.
      for (int position = 0; position < static_cast<int>(max_laid_out_length); ++position) {
        const auto weight = static_cast<std::uint8_t>(scramble_weight_start + position);
        const int attempts = longest_chain(static_cast<std::uint8_t>(c), weight, hotsync);
        ASSERT_GE(attempts, 1) << (hotsync ? "Hotsync" : "password") << " variant cycles for character " << c
                               << " at weight " << int{weight};
        most_attempts = std::max(most_attempts, attempts);
      }
    }
    std::printf("%s variant: at most %d attempts per character\n", hotsync ? "Hotsync" : "password",
                most_attempts);
    ::testing::Test::RecordProperty(hotsync ? "hotsync_max_attempts" : "password_max_attempts", most_attempts);
    // The bound the chosen constants give; a change here means the
    // constants, and with them the file format, have changed.
    EXPECT_EQ(most_attempts, hotsync ? 31 : 27);
  }
}

TEST(PasswordPrep, PreparedBytesArePinned) {
  const struct {
    const char* text;
    bool hotsync;
    const char* prepared;
  } cases[] = {
      {"password", false, "768baf2f3242f464"},
      {"correct horse battery", false, "e883578b8759c66066b6c197989d243a48b9f1c274"},
      {"12345678901234567890123456789012", false, "9be7357ce64bc1208ab75c42a26af9f648f0d9c03427b0559bc37a60e07c54b7"},
      {"\x01\x02\x7f\x80\xfe\xff  ", false, "e3e3d4f0349b3f30"},
      {"J", true, "d56cc749dcdb6c8a"},
      {"John Doe", true, "d56ce3e1d97dc0d1"},
      {"Tolvane", true, "ee7ec58fffc36678"},
      {"abcdefghijklmnopqrstuvwxyzABCDEF", true, "5b22fdd3a05a4158f6c5b26760354420dff9e7d2b8e3bca9ade6af6b63f1c1a5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(prepare(c.text, c.hotsync)), c.prepared) << c.text << (c.hotsync ? " (Hotsync)" : "");
  }
}

TEST(PasswordPrep, LengthFollowsTheLaidOutText) {
  const struct {
    std::size_t text_length;
    bool hotsync;
    std::size_t prepared_length;
  } cases[] = {
      {8, false, 8}, {31, false, 31}, {32, false, 32}, {1, true, 8}, {7, true, 8},
      {8, true, 8},  {9, true, 9},    {32, true, 32},  {33, true, 33}, {40, true, 33},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepare(std::string(c.text_length, 'q'), c.hotsync).size(), c.prepared_length)
        << c.text_length << (c.hotsync ? " (Hotsync)" : "");
  }
}

TEST(PasswordPrep, ShortHotsyncNamesAreFilledFromTheFiller) {
  // A name of n < 8 characters is the name and the filler from position n on.
  EXPECT_EQ(prepare("J", true), prepare("JolvaneP", true));
  EXPECT_EQ(prepare("Abcdefg", true), prepare("AbcdefgP", true));
  EXPECT_EQ(prepare("Tolvan", true), prepare("TolvaneP", true));
  // Eight characters or more take nothing from the filler: the eighth byte
  // follows the name, not the filler's 'P'.
  EXPECT_NE(prepare("abc defg", true), prepare("abc defP", true));
  EXPECT_EQ(prepare("abc defgh", true).size(), 9u);
  // The password variant never fills.
  EXPECT_EQ(prepare("Abcdefg", false).size(), 7u);
}

TEST(PasswordPrep, OutputBytesAreAtLeast32AndEachDependsOnlyOnTheTextBeforeIt) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const bool hotsync = round % 2 == 1;
    std::string text;
    const std::size_t length = (hotsync ? 1 : 8) + rng() % (hotsync ? 32 : 25);
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(1 + rng() % 255);
    const Bytes prepared = prepare(text, hotsync);
    for (std::uint8_t b : prepared) ASSERT_GE(b, 32) << round;
    EXPECT_EQ(prepared, prepare(text, hotsync));

    // Changing the last character changes at most the last byte.
    if (text.size() < hotsync_min_length) continue;
    std::string changed = text;
    changed.back() = static_cast<char>(changed.back() == 'x' ? 'y' : 'x');
    const Bytes other = prepare(changed, hotsync);
    ASSERT_EQ(other.size(), prepared.size());
    EXPECT_TRUE(std::equal(prepared.begin(), prepared.end() - 1, other.begin())) << round;
  }
}

TEST(PasswordPrep, TheTwoVariantsDiffer) {
  for (const char* text : {"password", "John Doe", "0123456789abcdef"}) {
    EXPECT_NE(prepare(text, false), prepare(text, true)) << text;
  }
}

}  // namespace
