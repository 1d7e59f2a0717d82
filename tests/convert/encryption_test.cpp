// Encrypted Doc files through the converters: the exact bytes written with a
// fixed entropy source, how the options show in every record, round trips
// for every key-text length, and what the decoder does with a wrong key, a
// key of the wrong kind and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "format/doc_layout.h"
#include "convert/doc_to_text.h"
#include "convert/text_to_doc.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::fixed_entropy;
using testsupport::other_entropy;
using testsupport::write_file;

struct Key {
  std::string text;
  bool hotsync = false;
};

// Settings as the command line leaves them for -p or -h (the '+' already a
// blank) with the given iteration count and extra flags (-s 1, -w 2, -a 8).
RunSettings encrypting(const Key& key, std::uint16_t iterations, std::uint8_t flags = 0) {
  RunSettings s;
  s.compression = key.hotsync ? CompressionType::zlib_hotsync : CompressionType::zlib_password;
  s.crypt_flags = static_cast<std::uint8_t>(flags | (key.hotsync ? 4 : 0));
  s.iterations = iterations;
  s.record_size = 8192;
  key_text_assign(s.key_text, key.text.data(), key.text.size());
  return s;
}

RunSettings zlib_only() {
  RunSettings s;
  s.compression = CompressionType::zlib;
  s.record_size = 8192;
  return s;
}

Bytes encode(const Bytes& text, const RunSettings& s, EntropyFunction entropy = fixed_entropy) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  ConversionReport report;
  const ConversionResult r = text_to_doc(s, "T", dir.file("in.txt"), dir.file("out.pdb"), report, entropy);
  EXPECT_TRUE(r.ok()) << static_cast<int>(r.failure);
  return read_file(dir.file("out.pdb"));
}

struct Decoded {
  Failure failure = Failure::none;
  bool written = false;  // the output file exists
  Bytes text;
};

Decoded decode(const Bytes& doc, const std::optional<Key>& key) {
  ScratchDir dir;
  write_file(dir.file("in.pdb"), doc);
  RunSettings s;
  if (key) {
    s.compression = key->hotsync ? CompressionType::zlib_hotsync : CompressionType::zlib_password;
    key_text_assign(s.key_text, key->text.data(), key->text.size());
  }
  ConversionReport report;
  Decoded d;
  d.failure = doc_to_text(s, dir.file("in.pdb"), dir.file("out.txt"), report).failure;
  d.written = testsupport::file_exists(dir.file("out.txt"));
  if (d.written) d.text = read_file(dir.file("out.txt"));
  return d;
}

struct Record {
  std::size_t offset;
  std::size_t length;
};

std::vector<Record> records_of(const Bytes& doc) {
  const std::uint32_t n = load_be16(doc.data() + 76) - 1u;
  std::vector<Record> records;
  for (std::uint32_t i = 1; i <= n; ++i) {
    const std::size_t start = load_be32(doc.data() + 78 + 8 * i);
    const std::size_t end = i < n ? load_be32(doc.data() + 78 + 8 * (i + 1)) : doc.size();
    records.push_back({start, end - start});
  }
  return records;
}

Bytes record_bytes(const Bytes& doc, const Record& r) {
  return Bytes(doc.begin() + static_cast<std::ptrdiff_t>(r.offset),
               doc.begin() + static_cast<std::ptrdiff_t>(r.offset + r.length));
}

std::string hex_of(Bytes doc) {
  std::fill(doc.begin() + 36, doc.begin() + 44, 0);  // the two dates
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : doc) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Cleaned text as the unencrypted zlib path gives it back.
Bytes cleaned(const Bytes& text) { return decode(encode(text, zlib_only()), std::nullopt).text; }

