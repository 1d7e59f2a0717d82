// Records larger than a batch are decoded in pieces: the text must be what
// decoding each record whole gives, in record order between the smaller
// records around it, with the same damaged records, whatever the type and
// wherever a piece boundary cuts a token.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec/zlib_record.h"
#include "crypt/encryption_state.h"
#include "crypt/key_text.h"
#include "convert/doc_to_text.h"
#include "support/doc_builder.h"
#include "support/test_support.h"

using namespace palmdoc;
using testsupport::fixed_entropy;

namespace {

using testsupport::Bytes;
using testsupport::DocBuilder;
using testsupport::ScratchDir;

struct Recording : ConversionReport {
  std::vector<std::uint32_t> damaged;
  void record_damaged(std::uint32_t index, bool) override { damaged.push_back(index); }
};

// Doc tokens in units of 13 bytes: a literal, a raw run of eight, a
// back-reference (up to the 2047 bytes that a piece keeps) and a space pair. Pieces of 65536 bytes then end inside
// the run, at its last byte and inside the back-reference, among others.
Bytes doc_tokens(std::size_t units, std::uint8_t seed) {
  Bytes record;
  for (std::size_t u = 0; u < units; ++u) {
    const auto v = static_cast<std::uint8_t>(seed + u);
    record.push_back(static_cast<std::uint8_t>('a' + v % 26));
    record.push_back(0x08);
    for (std::uint8_t k = 0; k < 8; ++k) record.push_back(static_cast<std::uint8_t>(0x90 + ((v + k) & 0x3F)));
    // Into this unit's text at first, then anywhere up to 2047 bytes back.
    const unsigned distance = u < 200 ? 1 + (v % 9) : 1 + static_cast<unsigned>((u * 7919) % 2047);
    const unsigned count = v % 8;
    record.push_back(static_cast<std::uint8_t>(0x80 | (distance >> 5)));
    record.push_back(static_cast<std::uint8_t>(((distance << 3) & 0xF8) | count));
    record.push_back(static_cast<std::uint8_t>(0xC0 | (v & 0x3F)));
  }
  return record;
}

// Literals, with a back-reference to the farthest byte a reference may
// reach (2047 back) at every place `shift` bytes from a piece boundary: the
// text a piece keeps from the one before must be all of those bytes.
Bytes farthest_references(std::size_t length, std::size_t shift) {
  Bytes record(length);
  for (std::size_t i = 0; i < length; ++i) record[i] = static_cast<std::uint8_t>('a' + (i * 7) % 26);
  for (std::size_t at = 65536 - shift; at + 2 <= length; at += 65536) {
    record[at] = 0xBF;  // distance 2047, ten bytes
    record[at + 1] = 0xFF;
  }
  return record;
}

Bytes zlib_record(const Bytes& text, std::size_t filler) {
  Bytes record(zlib_compress_bound(text.size()));
  record.resize(zlib_compress_record(text.data(), text.size(), record.data()));
  record.insert(record.end(), filler, 0x5A);  // after the stream: never read
  return record;
}

// The text of one record decoded whole, and whether it was damaged.
std::string whole(std::uint16_t type, const Bytes& record, bool& damaged) {
  damaged = false;
  if (type == 1) return std::string(record.begin(), record.end());
  if (type == 2) {
    Bytes out(doc_decompress_bound(record.size()) + 16);
    const DocDecompressResult r = doc_decompress(record.data(), record.size(), out.data());
    damaged = !r.complete;
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.length));
  }
  Bytes out(zlib_record_max_text);
  const ZlibDecompressResult r = zlib_decompress_record(record.data(), record.size(), out.data());
  damaged = !r.ok;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.length));
}

