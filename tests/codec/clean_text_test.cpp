// Text cleanup: control bytes dropped, every line end made one line feed.
#include <gtest/gtest.h>

#include <random>

#include "codec/clean_text.h"
#include "codec_test_helpers.h"

namespace {

using codectest::Bytes;
using codectest::hex;
using codectest::show;

// The cleanup rule byte by byte, as plainly as it can be written.
Bytes clean_by_rule(const Bytes& in) {
  Bytes out;
  for (std::size_t j = 0; j < in.size(); ++j) {
    const std::uint8_t b = in[j];
    if (b <= 0x08) continue;
    if (b == 0x0D && j + 1 < in.size() && in[j + 1] == 0x0A) continue;
    out.push_back(b == 0x0C || b == 0x0D ? 0x0A : b);
  }
  return out;
}

TEST(CleanText, KnownAnswers) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"41 0D 0A 42", "41 0A 42"},                    // CR LF
      {"41 0D 42", "41 0A 42"},                       // lone CR
      {"41 0D 0D 0A 42", "41 0A 0A 42"},              // lone CR, then CR LF
      {"41 0A 0D 42", "41 0A 0A 42"},                 // LF, then lone CR
      {"41 0C 42", "41 0A 42"},                       // form feed
      {"00 01 02 03 04 05 06 07 08 41", "41"},        // control bytes dropped
      {"09 41 0B 1B 7F 80 FF", "09 41 0B 1B 7F 80 FF"},  // kept unchanged
      {"41 0D", "41 0A"},                             // CR ending the record
      {"0A 41", "0A 41"},                             // LF opening a record
      {"00 01 02 03 04 05 06 07 08", ""},             // all dropped
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(show(codectest::cleaned(hex(c.in))), show(hex(c.out)));
  }
}

// The whole-word fast path must treat a changing byte at any offset of a
// word, and a CR LF pair split across two words, like the byte rule does.
TEST(CleanText, EveryChangingByteAtEveryOffset) {
  const std::uint8_t specials[] = {0x00, 0x01, 0x05, 0x08, 0x0C, 0x0D, 0x09, 0x0A, 0x0B, 0x0E, 0x80, 0xFF};
  for (std::size_t length = 1; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (std::uint8_t s : specials) {
        Bytes text(length, 'x');
        text[at] = s;
        if (s == 0x0D && at + 1 < length) {
          Bytes pair = text;
          pair[at + 1] = 0x0A;
          ASSERT_EQ(codectest::cleaned(pair), clean_by_rule(pair)) << show(pair);
        }
        ASSERT_EQ(codectest::cleaned(text), clean_by_rule(text)) << show(text);
      }
    }
  }
}

TEST(CleanText, MatchesTheByteRuleOnGeneratedTexts) {
  std::mt19937 rng(7);
  // Mostly text with line ends of every kind and scattered control bytes.
  const std::uint8_t alphabet[] = {'a', 'b', ' ', '.', 0x0A, 0x0D, 0x0D, 0x0C, 0x00, 0x03, 0x08, 0x09, 0x0B, 0x7F, 0x80, 0xC3, 0xFF};
  for (int round = 0; round < 500; ++round) {
    Bytes text(rng() % 300);
    for (auto& b : text) b = (rng() % 4 == 0) ? alphabet[rng() % std::size(alphabet)] : static_cast<std::uint8_t>('a' + rng() % 26);
    const Bytes expected = clean_by_rule(text);
    ASSERT_EQ(codectest::cleaned(text), expected) << show(text);

    // In place, as the converter runs it on its record buffer.
    RecordBuffer record;
    record.block = text;
    record.block.resize(record_block_size);
    record.length = text.size();
    clean_text(record);
    ASSERT_EQ(Bytes(record.block.begin(), record.block.begin() + record.length), expected);
  }
}

}  // namespace
