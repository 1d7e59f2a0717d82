// Character-set conversion: the Palm table (CP1252) byte for byte, the
// characters it lacks, bytes that are not text, and characters cut by the
// end of a piece wherever the cut falls.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <string>
#include <vector>

#include "charset/charset_convert.h"
#include "support/charset_skips.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }


struct Converted {
  bool ok = false;
  Bytes out;
  CharsetCounts counts;
  std::uint64_t bad_offset = 0;
};

// Converts `text` in pieces of `piece` bytes (0: in one piece).
Converted convert(const std::string& from, const std::string& to, CharsetDirection d, const Bytes& text,
                  std::size_t piece = 0) {
  CharsetConverter c;
  Converted r;
  EXPECT_TRUE(c.open(from, to, d));
  const std::size_t step = piece == 0 ? std::max<std::size_t>(text.size(), 1) : piece;
  r.ok = true;
  for (std::size_t at = 0; at < text.size() && r.ok; at += step) {
    r.ok = c.convert(text.data() + at, std::min(step, text.size() - at), r.out);
  }
  if (r.ok) r.ok = c.finish(r.out);
  r.counts = c.counts();
  r.bad_offset = c.bad_offset();
  return r;
}

TEST(CharsetConvert, Utf8CharactersBecomeTheirCp1252Bytes) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT_C_UTF8();
  const struct {
    const char* utf8;
    Bytes cp1252;
    std::uint64_t transliterated, replaced;
  } cases[] = {
      // The 0x80-0x9F block: what CP1252 adds to ISO-8859-1.
      {"\u20AC", {0x80}, 0, 0},  // euro sign
      {"\u201A", {0x82}, 0, 0},  {"\u0192", {0x83}, 0, 0}, {"\u201E", {0x84}, 0, 0},
      {"\u2026", {0x85}, 0, 0},  {"\u2020", {0x86}, 0, 0}, {"\u2021", {0x87}, 0, 0},
      {"\u02C6", {0x88}, 0, 0},  {"\u2030", {0x89}, 0, 0}, {"\u0160", {0x8A}, 0, 0},
      {"\u2039", {0x8B}, 0, 0},  {"\u0152", {0x8C}, 0, 0}, {"\u017D", {0x8E}, 0, 0},
      {"\u2018", {0x91}, 0, 0},  {"\u2019", {0x92}, 0, 0}, {"\u201C", {0x93}, 0, 0},
      {"\u201D", {0x94}, 0, 0},  {"\u2022", {0x95}, 0, 0}, {"\u2013", {0x96}, 0, 0},
      {"\u2014", {0x97}, 0, 0},  {"\u02DC", {0x98}, 0, 0}, {"\u2122", {0x99}, 0, 0},
      {"\u0161", {0x9A}, 0, 0},  {"\u203A", {0x9B}, 0, 0}, {"\u0153", {0x9C}, 0, 0},
      {"\u017E", {0x9E}, 0, 0},  {"\u0178", {0x9F}, 0, 0},
      // Latin-1 letters and signs.
      {"\u00E9", {0xE9}, 0, 0},  {"\u00C0", {0xC0}, 0, 0}, {"\u00FF", {0xFF}, 0, 0},
      {"\u00DF", {0xDF}, 0, 0},  {"\u00A0", {0xA0}, 0, 0}, {"\u00BD", {0xBD}, 0, 0},
      {"plain ASCII ~", bytes_of("plain ASCII ~"), 0, 0},
      // Characters CP1252 lacks: close equivalents, then '?'.
      {"\u0151", {'o'}, 1, 0},            // o with double acute
      {"\u2192", {'-', '>'}, 1, 0},       // rightwards arrow
      {"\uFB01", {'f', 'i'}, 1, 0},       // fi ligature
      {"\u6F22", {'?'}, 0, 1},            // a Han character
      {"a\u0151b\u6F22c?", {'a', 'o', 'b', '?', 'c', '?'}, 1, 1},
  };
  for (const auto& c : cases) {
    const Converted r = convert("UTF-8", "CP1252", CharsetDirection::encoding, bytes_of(c.utf8));
    EXPECT_TRUE(r.ok) << c.utf8;
    EXPECT_EQ(r.out, c.cp1252) << c.utf8;
    EXPECT_EQ(r.counts.transliterated, c.transliterated) << c.utf8;
    EXPECT_EQ(r.counts.replaced, c.replaced) << c.utf8;
  }
}

