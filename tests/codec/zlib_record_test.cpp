// Zlib records: the two-byte length prefix and a compress2 level-9 stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <random>

#include "codec/zlib_record.h"
#include "codec_test_helpers.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using codectest::by_compress2;
using codectest::by_uncompress;
using codectest::Bytes;
using codectest::hex;
using codectest::show;

Bytes with_prefix(std::uint16_t length, const Bytes& stream) {
  Bytes out(2 + stream.size());
  out[0] = std::uint8_t(length >> 8);
  out[1] = std::uint8_t(length);
  std::copy(stream.begin(), stream.end(), out.begin() + 2);
  return out;
}

// Prose-like, random and one-byte texts of each size, then the first 64
// records of 8192 bytes of the corpus when it is there.
std::vector<Bytes> texts_of_sizes(std::initializer_list<std::size_t> sizes) {
  std::vector<Bytes> texts;
  for (std::size_t n : sizes) {
    texts.push_back(testsupport::text_like(n, std::uint32_t(n)));
    texts.push_back(testsupport::random_bytes(n, std::uint32_t(n)));
    texts.push_back(Bytes(n, 'a'));
  }
  if (const auto path = testsupport::corpus_path()) {
    const Bytes corpus = testsupport::read_file(*path);
    for (std::size_t at = 0; at + 8192 <= corpus.size() && at < 64 * 8192; at += 8192)
      texts.emplace_back(corpus.begin() + at, corpus.begin() + at + 8192);
  }
  return texts;
}

TEST(ZlibRecord, KnownAnswers) {
  EXPECT_EQ(show(codectest::zlib_packed({})), "00 00 78 DA 03 00 00 00 00 01");
  EXPECT_EQ(show(codectest::zlib_packed(codectest::bytes("abc"))), "00 03 78 DA 4B 4C 4A 06 00 02 4D 01 27");
  const Bytes record4096 = codectest::zlib_packed(testsupport::text_like(4096, 3));
  EXPECT_EQ(show(Bytes(record4096.begin(), record4096.begin() + 2)), "10 00");
  const Bytes record8192 = codectest::zlib_packed(testsupport::text_like(8192, 3));
  EXPECT_EQ(show(Bytes(record8192.begin(), record8192.begin() + 2)), "20 00");
  const codectest::Unpacked abc = codectest::zlib_unpacked(hex("00 03 78 DA 4B 4C 4A 06 00 02 4D 01 27"));
  EXPECT_TRUE(abc.ok);
  EXPECT_EQ(abc.text, codectest::bytes("abc"));
}

// The packer keeps its zlib stream from record to record; every record must
// still be byte for byte what a fresh compress2 call makes, and unpack to
// the text.
TEST(ZlibRecord, PacksExactlyAsCompress2AndRoundTrips) {
  const std::vector<Bytes> texts = texts_of_sizes({0, 1, 2, 3, 100, 4095, 4096, 4097, 8191, 8192, 65535});
  for (const Bytes& text : texts) {
    SCOPED_TRACE(text.size());
    const Bytes record = codectest::zlib_packed(text);
    ASSERT_EQ(record, by_compress2(text));
    const codectest::Unpacked back = codectest::zlib_unpacked(record);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.text, text);
  }
}

// The smallest records (libdeflate's highest level) are other bytes, but
// the same text for zlib and for the unpacker.
TEST(ZlibRecord, BestPackingRoundTrips) {
  const std::vector<Bytes> texts = texts_of_sizes({0, 1, 2, 3, 100, 4096, 8191, 8192, 65535});
  std::size_t default_size = 0, best_size = 0;
  for (const Bytes& text : texts) {
    SCOPED_TRACE(text.size());
    Bytes record(zlib_compress_bound(text.size()));
    record.resize(zlib_compress_record_best(text.data(), text.size(), record.data()));
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(record[0], std::uint8_t(text.size() >> 8));
    EXPECT_EQ(record[1], std::uint8_t(text.size()));
    const codectest::Unpacked back = codectest::zlib_unpacked(record);  // checked against uncompress too
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.text, text);
    best_size += record.size();
    default_size += codectest::zlib_packed(text).size();
  }
  EXPECT_LT(best_size, default_size);
  Bytes out(zlib_compress_bound(65536));
  const Bytes too_long(65536, 'a');
  EXPECT_EQ(zlib_compress_record_best(too_long.data(), too_long.size(), out.data()), 0u);
}

