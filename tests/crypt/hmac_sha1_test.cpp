// HMAC-SHA1: RFC 2202, keys on either side of the block size given in
// pieces, the closed key phase, truncated results and reuse of a keyed
// context.
#include "crypt/hmac_sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::from_hex;
using testsupport::to_bytes;
using testsupport::to_hex;

// Adds the key as pieces [0, cut1), [cut1, cut2), [cut2, end).
std::string hmac_in_pieces(const Bytes& key, std::size_t cut1, std::size_t cut2,
                           const Bytes& message) {
  HmacSha1Context context;
  hmac_start(context);
  EXPECT_TRUE(hmac_add_key(context, key.data(), cut1));
  EXPECT_TRUE(hmac_add_key(context, key.data() + cut1, cut2 - cut1));
  EXPECT_TRUE(hmac_add_key(context, key.data() + cut2, key.size() - cut2));
  hmac_add_data(context, message.data(), message.size());
  std::uint8_t mac[20];
  hmac_finish(context, mac, sizeof mac);
  return to_hex(mac, 20);
}

std::string hmac_of(const Bytes& key, const Bytes& message) {
  return hmac_in_pieces(key, key.size(), key.size(), message);
}

TEST(HmacSha1, Rfc2202CasesWithTheKeyInOneTwoOrThreePieces) {
  struct Case {
    Bytes key;
    Bytes data;
    const char* mac;
  } const cases[] = {
      {Bytes(20, 0x0b), to_bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {to_bytes("Jefe"), to_bytes("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Bytes(20, 0x0c), to_bytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Bytes(80, 0xaa), to_bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Bytes(80, 0xaa),
       to_bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.key.size();
    EXPECT_EQ(hmac_of(c.key, c.data), c.mac);
    EXPECT_EQ(hmac_in_pieces(c.key, n / 2, n / 2, c.data), c.mac);
    EXPECT_EQ(hmac_in_pieces(c.key, n / 3, 2 * n / 3, c.data), c.mac);
  }
}

// Keys of (13i + 1) mod 256 over one message; the values come from an
// independent HMAC. 64 bytes is used as it is, 65 and 131 are hashed first.
// Every way of cutting the key into two or three pieces gives the same MAC,
// including pieces that carry the gathered key across the block size.
TEST(HmacSha1, KeysAroundTheBlockSizeInEveryCutOfPieces) {
  struct Case {
    std::size_t key_length;
    const char* mac;
  } const cases[] = {
      {0, "22e999c60f94d0f2d635ca4cf1b174e5cb514d38"},
      {20, "6a04d5093e837c85d5bb1403d530d35d5fe07664"},
      {64, "39c933636b1ac583d67fec92a19cdc14babb1d93"},
      {65, "596f2bae84a800442d901f9b4bda44a0e9ad88f3"},
      {131, "eae8cf60e4e5fa518eeb0d5d375fc6c8037f2a9f"},
  };
  const Bytes message = to_bytes("what do ya want for nothing?");
  for (const Case& c : cases) {
    Bytes key(c.key_length);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(13 * i + 1);
    for (std::size_t cut1 = 0; cut1 <= key.size(); ++cut1) {
      for (std::size_t cut2 = cut1; cut2 <= key.size(); ++cut2) {
        ASSERT_EQ(hmac_in_pieces(key, cut1, cut2, message), c.mac)
            << "key " << c.key_length << " cut at " << cut1 << ", " << cut2;
      }
    }
  }
}

TEST(HmacSha1, KeyAfterDataIsRefusedAndChangesNothing) {
  HmacSha1Context context;
  hmac_start(context);
  ASSERT_TRUE(hmac_add_key(context, to_bytes("Jefe").data(), 4));
  const Bytes message = to_bytes("what do ya want for nothing?");
  hmac_add_data(context, message.data(), 10);
  HmacSha1Context before;
  std::memcpy(&before, &context, sizeof context);
  EXPECT_FALSE(hmac_add_key(context, to_bytes("more").data(), 4));
  EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
  hmac_add_data(context, message.data() + 10, message.size() - 10);
  std::uint8_t mac[20];
  hmac_finish(context, mac, sizeof mac);
  EXPECT_EQ(to_hex(mac, 20), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(HmacSha1, FinishWritesOnlyTheBytesAskedFor) {
  for (std::size_t length : {0u, 10u, 20u}) {
    HmacSha1Context context;
    hmac_start(context);
    hmac_add_key(context, to_bytes("Jefe").data(), 4);
    const Bytes message = to_bytes("what do ya want for nothing?");
    hmac_add_data(context, message.data(), message.size());
    std::uint8_t out[24];
    std::memset(out, 0xee, sizeof out);
    hmac_finish(context, out, length);
    const std::string full = "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79";
    EXPECT_EQ(to_hex(out, length), full.substr(0, 2 * length));
    for (std::size_t i = length; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xee) << length;
  }
}

// No data at all, and data of length 0, both give the MAC of the empty
// message (value from an independent HMAC).
TEST(HmacSha1, EmptyMessage) {
  const char* expected = "09d9e59d72239e62a8155c583d52743de9b7231a";
  EXPECT_EQ(hmac_of(to_bytes("Jefe"), Bytes{}), expected);
  HmacSha1Context context;
  hmac_start(context);
  hmac_add_key(context, to_bytes("Jefe").data(), 4);
  hmac_add_data(context, nullptr, 0);
  hmac_add_data(context, nullptr, 0);
  std::uint8_t mac[20];
  hmac_finish(context, mac, sizeof mac);
  EXPECT_EQ(to_hex(mac, 20), expected);
}

// A context copied after its key was added begins independent messages
// under that key, for short keys and for keys that were hashed.
TEST(HmacSha1, CopiesOfAKeyedContextAreIndependent) {
  for (const Bytes& key : {to_bytes("Jefe"), Bytes(80, 0xaa)}) {
    HmacSha1Context keyed;
    hmac_start(keyed);
    hmac_add_key(keyed, key.data(), key.size());
    const Bytes messages[] = {to_bytes("Hi There"), to_bytes("what do ya want for nothing?"), Bytes{}};
    for (const Bytes& message : messages) {
      HmacSha1Context copy = keyed;
      hmac_add_data(copy, message.data(), message.size());
      std::uint8_t mac[20];
      hmac_finish(copy, mac, sizeof mac);
      EXPECT_EQ(to_hex(mac, 20), hmac_of(key, message));
    }
  }
}

}  // namespace