// With a fixed entropy source every byte but the dates is fixed. These files
// pin the whole chain that a reader must reproduce: the key-text preparation
// constants, the key derivation, the record layout and the cipher. Each is
// one header, the record list, record 0 and the encrypted records; the salt
// 9daa536328a43092 is what the pool draws from the fixed source.
TEST(EncryptedDoc, WritesTheExactBytesOfSmallFiles) {
  const struct {
    const char* name;
    const char* text;
    RunSettings settings;
    const char* expected;
  } cases[] = {
      {"password", "abc", encrypting({"password"}, 10),
       "5400000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000007a446f63"
       "5245416400000000000000000002"
       "0000005e406f80000000006e406f800103000000000000030001200000000000"
       "00030100000a9daa536328a430920000a86bfd04acb8e2b95c7c5cf30191ee10"
       "bccab6590a"},
      {"Hotsync -w -a -k1000", "Hello, Palm!\n", encrypting({"J", true}, 1000, 2 | 8),
       "5400000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000007a446f63"
       "5245416400000000000000000002"
       "0000005e406f80000000006e406f8001050000000000000d0001200000000000"
       "000d010e03e89daa536328a43092c72fc6b2ecc48fbadd87715181b67152823a"
       "4fc1eee08b77af6c6e2c1f4f5e9b1e"},
      {"32 characters, empty text", "", encrypting({std::string(32, 'x')}, 10),
       "5400000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000007a446f63"
       "5245416400000000000000000001"
       "00000056406f800003000000000000000000200000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_of(encode(testsupport::to_bytes(c.text), c.settings)), c.expected) << c.name;
  }
}

TEST(EncryptedDoc, EveryRecordCarriesTheOptionsAndGrowsBySaltAndOverhead) {
  const Bytes text = testsupport::text_like(3 * 8192 + 100, 5);
  const Bytes plain = encode(text, zlib_only());
  const std::vector<Record> zlib_records = records_of(plain);
  ASSERT_EQ(zlib_records.size(), 4u);
  const struct {
    Key key;
    std::uint16_t iterations;
    std::uint8_t extra_flags;
    std::uint8_t flags;
    std::size_t salt;
    bool verifier;
  } cases[] = {
      {{"8 chars!"}, 10, 0, 0, 8, false},
      {{std::string(31, 'p')}, 999, 0, 0, 8, false},
      {{std::string(32, 'p')}, 1000, 0, 0, 12, true},
      {{"N", true}, 3, 2 | 8, 14, 8, false},
      {{std::string(31, 'h'), true}, 1000, 1, 5, 8, true},
      {{std::string(32, 'h'), true}, 3, 0, 4, 12, false},
  };
  for (const auto& c : cases) {
    const Bytes doc = encode(text, encrypting(c.key, c.iterations, c.extra_flags));
    EXPECT_EQ(load_be16(doc.data() + load_be32(doc.data() + 78)), c.key.hotsync ? 0x0500 : 0x0300);
    EXPECT_EQ(std::string(doc.begin() + 60, doc.begin() + 64), "zDoc");
    const std::vector<Record> records = records_of(doc);
    ASSERT_EQ(records.size(), zlib_records.size());
    const Bytes first = record_bytes(doc, records[0]);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Bytes r = record_bytes(doc, records[i]);
      const std::string where = c.key.text.substr(0, 3) + " record " + std::to_string(i + 1);
      EXPECT_EQ(r.size(), zlib_records[i].length + c.salt + 16) << where;
      // The zlib record's length prefix stays readable without the key.
      EXPECT_EQ(load_be16(r.data()), load_be16(plain.data() + zlib_records[i].offset)) << where;
      EXPECT_EQ(r[2], 1) << where;
      EXPECT_EQ(r[3], c.flags) << where;
      EXPECT_EQ(load_be16(r.data() + 4), c.iterations) << where;
      // Salt and verifier field are the same in every record of a document.
      EXPECT_TRUE(std::equal(r.begin() + 6, r.begin() + 8 + static_cast<std::ptrdiff_t>(c.salt), first.begin() + 6))
          << where;
      const bool has_verifier = (r[6 + c.salt] | r[7 + c.salt]) != 0;
      EXPECT_EQ(has_verifier, c.verifier) << where;
    }
  }
}