TEST(LargeRecords, DecodeInPiecesToWhatTheWholeRecordGives) {
  const std::size_t big_units = 8 * 65536 / 13 + 100;  // past the eighth piece boundary
  Bytes cut = doc_tokens(big_units, 3);
  cut.resize(cut.size() - 8);  // ends inside the last raw run
  Bytes bad_distance = doc_tokens(big_units, 4);
  bad_distance[13 * 30000 + 10] = 0x80;  // distance 0, far into the record
  bad_distance[13 * 30000 + 11] = 0x02;
  Bytes too_far = doc_tokens(big_units, 5);
  too_far[10] = 0x80 | 0x3F;  // in the first unit, 2047 bytes back: before the text
  too_far[11] = 0xF8;
  Bytes run_at_end = doc_tokens(big_units, 6);
  run_at_end.push_back(0x03);  // a run whose bytes are missing
  const Bytes small_text = testsupport::text_like(3000, 8);
  const Bytes big_text = testsupport::text_like(65535, 9);

  const struct {
    const char* what;
    std::uint16_t type;
    std::vector<Bytes> records;
  } cases[] = {
      {"stored", 1, {small_text, testsupport::text_like(300000, 1), small_text, testsupport::text_like(70000, 2)}},
      {"Doc", 2, {doc_tokens(50, 1), doc_tokens(big_units, 2), doc_tokens(20, 7), doc_tokens(big_units, 8)}},
      {"Doc reaching 2047 back", 2,
       {farthest_references(300000, 0), farthest_references(300000, 1), farthest_references(300000, 2)}},
      {"damaged Doc", 2, {doc_tokens(50, 1), cut, bad_distance, doc_tokens(9, 2), too_far, run_at_end}},
      {"zlib", 0x0100, {zlib_record(small_text, 0), zlib_record(big_text, 200000), zlib_record(small_text, 100)}},
      {"damaged zlib", 0x0100, {zlib_record(small_text, 0), Bytes(300000, 0x33), zlib_record(big_text, 0)}},
  };
  for (const auto& c : cases) {
    DocBuilder b;
    b.type = c.type == 0x0100 ? "zDoc" : "TEXt";
    b.compression = c.type;
    b.record_size = c.type == 0x0100 ? 8192 : 4096;
    b.text_records = c.records;
    std::string expected;
    std::vector<std::uint32_t> expected_damaged;
    for (std::size_t k = 0; k < c.records.size(); ++k) {
      bool damaged = false;
      expected += whole(c.type, c.records[k], damaged);
      if (damaged) expected_damaged.push_back(static_cast<std::uint32_t>(k + 1));
    }
    ScratchDir dir;
    testsupport::write_file(dir.file("in.pdb"), b.build());
    RunSettings s;
    Recording report;
    const ConversionResult r = doc_to_text(s, dir.file("in.pdb"), dir.file("out.txt"), report);
    EXPECT_EQ(r.failure, expected_damaged.empty() ? Failure::none : Failure::damaged_records) << c.what;
    const Bytes text = testsupport::read_file(dir.file("out.txt"));
    EXPECT_TRUE(std::string(text.begin(), text.end()) == expected)
        << c.what << ": the text differs (" << text.size() << " bytes, " << expected.size() << " expected)";
    EXPECT_EQ(report.damaged, expected_damaged) << c.what;
  }
}

// Encrypted records larger than a batch are checked in pieces, every byte
// of them, and only then decoded; a damaged byte anywhere, even far past the
// end of the zlib stream, leaves no output.
TEST(LargeRecords, EncryptedRecordsAreCheckedWholeAndDecodedInPieces) {
  KeyText key{};
  ASSERT_TRUE(key_text_assign(key, "large records", 13));
  EncryptionState state{};
  ASSERT_TRUE(crypt_begin(state, key, 10, 0, false, fixed_entropy));
  const Bytes small_text = testsupport::text_like(5000, 11);
  const Bytes big_text = testsupport::text_like(65535, 12);
  auto seal = [&](const Bytes& clear) {
    Bytes out(crypt_record_size(state, clear.size()));
    out.resize(crypt_record(state, clear.data(), clear.size(), out.data()));
    return out;
  };
  const std::vector<Bytes> clear_records = {zlib_record(small_text, 0), zlib_record(big_text, 300000),
                                            zlib_record(small_text, 3 << 20), Bytes(200000, 0x33)};
  std::vector<Bytes> sealed;
  std::string expected;
  for (const Bytes& clear : clear_records) {
    sealed.push_back(seal(clear));
    bool damaged = false;
    expected += whole(0x0100, clear, damaged);
  }
  crypt_end(state);

  DocBuilder b;
  b.type = "zDoc";
  b.compression = 0x0300;
  b.record_size = 8192;
  b.text_records = sealed;
  RunSettings s;
  s.compression = CompressionType::zlib_password;
  s.key_text = key;
  const struct {
    const char* what;
    std::size_t record;  // 1-based; 0: none damaged
    std::size_t at;      // from the record's end
  } cases[] = {
      {"intact", 0, 0},
      {"a byte of a large record after its stream", 2, 5000},
      {"a byte of a record larger than what is inflated", 3, 20},
      {"the tag of a large record", 2, 1},
  };
  for (const auto& c : cases) {
    DocBuilder damaged = b;
    if (c.record > 0) damaged.text_records[c.record - 1][damaged.text_records[c.record - 1].size() - c.at] ^= 0x10;
    ScratchDir dir;
    testsupport::write_file(dir.file("in.pdb"), damaged.build());
    Recording report;
    const ConversionResult r = doc_to_text(s, dir.file("in.pdb"), dir.file("out.txt"), report);
    if (c.record == 0) {
      // The last record is no zlib stream: damaged, after the text of the others.
      EXPECT_EQ(r.failure, Failure::damaged_records) << c.what;
      const Bytes text = testsupport::read_file(dir.file("out.txt"));
      EXPECT_TRUE(std::string(text.begin(), text.end()) == expected) << c.what;
      EXPECT_EQ(report.damaged, std::vector<std::uint32_t>{4}) << c.what;
    } else {
      EXPECT_EQ(r.failure, Failure::wrong_key) << c.what;
      EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt"))) << c.what;
    }
  }
}

}  // namespace
