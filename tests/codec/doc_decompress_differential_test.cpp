// The fast Doc decoder against a plain one written here, token by token,
// that checks every token as the format states it: generated records of
// every size from empty to several thousand bytes (so that the decoder's
// careful start and end, and the joins between the stretches of record it
// reads ahead, all meet every kind of token), whole and damaged in every
// way a record can be, and the corpus's records cut at many points. Both
// must give the same text and say the same about the damage; the record is
// passed in a buffer of exactly its length and the text block is exactly
// the bound, so that a read or write past either shows under
// AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec_test_helpers.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using codectest::Bytes;

// Decodes token by token and stops at the first token that is cut off by
// the end of the record, or whose back-reference has distance 0 or reaches
// before the start of the text.
codectest::Decoded plain_decode(const Bytes& record) {
  Bytes text;
  std::size_t i = 0;
  while (i < record.size()) {
    const std::uint8_t b = record[i];
    if (b >= 0x01 && b <= 0x08) {
      if (i + 1 + b > record.size()) return {text, false};
      text.insert(text.end(), record.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  record.begin() + static_cast<std::ptrdiff_t>(i + 1 + b));
      i += 1 + b;
    } else if (b < 0x80) {
      text.push_back(b);
      i += 1;
    } else if (b >= 0xC0) {
      text.push_back(0x20);
      text.push_back(static_cast<std::uint8_t>(b ^ 0x80));
      i += 1;
    } else {
      if (i + 2 > record.size()) return {text, false};
      const unsigned code = (unsigned{b} << 8) | record[i + 1];
      const std::size_t distance = (code >> 3) & 0x7FF;
      const std::size_t length = (code & 7) + 3;
      if (distance == 0 || distance > text.size()) return {text, false};
      for (std::size_t k = 0; k < length; ++k) text.push_back(text[text.size() - distance]);
      i += 2;
    }
  }
  return {text, true};
}

void expect_same_decoding(const Bytes& record, const std::string& what) {
  const codectest::Decoded fast = codectest::decompressed(record);
  const codectest::Decoded plain = plain_decode(record);
  ASSERT_EQ(fast.complete, plain.complete) << what << ": " << codectest::show(record);
  ASSERT_EQ(fast.text.size(), plain.text.size()) << what << ": " << codectest::show(record);
  ASSERT_TRUE(fast.text == plain.text) << what << ": " << codectest::show(record);
}

// Appends one token of a random kind. The mix leans one way or another per
// record: long stretches of literals (longer than any group the decoder
// takes at once), runs whose bytes look like tokens, space pairs, and
// back-references near and far, overlapping their own text or not.
struct TokenWriter {
  std::mt19937& rng;
  unsigned weights[4];  // literal, run, pair, back-reference
  Bytes record;
  std::size_t text_length = 0;

  void literal() {
    const std::uint8_t b = static_cast<std::uint8_t>(rng() % 0x78);
    record.push_back(b == 0 ? 0x00 : static_cast<std::uint8_t>(b + 0x08));
    text_length += 1;
  }
  void add() {
    const unsigned total = weights[0] + weights[1] + weights[2] + weights[3];
    unsigned pick = static_cast<unsigned>(rng() % total);
    if (pick < weights[0]) {
      const std::size_t stretch = rng() % 4 == 0 ? 1 + rng() % 24 : 1;
      for (std::size_t k = 0; k < stretch; ++k) literal();
      return;
    }
    pick -= weights[0];
    if (pick < weights[1]) {
      const std::size_t n = 1 + rng() % 8;
      record.push_back(static_cast<std::uint8_t>(n));
      for (std::size_t k = 0; k < n; ++k) record.push_back(static_cast<std::uint8_t>(rng()));
      text_length += n;
      return;
    }
    pick -= weights[1];
    if (pick < weights[2] || text_length == 0) {
      record.push_back(static_cast<std::uint8_t>(0xC0 + rng() % 0x40));
      text_length += 2;
      return;
    }
    const std::size_t reach = std::min<std::size_t>(text_length, rng() % 2 ? 20 : 2047);
    const std::size_t distance = 1 + rng() % reach;
    const std::size_t length = 3 + rng() % 8;
    const unsigned code = 0x8000u | unsigned(distance << 3) | unsigned(length - 3);
    record.push_back(static_cast<std::uint8_t>(code >> 8));
    record.push_back(static_cast<std::uint8_t>(code));
    text_length += length;
  }
};

Bytes random_record(std::mt19937& rng, std::size_t target_length) {
  TokenWriter writer{rng, {1 + unsigned(rng() % 8), unsigned(rng() % 3), unsigned(rng() % 3), 1 + unsigned(rng() % 8)}, {}};
  while (writer.record.size() < target_length) writer.add();
  return writer.record;
}

// Lengths around the edges that matter: the shortest records, those about
// as long as the decoder's margin at the end, and those that run past one
// or two of the stretches it reads ahead (a few thousand bytes).
std::size_t random_length(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:
      return rng() % 40;
    case 1:
      return rng() % 600;
    case 2:
      return 2000 + rng() % 200;
    default:
      return rng() % 9000;
  }
}

TEST(DocDecompressDifferential, WellFormedRecordsOfEverySize) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 600; ++round) {
    const Bytes record = random_record(rng, random_length(rng));
    ASSERT_TRUE(plain_decode(record).complete);
    expect_same_decoding(record, "round " + std::to_string(round));
  }
}

