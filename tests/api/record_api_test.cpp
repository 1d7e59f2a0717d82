// One record through the C interface: round trips per codec, the same bytes
// as the library's C++ codecs, and damaged records that never overrun a
// buffer of exactly the bound and always say they are damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec/zlib_record.h"
#include "palmdoc.h"
#include "support/test_support.h"

extern "C" int c_record_round_trip(const char* text);

namespace {

using testsupport::Bytes;

constexpr std::size_t guard = 32;
constexpr std::uint8_t guard_byte = 0xA5;

// A buffer of `capacity` bytes followed by guard bytes that must stay as they are.
struct GuardedBuffer {
  explicit GuardedBuffer(std::size_t room) : capacity(room), bytes(room + guard, guard_byte) {}
  std::uint8_t* data() { return bytes.data(); }
  bool guard_intact() const {
    for (std::size_t k = capacity; k < bytes.size(); ++k) {
      if (bytes[k] != guard_byte) return false;
    }
    return true;
  }
  std::size_t capacity;
  Bytes bytes;
};

struct CodecCase {
  palmdoc_codec codec;
  const char* name;
};
const CodecCase codecs[] = {{PALMDOC_CODEC_DOC, "doc"},
                            {PALMDOC_CODEC_DOC_BEST, "doc best"},
                            {PALMDOC_CODEC_ZLIB, "zlib"},
                            {PALMDOC_CODEC_ZLIB_BEST, "zlib best"}};

// What the C++ codec makes of the text, for comparison.
Bytes reference_compress(palmdoc_codec codec, const Bytes& text) {
  Bytes out(codec == PALMDOC_CODEC_DOC || codec == PALMDOC_CODEC_DOC_BEST ? palmdoc::doc_compress_bound(text.size())
                                                                          : palmdoc::zlib_compress_bound(text.size()));
  std::size_t n = 0;
  switch (codec) {
    case PALMDOC_CODEC_DOC: n = palmdoc::doc_compress(text.data(), text.size(), out.data()); break;
    case PALMDOC_CODEC_DOC_BEST: n = palmdoc::doc_compress_best(text.data(), text.size(), out.data()); break;
    case PALMDOC_CODEC_ZLIB: n = palmdoc::zlib_compress_record(text.data(), text.size(), out.data()); break;
    case PALMDOC_CODEC_ZLIB_BEST: n = palmdoc::zlib_compress_record_best(text.data(), text.size(), out.data()); break;
  }
  out.resize(n);
  return out;
}

TEST(RecordApi, EveryCodecRoundTripsAndMatchesTheLibrarysCodec) {
  const Bytes texts[] = {Bytes{}, testsupport::to_bytes("a"), testsupport::text_like(4096, 1),
                         testsupport::random_bytes(4096, 2), testsupport::text_like(8192, 3),
                         testsupport::text_like(65535, 4)};
  for (const CodecCase& c : codecs) {
    for (const Bytes& text : texts) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(text.size()) + " bytes");
      GuardedBuffer packed(palmdoc_compress_bound(c.codec, text.size()));
      std::size_t packed_length = 0;
      ASSERT_EQ(palmdoc_compress_record(c.codec, text.data(), text.size(), packed.data(), packed.capacity,
                                        &packed_length),
                PALMDOC_OK);
      EXPECT_TRUE(packed.guard_intact());
      const Bytes reference = reference_compress(c.codec, text);
      ASSERT_EQ(Bytes(packed.bytes.begin(), packed.bytes.begin() + static_cast<long>(packed_length)), reference);

      GuardedBuffer unpacked(palmdoc_decompress_bound(c.codec, packed_length));
      std::size_t unpacked_length = 0;
      ASSERT_EQ(palmdoc_decompress_record(c.codec, packed.data(), packed_length, unpacked.data(), unpacked.capacity,
                                          &unpacked_length),
                PALMDOC_OK);
      EXPECT_TRUE(unpacked.guard_intact());
      EXPECT_EQ(Bytes(unpacked.bytes.begin(), unpacked.bytes.begin() + static_cast<long>(unpacked_length)), text);
    }
  }
}