TEST(ZlibRecord, TextLengthComesFromTheStreamNotThePrefix) {
  const Bytes text = codectest::bytes("the prefix is only informative");
  const Bytes packed = by_compress2(text);
  const Bytes stream(packed.begin() + 2, packed.end());
  for (std::uint16_t prefix : {0, 1, 5000, 65535}) {
    const codectest::Unpacked back = codectest::zlib_unpacked(with_prefix(prefix, stream));
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.text, text);
  }
}

// Damaged records yield no text. The unpacker must agree with uncompress on
// every variation of a sound record: cut short, bytes changed, bytes added.
TEST(ZlibRecord, AcceptsExactlyWhatUncompressAccepts) {
  const Bytes text = testsupport::text_like(3000, 11);
  const Bytes sound = codectest::zlib_packed(text);
  std::vector<Bytes> variants;
  for (std::size_t n = 0; n < sound.size(); n += (n < 16 || n + 16 > sound.size()) ? 1 : 37)
    variants.emplace_back(sound.begin(), sound.begin() + n);  // cut short, 0 and 1 bytes included
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    Bytes v = sound;
    v[2 + rng() % (v.size() - 2)] ^= std::uint8_t(1 + rng() % 255);
    variants.push_back(v);
  }
  for (const Bytes& tail : {hex("00"), hex("78 DA 03 00 00 00 00 01"), testsupport::random_bytes(100, 1)}) {
    Bytes v = sound;
    v.insert(v.end(), tail.begin(), tail.end());
    variants.push_back(v);  // bytes after the end of the stream
  }
  variants.push_back(Bytes{0x00, 0x00, 0x78});
  variants.push_back(Bytes{0x00, 0x00, 0x78, 0xDA});

  std::size_t damaged = 0;
  for (const Bytes& v : variants) {
    SCOPED_TRACE(show(v));
    const codectest::Unpacked mine = codectest::zlib_unpacked(v);
    const codectest::Unpacked theirs = by_uncompress(v);
    ASSERT_EQ(mine.ok, theirs.ok);
    ASSERT_EQ(mine.text, theirs.text);
    if (!mine.ok) ++damaged;
  }
  EXPECT_GT(damaged, variants.size() / 2);  // the variants do exercise the failures
}

TEST(ZlibRecord, DamagedRecords) {
  // A stream that needs a preset dictionary.
  Bytes with_dictionary(100);
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes dictionary = codectest::bytes("dictionary");
    deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size()));
    Bytes text = codectest::bytes("dictionary text");
    z.next_in = text.data();
    z.avail_in = uInt(text.size());
    z.next_out = with_dictionary.data() + 2;
    z.avail_out = uInt(with_dictionary.size() - 2);
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    with_dictionary.resize(2 + z.total_out);
    deflateEnd(&z);
  }
  // Text of 65535 bytes is the most a record may hold; 65536 is damaged.
  const Bytes longest = by_compress2(Bytes(65535, 'q'));
  const Bytes too_long = by_compress2(Bytes(65536, 'q'));  // its prefix wraps to 00 00

  const struct {
    const char* what;
    Bytes record;
    bool ok;
    std::size_t text_length;
  } cases[] = {
      {"empty record", {}, false, 0},
      {"one byte", hex("00"), false, 0},
      {"prefix only", hex("00 00"), false, 0},
      {"damaged stream", hex("00 03 78 DA 4B 4C 4A 06 00 02 4D 01 28"), false, 0},
      {"needs a dictionary", with_dictionary, false, 0},
      {"65535 bytes of text", longest, true, 65535},
      {"65536 bytes of text", too_long, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const codectest::Unpacked back = codectest::zlib_unpacked(c.record);
    EXPECT_EQ(back.ok, c.ok);
    EXPECT_EQ(back.text.size(), c.text_length);
  }
}

TEST(ZlibRecord, TextThePrefixCannotAnnounceIsRefused) {
  const Bytes too_long(65536, 'a');
  Bytes out(zlib_compress_bound(too_long.size()));
  EXPECT_EQ(zlib_compress_record(too_long.data(), too_long.size(), out.data()), 0u);
}

}  // namespace