// Each record is damaged at a random place: cut short (perhaps through a
// token), given a back-reference of distance 0 or one reaching before the
// text, or given random bytes, which read as any tokens at all.
TEST(DocDecompressDifferential, DamagedRecordsStopWhereThePlainDecoderStops) {
  std::mt19937 rng(515);
  int damaged = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes record = random_record(rng, 1 + random_length(rng));
    const std::size_t at = rng() % (record.size() + 1);
    std::string what;
    switch (rng() % 5) {
      case 0:
        record.resize(at);
        what = "cut at " + std::to_string(at);
        break;
      case 1: {
        const std::uint8_t code[2] = {0x80, static_cast<std::uint8_t>(rng() % 8)};
        record.insert(record.begin() + static_cast<std::ptrdiff_t>(at), code, code + 2);
        what = "distance 0 at " + std::to_string(at);
        break;
      }
      case 2: {
        // Farther back than any text the record can have made by then.
        const std::size_t distance = std::min<std::size_t>(2047, 5 * at + 1 + rng() % 64);
        const unsigned code = 0x8000u | unsigned(distance << 3) | unsigned(rng() % 8);
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
        record.insert(record.begin() + static_cast<std::ptrdiff_t>(at), bytes, bytes + 2);
        what = "distance " + std::to_string(distance) + " at " + std::to_string(at);
        break;
      }
      case 3:
        for (std::size_t k = at; k < record.size() && k < at + 1 + rng() % 12; ++k) {
          record[k] = static_cast<std::uint8_t>(rng());
        }
        what = "random bytes at " + std::to_string(at);
        break;
      default:
        // A lone back-reference byte or a run count at the very end.
        record.resize(at);
        record.push_back(rng() % 2 ? static_cast<std::uint8_t>(0x80 + rng() % 0x40)
                                   : static_cast<std::uint8_t>(1 + rng() % 8));
        what = "token cut off by the end after " + std::to_string(at);
        break;
    }
    if (!plain_decode(record).complete) ++damaged;
    expect_same_decoding(record, what);
  }
  // At least half of the records must really be damaged (a cut between two
  // tokens, or random bytes that happen to read well, leave a whole record).
  EXPECT_GT(damaged, 750);
}

// Two records decoded together give each exactly what it gives alone:
// every ordered pair from a table of records of many lengths (empty, shorter
// than the decoder's margin at the end, around it, and several thousand
// bytes), whole and damaged early, late or not at all.
TEST(DocDecompressDifferential, TwoRecordsTogetherDecodeAsEachAlone) {
  std::mt19937 rng(4242);
  std::vector<Bytes> records = {{}, codectest::hex("61"), codectest::hex("80 03"), codectest::hex("62 80")};
  for (std::size_t length : {5, 16, 17, 18, 19, 40, 300, 2047, 2048, 2049, 2100, 5000}) {
    records.push_back(random_record(rng, length));
    Bytes cut = random_record(rng, length);
    cut.resize(cut.size() - 1 - rng() % std::min<std::size_t>(cut.size(), 3));
    records.push_back(cut);
    Bytes bad = random_record(rng, length);
    const std::size_t at = rng() % bad.size();
    const std::uint8_t zero_distance[2] = {0x80, 0x01};
    bad.insert(bad.begin() + static_cast<std::ptrdiff_t>(at), zero_distance, zero_distance + 2);
    records.push_back(bad);
  }
  int damaged = 0;
  for (const Bytes& r : records) damaged += plain_decode(r).complete ? 0 : 1;
  EXPECT_GE(damaged, 10);  // the table holds damaged records of many kinds
  for (std::size_t x = 0; x < records.size(); ++x) {
    for (std::size_t y = 0; y < records.size(); ++y) {
      const Bytes& first = records[x];
      const Bytes& second = records[y];
      Bytes first_out(doc_decompress_bound(first.size()));
      Bytes second_out(doc_decompress_bound(second.size()));
      DocDecompressResult first_result;
      DocDecompressResult second_result;
      doc_decompress_two({first.data(), first.size(), first_out.data()},
                         {second.data(), second.size(), second_out.data()}, first_result, second_result);
      first_out.resize(first_result.length);
      second_out.resize(second_result.length);
      const codectest::Decoded first_alone = codectest::decompressed(first);
      const codectest::Decoded second_alone = codectest::decompressed(second);
      const std::string what = "records " + std::to_string(x) + " and " + std::to_string(y);
      ASSERT_EQ(first_result.complete, first_alone.complete) << what;
      ASSERT_EQ(second_result.complete, second_alone.complete) << what;
      ASSERT_TRUE(first_out == first_alone.text) << what;
      ASSERT_TRUE(second_out == second_alone.text) << what;
    }
  }
}

// Records the compressor writes, whole and cut at a random point: real
// text has its own mix of tokens and distances.
void check_compressed_text(const Bytes& text, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::size_t at = 0; at < text.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, text.size() - at);
    const Bytes piece(text.begin() + static_cast<std::ptrdiff_t>(at),
                      text.begin() + static_cast<std::ptrdiff_t>(at + n));
    const Bytes record = codectest::compressed(piece);
    const codectest::Decoded whole = codectest::decompressed(record);
    ASSERT_TRUE(whole.complete) << "record at " << at;
    ASSERT_TRUE(whole.text == piece) << "record at " << at;
    const std::size_t cut = rng() % (record.size() + 1);
    expect_same_decoding(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut)),
                         "record at " + std::to_string(at) + " cut at " + std::to_string(cut));
  }
}

TEST(DocDecompressDifferential, CompressedGeneratedTextWholeAndCut) {
  check_compressed_text(testsupport::text_like(400 * 1024, 31), 9);
}

TEST(DocDecompressDifferential, CompressedCorpusWholeAndCut) {
  const auto path = testsupport::corpus_path();
  if (!path) GTEST_SKIP() << "corpus brown.txt not found beside the checkout (set PALMDOC_CORPUS)";
  check_compressed_text(testsupport::read_file(*path), 10);
}

}  // namespace