TEST(CharsetConvert, BytesThatAreNotTextStopEncodingAtTheirOffset) {
  SKIP_WITHOUT("ISO-8859-15");
  const struct {
    const char* from;
    Bytes text;
    std::uint64_t offset;
  } cases[] = {
      {"UTF-8", {'a', 'b', 0xFF, 'c'}, 2},                 // never a UTF-8 byte
      {"UTF-8", {'a', 0xC3, 'b'}, 1},                      // a lead byte without its continuation
      {"UTF-8", {'a', 'b', 'c', 0xE2, 0x80}, 3},           // cut off by the end of the file
      {"UTF-8", {0xC0, 0xAF}, 0},                          // overlong '/'
      {"UTF-8", {'x', 0xED, 0xA0, 0x80}, 1},               // a surrogate
      {"UTF-8", {0xC3, 0xA9, 0x80}, 2},                    // a stray continuation after "é"
      {"ASCII", {'o', 'k', 0xE9}, 2},                      // Latin-1 named as ASCII
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      const Converted r = convert(c.from, "CP1252", CharsetDirection::encoding, c.text, piece);
      EXPECT_FALSE(r.ok) << c.from << " piece " << piece << " offset " << c.offset;
      EXPECT_EQ(r.bad_offset, c.offset) << c.from << " piece " << piece;
    }
  }
}

TEST(CharsetConvert, CharactersCutByAPieceBoundaryCarryOver) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT("SHIFT_JIS");
  // Every split of a text with characters of two, three and four bytes.
  const Bytes utf8 = bytes_of("\u00E9t\u00E9 \u2026 \u201Cq\u201D \u20AC5 \U0001F600 \u0151\u6F22 end");
  const Converted whole = convert("UTF-8", "CP1252", CharsetDirection::encoding, utf8);
  ASSERT_TRUE(whole.ok);
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    const Converted r = convert("UTF-8", "CP1252", CharsetDirection::encoding, utf8, piece);
    EXPECT_TRUE(r.ok) << piece;
    EXPECT_EQ(r.out, whole.out) << piece;
    EXPECT_EQ(r.counts.transliterated, whole.counts.transliterated) << piece;
    EXPECT_EQ(r.counts.replaced, whole.counts.replaced) << piece;
  }
  // The same through a multi-byte source character set.
  const Converted sjis = convert("UTF-8", "SHIFT_JIS", CharsetDirection::encoding, bytes_of("\u65E5\u672C\u8A9E text"));
  ASSERT_TRUE(sjis.ok);
  for (std::size_t piece = 1; piece <= 3; ++piece) {
    const Converted r = convert("SHIFT_JIS", "UTF-8", CharsetDirection::encoding, sjis.out, piece);
    EXPECT_TRUE(r.ok) << piece;
    EXPECT_EQ(r.out, bytes_of("\u65E5\u672C\u8A9E text")) << piece;
  }
}

TEST(CharsetConvert, DecodingUndefinedPalmBytesGivesReplacementCharacters) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT_C_UTF8();
  const Bytes palm = {'a', 0x81, 0x93, 'b', 0x8D, 0x8F, 0x90, 0x9D, 0xE9};
  const Converted to_utf8 = convert("CP1252", "UTF-8", CharsetDirection::decoding, palm);
  ASSERT_TRUE(to_utf8.ok);
  EXPECT_EQ(to_utf8.out, bytes_of("a\uFFFD\u201Cb\uFFFD\uFFFD\uFFFD\uFFFD\u00E9"));
  EXPECT_EQ(to_utf8.counts.undefined, 5u);
  // A target without U+FFFD gets '?', and what it lacks is transliterated.
  const Converted to_ascii = convert("CP1252", "ASCII", CharsetDirection::decoding, palm);
  ASSERT_TRUE(to_ascii.ok);
  EXPECT_EQ(to_ascii.out, bytes_of("a?\"b????e"));
  EXPECT_EQ(to_ascii.counts.undefined, 5u);
  EXPECT_EQ(to_ascii.counts.transliterated, 2u);
  EXPECT_EQ(to_ascii.counts.replaced, 0u);
}

TEST(CharsetConvert, ShiftJisPalmSideRoundTrips) {
  SKIP_WITHOUT("SHIFT_JIS");
  const Bytes text = bytes_of("\u3053\u3093\u306B\u3061\u306F \u4E16\u754C, hello");
  const Converted palm = convert("UTF-8", "SHIFT_JIS", CharsetDirection::encoding, text);
  ASSERT_TRUE(palm.ok);
  EXPECT_EQ(palm.out.size(), 7u * 2 + 8);
  EXPECT_EQ(Bytes(palm.out.begin(), palm.out.begin() + 2), (Bytes{0x82, 0xB1}));  // ko
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    const Converted back = convert("SHIFT_JIS", "UTF-8", CharsetDirection::decoding, palm.out, piece);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.out, text) << piece;
    EXPECT_EQ(back.counts.undefined, 0u);
  }
  // A lead byte cut off at the end of the records is one undefined sequence.
  Bytes cut = palm.out;
  cut.push_back(0x82);
  const Converted back = convert("SHIFT_JIS", "UTF-8", CharsetDirection::decoding, cut, 5);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.counts.undefined, 1u);
}