TEST(EncryptedDoc, EqualRecordsAreEqualWithinAFileAndDifferAcrossRuns) {
  Bytes piece = testsupport::text_like(8192, 6);
  Bytes text;
  for (int i = 0; i < 3; ++i) text.insert(text.end(), piece.begin(), piece.end());
  const Bytes a = encode(text, encrypting({"same text"}, 10), read_entropy);
  const std::vector<Record> ra = records_of(a);
  ASSERT_EQ(ra.size(), 3u);
  EXPECT_EQ(record_bytes(a, ra[0]), record_bytes(a, ra[1]));
  EXPECT_EQ(record_bytes(a, ra[0]), record_bytes(a, ra[2]));

  const Bytes b = encode(text, encrypting({"same text"}, 10), read_entropy);
  EXPECT_NE(record_bytes(a, ra[0]), record_bytes(b, records_of(b)[0]));
  EXPECT_EQ(decode(a, Key{"same text"}).text, decode(b, Key{"same text"}).text);
}

TEST(EncryptedDoc, RoundTripsForEveryKeyLengthIterationCountAndShape) {
  std::vector<Key> keys;
  for (std::size_t length = 1; length <= 32; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + i % 26);
    keys.push_back({name, true});
  }
  for (std::size_t length = 8; length <= 32; ++length) {
    std::string password;
    for (std::size_t i = 0; i < length; ++i) password += static_cast<char>(i == 3 ? ' ' : 'a' + i % 26);
    keys.push_back({password, false});
  }
  const Bytes small = testsupport::to_bytes("A small text.\r\nWith two lines.\x01\n");
  for (const Key& key : keys) {
    const Decoded d = decode(encode(small, encrypting(key, key.hotsync ? 3 : 10)), key);
    EXPECT_EQ(d.failure, Failure::none) << key.text;
    EXPECT_EQ(d.text, cleaned(small)) << key.text;
  }
  // Record 0 states the length of the cleaned text, not of the source.
  const Bytes doc = encode(small, encrypting(keys.back(), 10));
  EXPECT_EQ(load_doc_info_record(doc.data() + load_be32(doc.data() + 78)).text_length, cleaned(small).size());

  const std::pair<const char*, Bytes> texts[] = {
      {"empty", Bytes{}},
      {"one byte", Bytes{'x'}},
      {"8192", testsupport::text_like(8192, 1)},
      {"several records", testsupport::text_like(3 * 8192 + 1, 2)},
      {"binary", testsupport::random_bytes(9000, 3)},
  };
  const Key key{"iterations", false};
  for (std::uint16_t iterations : {1, 3, 10, 999, 1000}) {
    for (const auto& [name, text] : texts) {
      for (std::uint8_t flags : {0, 1 | 2 | 8}) {
        RunSettings s = encrypting(key, iterations, flags);
        s.clean = name != std::string("binary");
        const Decoded d = decode(encode(text, s), key);
        EXPECT_EQ(d.failure, Failure::none) << name << " " << iterations;
        EXPECT_EQ(d.text, s.clean ? cleaned(text) : text) << name << " " << iterations;
      }
    }
  }
}

TEST(EncryptedDoc, EveryCoveredByteIsCheckedBeforeAnythingIsWritten) {
  // Two small records: a long repetitive first piece and a short second one.
  Bytes text(8192, 'a');
  const Bytes tail = testsupport::to_bytes("the end\n");
  text.insert(text.end(), tail.begin(), tail.end());
  for (const std::uint16_t iterations : {std::uint16_t{10}, std::uint16_t{1000}}) {
    const Key key{"checked!"};
    const Bytes doc = encode(text, encrypting(key, iterations));
    const std::vector<Record> records = records_of(doc);
    for (const Record& r : records) {
      for (std::size_t at = 0; at < r.length; ++at) {
        Bytes damaged = doc;
        damaged[r.offset + at] ^= 0x01;
        const Decoded d = decode(damaged, key);
        // Not covered by anything: the clear length prefix (the zlib stream
        // knows its own length), the flags byte, and the verifier field of
        // records written with fewer than 1000 iterations.
        const bool uncovered = at < 2 || at == 3 || (iterations < 1000 && (at == 14 || at == 15));
        if (uncovered) {
          EXPECT_EQ(d.failure, Failure::none) << "byte " << at;
          EXPECT_EQ(d.text, text) << "byte " << at;
        } else {
          // The iteration count and the salt (bytes 4 to 13) of a record
          // after the first must be the first record's.
          const bool names_other_salt = r.offset != records.front().offset && at >= 4 && at < 14;
          EXPECT_EQ(d.failure, names_other_salt ? Failure::salts_differ : Failure::wrong_key)
              << "record at " << r.offset << " byte " << at;
          EXPECT_FALSE(d.written) << "byte " << at;
        }
      }
    }
    // A file cut short loses the end of its last tag.
    const Decoded cut = decode(Bytes(doc.begin(), doc.end() - 1), key);
    EXPECT_EQ(cut.failure, Failure::wrong_key);
    EXPECT_FALSE(cut.written);
  }
}