TEST(RecordApi, BuffersBelowTheBoundAndBadArgumentsAreRefused) {
  const Bytes text = testsupport::text_like(1000, 5);
  for (const CodecCase& c : codecs) {
    SCOPED_TRACE(c.name);
    const std::size_t bound = palmdoc_compress_bound(c.codec, text.size());
    Bytes out(bound);
    std::size_t n = 99;
    EXPECT_EQ(palmdoc_compress_record(c.codec, text.data(), text.size(), out.data(), bound - 1, &n),
              PALMDOC_ERR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(palmdoc_compress_record(c.codec, nullptr, text.size(), out.data(), bound, &n), PALMDOC_ERR_ARGUMENT);
    EXPECT_EQ(palmdoc_compress_record(c.codec, text.data(), text.size(), out.data(), bound, nullptr),
              PALMDOC_ERR_ARGUMENT);
    ASSERT_EQ(palmdoc_compress_record(c.codec, text.data(), text.size(), out.data(), bound, &n), PALMDOC_OK);
    const std::size_t room = palmdoc_decompress_bound(c.codec, n);
    Bytes back(room);
    std::size_t m = 0;
    EXPECT_EQ(palmdoc_decompress_record(c.codec, out.data(), n, back.data(), room - 1, &m),
              PALMDOC_ERR_OUTPUT_TOO_SMALL);
  }
  const auto unknown = static_cast<palmdoc_codec>(7);
  Bytes out(100);
  std::size_t n = 0;
  EXPECT_EQ(palmdoc_compress_bound(unknown, 10), 0u);
  EXPECT_EQ(palmdoc_compress_record(unknown, text.data(), 10, out.data(), out.size(), &n), PALMDOC_ERR_ARGUMENT);
  // A zlib record announces its text in two bytes.
  const Bytes long_text(65536, 'x');
  Bytes room(palmdoc_compress_bound(PALMDOC_CODEC_DOC, long_text.size()));
  EXPECT_EQ(palmdoc_compress_record(PALMDOC_CODEC_ZLIB, long_text.data(), long_text.size(), room.data(), room.size(),
                                    &n),
            PALMDOC_ERR_ARGUMENT);
}

// Random bytes as records, decoded into buffers of exactly the bound: no
// byte past the bound is touched, and the status is the one the C++ decoder
// implies (zlib: random bytes never inflate; Doc: damaged exactly when the
// decoder stops early, with the same text before the damage).
TEST(RecordApi, RandomRecordsNeverOverrunAndReportDamage) {
  int doc_damaged = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const Bytes record = testsupport::random_bytes(1 + seed * 7 % 3000, seed);
    for (const CodecCase& c : codecs) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      GuardedBuffer out(palmdoc_decompress_bound(c.codec, record.size()));
      std::size_t n = 0;
      const palmdoc_status s =
          palmdoc_decompress_record(c.codec, record.data(), record.size(), out.data(), out.capacity, &n);
      ASSERT_TRUE(out.guard_intact());
      ASSERT_LE(n, out.capacity);
      if (c.codec == PALMDOC_CODEC_ZLIB || c.codec == PALMDOC_CODEC_ZLIB_BEST) {
        EXPECT_EQ(s, PALMDOC_ERR_DAMAGED_RECORD);
        EXPECT_EQ(n, 0u);
      } else {
        Bytes reference(palmdoc::doc_decompress_bound(record.size()));
        const palmdoc::DocDecompressResult r = palmdoc::doc_decompress(record.data(), record.size(), reference.data());
        EXPECT_EQ(s, r.complete ? PALMDOC_OK : PALMDOC_ERR_DAMAGED_RECORD);
        ASSERT_EQ(n, r.length);
        EXPECT_EQ(0, std::memcmp(out.data(), reference.data(), n));
        doc_damaged += r.complete ? 0 : 1;
      }
    }
  }
  EXPECT_GT(doc_damaged, 0);  // the seeds do reach damaged Doc records
}

// Records that expand the most the format allows (ten bytes from every two)
// fit a buffer of exactly the bound, whole or cut short.
TEST(RecordApi, RecordsThatExpandTheMostFitTheBound) {
  Bytes record = {'a'};
  for (int k = 0; k < 2000; ++k) {
    record.push_back(0x80);
    record.push_back(0x0F);  // ten bytes, one back
  }
  for (const std::size_t length : {record.size(), record.size() - 1}) {
    SCOPED_TRACE(length);
    GuardedBuffer out(palmdoc_decompress_bound(PALMDOC_CODEC_DOC, length));
    std::size_t n = 0;
    const palmdoc_status s = palmdoc_decompress_record(PALMDOC_CODEC_DOC, record.data(), length, out.data(),
                                                       out.capacity, &n);
    EXPECT_TRUE(out.guard_intact());
    EXPECT_EQ(s, length == record.size() ? PALMDOC_OK : PALMDOC_ERR_DAMAGED_RECORD);
    EXPECT_EQ(n, 1 + 10 * ((length - 1) / 2));
    EXPECT_EQ(out.bytes[n - 1], 'a');
  }
}

TEST(RecordApi, ADocRecordThatReachesBeforeItsStartIsDamaged) {
  // "ab", then a back-reference 3 bytes back from the third byte of text.
  const std::uint8_t record[] = {'a', 'b', 0x80, 0x18};
  std::uint8_t out[5 * sizeof record];
  std::size_t n = 0;
  EXPECT_EQ(palmdoc_decompress_record(PALMDOC_CODEC_DOC, record, sizeof record, out, sizeof out, &n),
            PALMDOC_ERR_DAMAGED_RECORD);
  EXPECT_EQ(n, 2u);
}

TEST(RecordApi, TheHeaderWorksFromC) {
  EXPECT_EQ(c_record_round_trip("the header compiled as C99, the header compiled as C99"), 0);
}

}  // namespace