TEST(CharsetConvert, NamesIconvDoesNotKnowAreRefused) {
  EXPECT_TRUE(charset_known("UTF-8"));
  for (const char* name : {"", "NO-SUCH-CHARSET", "UTF-8//IGNORE", "CP1252/"}) EXPECT_FALSE(charset_known(name)) << name;
  CharsetConverter c;
  EXPECT_FALSE(c.open("NO-SUCH-CHARSET", "CP1252", CharsetDirection::encoding));
  EXPECT_TRUE(charset_is_utf8("utf8"));
  EXPECT_TRUE(charset_is_utf8("UTF-8"));
  EXPECT_FALSE(charset_is_utf8("UTF-16"));
}

// `text` converted in one call of iconv with a fresh descriptor: what
// iconv itself writes for a whole text, its start bytes included.
Bytes iconv_whole(const std::string& to, const Bytes& text) {
  const iconv_t cd = iconv_open(to.c_str(), "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  Bytes out(text.size() * 4 + 64);
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
  std::size_t il = text.size();
  char* op = reinterpret_cast<char*>(out.data());
  std::size_t ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << to;
  EXPECT_NE(iconv(cd, nullptr, nullptr, &op, &ol), static_cast<std::size_t>(-1)) << to;
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

TEST(CharsetConvert, ATargetsByteOrderMarkOrHeaderStartsTheTextOnceWhateverThePieces) {
  // ASCII, Hangul (which ISO-2022-KR holds) and text long enough for runs.
  std::string utf8;
  for (int i = 0; i < 40; ++i) utf8 += "word \uD55C\uAD6D\uC5B4 line\n";
  const Bytes text = bytes_of(utf8);
  for (const char* target : {"UTF-16", "UTF-32", "UTF-16LE", "UTF-16BE", "UTF-32BE", "UCS-2", "UNICODE"}) {
    if (!charset_known(target)) continue;  // not every iconv has all of them
    const Bytes whole = iconv_whole(target, text);
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      for (CharsetDirection d : {CharsetDirection::encoding, CharsetDirection::decoding}) {
        const Converted r = convert("UTF-8", target, d, text, piece);
        ASSERT_TRUE(r.ok) << target << ' ' << piece;
        EXPECT_EQ(r.out, whole) << target << " in pieces of " << piece;
      }
    }
  }
  // A stateful target shifts back to ASCII at the end of each piece, so its
  // bytes differ from a whole conversion; its header still comes once.
  if (charset_known("ISO-2022-KR")) {
    const std::string header = "\x1B$)C";
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      const Converted r = convert("UTF-8", "ISO-2022-KR", CharsetDirection::decoding, text, piece);
      ASSERT_TRUE(r.ok) << piece;
      const std::string out(r.out.begin(), r.out.end());
      EXPECT_EQ(out.find(header), 0u) << piece;
      EXPECT_EQ(out.find(header, 1), std::string::npos) << piece;
      EXPECT_EQ(convert("ISO-2022-KR", "UTF-8", CharsetDirection::decoding, r.out).out, text) << piece;
    }
  }
  // Through a single-byte source, and with replacement characters written
  // between the runs: one mark at the start still.
  if (!charset_known("UTF-16") || !charset_known("CP1252")) return;
  const Bytes cp1252 = {'a', 0xE9, 0x81, 'b', 0x80, 0x81, 'c'};
  const Bytes expected = iconv_whole("UTF-16", bytes_of("a\u00E9\uFFFDb\u20AC\uFFFDc"));
  const Bytes bad_utf8 = {'a', 0xC3, 0xA9, 0xFF, 'b', 0xE2, 0x82, 0xAC, 0xFF, 'c'};
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    EXPECT_EQ(convert("CP1252", "UTF-16", CharsetDirection::decoding, cp1252, piece).out, expected) << piece;
    EXPECT_EQ(convert("UTF-8", "UTF-16", CharsetDirection::decoding, bad_utf8, piece).out, expected) << piece;
  }
  // An empty text has no mark.
  EXPECT_EQ(convert("UTF-8", "UTF-16", CharsetDirection::decoding, Bytes{}).out, Bytes{});
}

TEST(CharsetConvert, OnlyCharacterSetsThatWriteAsciiAsAsciiKeepIt) {
  const struct {
    const char* name;
    bool keeps;
  } cases[] = {
      {"UTF-8", true},     {"CP1252", true},    {"ISO-8859-1", true},  {"SHIFT_JIS", true},
      {"EUC-JP", true},    {"GBK", true},       {"KOI8-R", true},      {"ASCII", true},
      {"UTF-16", false},   {"UTF-16LE", false}, {"UTF-16BE", false},   {"UTF-32", false},
      {"UTF-32LE", false}, {"UCS-2", false},    {"UCS-4", false},      {"UNICODE", false},
      {"IBM037", false},   {"EBCDIC-US", false}, {"UTF-7", false},        {"NO-SUCH-CHARSET", false},
  };
  for (const auto& c : cases) {
    if (!charset_known(c.name) && c.keeps) continue;  // not every iconv has all of them
    EXPECT_EQ(charset_keeps_ascii(c.name), c.keeps) << c.name;
  }
}

}  // namespace
