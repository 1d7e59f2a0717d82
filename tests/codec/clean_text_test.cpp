// Text cleanup: control bytes dropped, every line end made one line feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "codec/clean_text.h"
#include "codec_test_helpers.h"

using namespace palmdoc;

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
    Bytes block = text;
    const std::size_t kept = clean_text(block.data(), block.size(), block.data());
    ASSERT_EQ(Bytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(kept)), expected);
  }
}

// Cleaning a text piece by piece, each piece told whether the next one opens
// with a line feed, gives the same bytes as cleaning it in one piece, wherever
// the pieces are cut: a CR LF pair split by a cut is still one line feed.
Bytes clean_in_pieces(const Bytes& text, std::size_t piece) {
  Bytes out;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::size_t n = std::min(piece, text.size() - at);
    const bool lf_follows = at + n < text.size() && text[at + n] == 0x0A;
    Bytes part(n);
    part.resize(clean_text(text.data() + at, n, part.data(), lf_follows));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(CleanText, PiecesCleanLikeTheWholeText) {
  // Line ends of every kind at, just before and just after every cut.
  const char* ends[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r", "\r\n\r\n", "\x0c", "\x01\r\n"};
  for (std::size_t piece : {1u, 2u, 3u, 7u, 8u, 9u, 16u}) {
    for (const char* end : ends) {
      for (std::size_t shift = 0; shift < piece + 3; ++shift) {
        Bytes text(shift, 'a');
        for (int line = 0; line < 6; ++line) {
          text.insert(text.end(), end, end + std::strlen(end));
          text.insert(text.end(), piece, 'b');
        }
        SCOPED_TRACE(show(text));
        ASSERT_EQ(clean_in_pieces(text, piece), clean_by_rule(text)) << "piece " << piece;
      }
    }
  }
  std::mt19937 rng(11);
  const std::uint8_t alphabet[] = {'a', ' ', 0x0A, 0x0D, 0x0D, 0x0C, 0x00};
  for (int round = 0; round < 300; ++round) {
    Bytes text(rng() % 200);
    for (auto& b : text) b = alphabet[rng() % std::size(alphabet)];
    const std::size_t piece = 1 + rng() % 20;
    ASSERT_EQ(clean_in_pieces(text, piece), clean_by_rule(text)) << show(text) << " piece " << piece;
  }
}

// A CR ending a record stays a line feed when no line feed follows, and is
// dropped when one does; the flag matters for nothing else.
TEST(CleanText, LineFeedFollowingOnlyAffectsAFinalCarriageReturn) {
  const struct {
    const char* in;
    bool lf_follows;
    const char* out;
  } cases[] = {
      {"41 0D", false, "41 0A"}, {"41 0D", true, "41"},       {"0D", true, ""},
      {"41 0D 0D", true, "41 0A"}, {"41 0A", true, "41 0A"},  {"41 0C", true, "41 0A"},
      {"41 42", true, "41 42"},  {"", true, ""},              {"41 0D 0A", true, "41 0A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + (c.lf_follows ? " + LF" : ""));
    const Bytes in = hex(c.in);
    // Long enough texts take the word-at-a-time path up to the final bytes.
    for (std::size_t lead : {0u, 8u, 13u}) {
      Bytes text(lead, 'x');
      text.insert(text.end(), in.begin(), in.end());
      Bytes out(text.size());
      out.resize(clean_text(text.data(), text.size(), out.data(), c.lf_follows));
      Bytes expected(lead, 'x');
      const Bytes tail = hex(c.out);
      expected.insert(expected.end(), tail.begin(), tail.end());
      EXPECT_EQ(show(out), show(expected)) << "lead " << lead;
    }
  }
}

}  // namespace
