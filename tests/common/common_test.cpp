// The common base: byte order, constant-time comparison and wiping.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/constant_time.h"
#include "common/secure_wipe.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;

// Checks each helper against literal expected bytes, not against its counterpart, so a load and a
// store wrong in the same way would still fail. The load and comparison tests share these nine
// bytes: an eight-byte load at offset 1 ends exactly on the last one, 0x55. The store and wipe
// tests fill their own memory with a non-zero pattern first, so a stray or missed write shows.
const Bytes sample = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55};

TEST(ByteOrder, LoadsReadTheNamedOrderAtAnyAlignment) {
  // Offset 1 puts every load off its natural alignment.
  EXPECT_EQ(load_be16(sample.data()), 0x0123u);
  EXPECT_EQ(load_be16(sample.data() + 1), 0x2345u);
  EXPECT_EQ(load_be32(sample.data()), 0x01234567u);
  EXPECT_EQ(load_be32(sample.data() + 1), 0x23456789u);
  EXPECT_EQ(load_le32(sample.data()), 0x67452301u);
  EXPECT_EQ(load_le32(sample.data() + 1), 0x89674523u);
  EXPECT_EQ(load_le64(sample.data()), 0xEFCDAB8967452301u);
  EXPECT_EQ(load_le64(sample.data() + 1), 0x55EFCDAB89674523u);
}

TEST(ByteOrder, StoresWriteOnlyTheirOwnBytes) {
  const struct {
    const char* what;
    void (*store)(std::uint8_t*);
    Bytes expected;
  } cases[] = {
      {"be16", [](std::uint8_t* p) { store_be16(p, 0x0102); }, {0xEE, 0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"be32", [](std::uint8_t* p) { store_be32(p, 0x01020304); }, {0xEE, 0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"le32", [](std::uint8_t* p) { store_le32(p, 0x01020304); }, {0xEE, 0x04, 0x03, 0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"le64", [](std::uint8_t* p) { store_le64(p, 0x0102030405060708); }, {0xEE, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xEE}},
  };
  for (const auto& c : cases) {
    // Ten bytes leave a guard on both sides of the widest store: le64 at offset 1 fills 1 to 8,
    // and bytes 0 and 9 must stay 0xEE.
    Bytes buffer(10, 0xEE);
    c.store(buffer.data() + 1);
    EXPECT_EQ(buffer, c.expected) << c.what;
  }
}

TEST(ConstantTime, EqualLooksAtEveryByte) {
  for (std::size_t at = 0; at < sample.size(); ++at) {
    // Flipping the lowest and then the highest bit at each position catches a comparison that
    // skips a byte or drops part of a difference.
    for (const std::uint8_t flip : {0x01, 0x80}) {
      Bytes other = sample;
      other[at] ^= flip;
      EXPECT_FALSE(constant_time_equal(sample.data(), other.data(), sample.size())) << at;
    }
  }
  EXPECT_TRUE(constant_time_equal(sample.data(), Bytes(sample).data(), sample.size()));
  EXPECT_TRUE(constant_time_equal(sample.data(), nullptr, 0));
}

TEST(SecureWipe, ZeroesWholeObjectsAndRanges) {
  // With four-byte alignment, three padding bytes follow key, and the check covers them too.
  struct Secret {
    std::uint8_t key[13];
    std::uint32_t count;
  } secret;
  std::memset(&secret, 0xA5, sizeof secret);
  secure_wipe(secret);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&secret);
  EXPECT_EQ(Bytes(bytes, bytes + sizeof secret), Bytes(sizeof secret, 0));

  Bytes buffer(8, 0xA5);
  secure_wipe(buffer.data() + 2, 3);
  EXPECT_EQ(buffer, (Bytes{0xA5, 0xA5, 0, 0, 0, 0xA5, 0xA5, 0xA5}));
  secure_wipe(buffer.data(), 0);
  EXPECT_EQ(buffer[0], 0xA5);
}

}  // namespace
