// Doc compression and decompression: known answers, window limits, and
// damaged records.
#include <gtest/gtest.h>

#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec_test_helpers.h"
#include "doc_compress_reference.h"

using namespace palmdoc;

namespace {

using codectest::Bytes;
using codectest::hex;
using codectest::show;

// Each row: the text, the tokens before escapes are merged into runs, and
// the record. The fast compressor must give the record, the plain reference
// both steps, and the record must decode back to the text.
TEST(DocCompress, KnownAnswers) {
  const struct {
    const char* text;
    const char* first_pass;
    const char* record;
  } cases[] = {
      {"", "", ""},
      {"61 62 63 61 62 63 61 62 63", "61 62 63 80 1A 63", "61 62 63 80 1A 63"},  // overlapping copy
      {"61 62 63 61 62 63", "61 62 63 61 62 63", "61 62 63 61 62 63"},  // may not cover the last byte
      {"61 62 63 61 62 63 78", "61 62 63 80 18 78", "61 62 63 80 18 78"},
      {"61 61 61 61 61 61 61 61 61 61 61 61", "61 80 0F 61", "61 80 0F 61"},  // longest is 10
      {"61 20 62", "61 E2", "61 E2"},                                           // space pair
      {"78 20 20 41", "78 20 20 41", "78 20 20 41"},                           // second space plain
      {"6F 6E 65 20 74 77 6F 20 6F 6E 65 20 74 77 6F", "6F 6E 65 F4 77 6F 20 80 43 6F",
       "6F 6E 65 F4 77 6F 20 80 43 6F"},  // pending space written before a reference
      {"61 62 63 20 61 62 63 20", "61 62 63 20 80 20 20", "61 62 63 20 80 20 20"},
      {"80 81 82 83 84 85 86 87 88 89",
       "01 80 01 81 01 82 01 83 01 84 01 85 01 86 01 87 01 88 01 89",
       "08 80 81 82 83 84 85 86 87 02 88 89"},  // runs of at most 8
      {"61 62 80 81 63 64", "61 62 01 80 01 81 63 64", "61 62 02 80 81 63 64"},
      {"80 20 81", "01 80 20 01 81", "01 80 20 01 81"},  // a plain space keeps runs apart
      {"61 20 80", "61 20 01 80", "61 20 01 80"},        // pending space before an escape
      {"20 20 80", "20 20 01 80", "20 20 01 80"},
      {"20 81 82", "20 01 81 01 82", "20 02 81 82"},  // run opened after a pending space
      {"01", "01 01", "01 01"},
      {"00", "00", "00"},
      {"20", "20", "20"},
      {"20 7F 20 40 20 3F", "FF C0 20 3F", "FF C0 20 3F"},  // pair range edges 0x40..0x7F
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes text = hex(c.text);
    EXPECT_EQ(show(reference::first_pass(reference::choose_tokens(text))), show(hex(c.first_pass)));
    EXPECT_EQ(show(reference::doc_compress(text)), show(hex(c.record)));
    EXPECT_EQ(show(codectest::compressed(text)), show(hex(c.record)));
    const codectest::Decoded back = codectest::decompressed(hex(c.record));
    EXPECT_TRUE(back.complete);
    EXPECT_EQ(show(back.text), show(text));
  }
}

// A text in which no three bytes repeat (a de Bruijn sequence over 'a'..'m'),
// with ten digits at its start repeated `distance` bytes later.
Bytes repeat_at(std::size_t distance) {
  const int k = 13;
  std::vector<int> a(k * 3, 0);
  std::vector<int> seq;
  // The standard recursive construction (Fredricksen, Kessler and Maiorana).
  auto db = [&](auto&& self, int t, int p) -> void {
    if (t > 3) {
      if (3 % p == 0)
        for (int j = 1; j <= p; ++j) seq.push_back(a[j]);
    } else {
      a[t] = a[t - p];
      self(self, t + 1, p);
      for (int j = a[t - p] + 1; j < k; ++j) {
        a[t] = j;
        self(self, t + 1, t);
      }
    }
  };
  db(db, 1, 1);
  Bytes text(distance + 11);
  for (std::size_t i = 0; i < 10; ++i) text[i] = text[distance + i] = static_cast<std::uint8_t>('0' + i);
  for (std::size_t i = 10; i < distance; ++i) text[i] = static_cast<std::uint8_t>('a' + seq.at(i - 10));
  text[distance + 10] = 'z';
  return text;
}

TEST(DocCompress, WindowReachesBack2047BytesAndNoFurther) {
  const Bytes near = repeat_at(2047);
  Bytes expected(near.begin(), near.begin() + 2047);
  expected.insert(expected.end(), {0xBF, 0xFF, 'z'});  // distance 2047, length 10
  EXPECT_EQ(show(codectest::compressed(near)), show(expected));

  const Bytes far = repeat_at(2048);
  EXPECT_EQ(show(codectest::compressed(far)), show(far));  // all literals
}

TEST(DocDecompress, KnownRecord) {
  const codectest::Decoded d = codectest::decompressed(hex("61 80 0F 02 80 81 E2 00"));
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(show(d.text), show(hex("61 61 61 61 61 61 61 61 61 61 61 80 81 20 62 00")));
}

// A damaged token ends the decoding; the text before it stays. Each bad
// token is tried at the start, just after a short text (where decoding is
// careful about every byte), and after a long one (where it checks whole
// tokens at once).
TEST(DocDecompress, StopsAtTheFirstDamagedToken) {
  const Bytes prefixes[] = {Bytes{}, codectest::bytes("abc"),
                            codectest::bytes("the text before the damage, long enough")};
  const Bytes tail = codectest::bytes("more text that follows the bad token");
  for (const Bytes& prefix : prefixes) {
    SCOPED_TRACE("prefix of " + std::to_string(prefix.size()) + " bytes");
    auto check = [&](const Bytes& token, const Bytes& after, const char* what) {
      SCOPED_TRACE(what);
      Bytes record = prefix;
      record.insert(record.end(), token.begin(), token.end());
      record.insert(record.end(), after.begin(), after.end());
      const codectest::Decoded d = codectest::decompressed(record);
      EXPECT_FALSE(d.complete);
      EXPECT_EQ(show(d.text), show(prefix));
    };
    // Cut off by the end of the record.
    check(hex("03 41 42"), {}, "run cut off");
    check(hex("08"), {}, "run count alone");
    check(hex("80"), {}, "back-reference cut off");
    // Bad distances, wherever they stand.
    check(hex("80 03"), tail, "distance 0");
    check(hex("80 07"), {}, "distance 0 at the end");
    const unsigned too_far = 0x8000u | unsigned((prefix.size() + 1) << 3);
    check(Bytes{std::uint8_t(too_far >> 8), std::uint8_t(too_far)}, tail, "one byte before the text");
    check(hex("BF FF"), tail, "distance 2047");
  }
}

TEST(DocDecompress, EmptyRecordAndWellFormedEnds) {
  EXPECT_TRUE(codectest::decompressed({}).complete);
  EXPECT_TRUE(codectest::decompressed({}).text.empty());
  // A run and a back-reference that end exactly at the end of the record.
  const codectest::Decoded d = codectest::decompressed(hex("61 62 63 02 80 81 80 2A"));
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(show(d.text), show(hex("61 62 63 80 81 61 62 63 80 81")));
}

// The most a record can expand, decoded into a block of exactly five times
// its length: the copies that write ahead must stay within it.
TEST(DocDecompress, WorstExpansionFitsTheBound) {
  for (std::size_t refs : {1, 2, 5, 6, 7, 100, 2047}) {
    Bytes record = {'a'};
    for (std::size_t i = 0; i < refs; ++i) record.insert(record.end(), {0x80, 0x0F});
    const codectest::Decoded d = codectest::decompressed(record);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.text, Bytes(1 + 10 * refs, 'a'));
  }
  const codectest::Decoded d = codectest::decompressed(Bytes(1000, 0xE1));  // space pairs
  Bytes expected;
  for (int i = 0; i < 1000; ++i) expected.insert(expected.end(), {0x20, 0x61});
  EXPECT_EQ(d.text, expected);
}

TEST(DocCodec, DamagedRecordKeepsTheTextBeforeTheDamage) {
  // "ab", then a back-reference (80 FF) 31 bytes back into a text of two bytes.
  const Bytes record = hex("61 62 80 FF");
  Bytes out(doc_decompress_bound(record.size()));
  const DocDecompressResult r = doc_decompress(record.data(), record.size(), out.data());
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(Bytes(out.data(), out.data() + r.length), codectest::bytes("ab"));
}

}  // namespace