TEST(EncryptedDoc, TheDecoderNeedsTheRightKeyOfTheRightKind) {
  const Bytes text = testsupport::to_bytes("secret text\n");
  const Bytes by_password = encode(text, encrypting({"password"}, 10));
  const Bytes by_name = encode(text, encrypting({"password", true}, 3));
  const Bytes unencrypted = encode(text, zlib_only());
  const struct {
    const char* name;
    const Bytes& doc;
    std::optional<Key> key;
    Failure failure;
  } cases[] = {
      {"no key", by_password, std::nullopt, Failure::encrypted_document},
      {"no key, Hotsync", by_name, std::nullopt, Failure::encrypted_document},
      {"wrong password", by_password, Key{"Password"}, Failure::wrong_key},
      {"password one byte longer", by_password, Key{"password!"}, Failure::wrong_key},
      {"wrong name", by_name, Key{"passwore", true}, Failure::wrong_key},
      {"name for a password file", by_password, Key{"password", true}, Failure::needs_password},
      {"password for a Hotsync file", by_name, Key{"password"}, Failure::needs_hotsync_name},
      {"right password", by_password, Key{"password"}, Failure::none},
      {"right name", by_name, Key{"password", true}, Failure::none},
      {"key for an unencrypted file", unencrypted, Key{"anything at all"}, Failure::none},
      {"name for an unencrypted file", unencrypted, Key{"x", true}, Failure::none},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.doc, c.key);
    EXPECT_EQ(d.failure, c.failure) << c.name;
    EXPECT_EQ(d.written, c.failure == Failure::none) << c.name;
    if (c.failure == Failure::none) {
      EXPECT_EQ(d.text, text) << c.name;
    }
  }
}

// Every text record must carry the first one's salt and iteration count. A
// record from another document under the same key text (another salt), or
// with another count, checks out under its own keys, but is refused, and
// the decode leaves no output.
TEST(EncryptedDoc, RecordsWithAnotherSaltOrIterationCountAreRefused) {
  const Bytes text = testsupport::text_like(20000, 21);
  const Key key{"splice key"};
  const Bytes doc = encode(text, encrypting(key, 10), fixed_entropy);
  ASSERT_EQ(decode(doc, key).text, cleaned(text));
  const struct {
    const char* what;
    Bytes donor;
  } cases[] = {
      {"a record of a document with another salt", encode(text, encrypting(key, 10), other_entropy)},
      {"a record with another iteration count", encode(text, encrypting(key, 11), fixed_entropy)},
  };
  for (const auto& c : cases) {
    for (std::size_t k : {std::size_t{1}, std::size_t{2}}) {
      const Record mine = records_of(doc)[k];
      const Record theirs = records_of(c.donor)[k];
      ASSERT_EQ(mine.length, theirs.length) << c.what;
      Bytes spliced = doc;
      std::copy_n(c.donor.begin() + static_cast<std::ptrdiff_t>(theirs.offset), theirs.length,
                  spliced.begin() + static_cast<std::ptrdiff_t>(mine.offset));
      const Decoded d = decode(spliced, key);
      EXPECT_EQ(d.failure, Failure::salts_differ) << c.what << ", record " << k + 1;
      EXPECT_FALSE(d.written) << c.what << ", record " << k + 1;
    }
  }
}

}  // namespace
