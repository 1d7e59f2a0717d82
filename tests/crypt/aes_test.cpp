// AES block encryption: the FIPS 197 examples, the key schedule's word
// layout, refused key lengths and encryption in place.
#include "crypt/aes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::from_hex;
using testsupport::to_hex;

// The key and ciphertext are hex text, and the number of key digits sets the key length. The
// expected rounds are the key's 32-bit words plus 6, so a 16-byte key has 4 words and takes 10
// rounds.
struct AesVector {
  const char* key;
  std::uint32_t rounds;
  const char* ciphertext;
};

// FIPS 197 appendix C: plaintext 00112233..ff under the keys 000102...
const AesVector fips197_examples[] = {
    {"000102030405060708090a0b0c0d0e0f", 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 14,
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(Aes, Fips197ExamplesWithKeyLengthInBytesAndBits) {
  const Bytes plaintext = from_hex("00112233445566778899aabbccddeeff");
  for (const AesVector& v : fips197_examples) {
    const Bytes key = from_hex(v.key);
    const auto bytes = static_cast<std::uint32_t>(key.size());
    // Both start zeroed because the whole structs are compared below, including round key words
    // that a shorter key may leave unused.
    AesEncryptContext by_bytes{}, by_bits{};
    ASSERT_TRUE(aes_expand_key(by_bytes, key.data(), bytes)) << v.key;
    // The same length argument takes bits as well: 16, 24 and 32 bytes become 128, 192 and 256, so
    // the two readings never overlap.
    ASSERT_TRUE(aes_expand_key(by_bits, key.data(), bytes * 8)) << v.key;
    for (const AesEncryptContext* schedule : {&by_bytes, &by_bits}) {
      EXPECT_EQ(schedule->rounds, v.rounds);
      std::uint8_t out[16];
      ASSERT_TRUE(aes_encrypt_block(*schedule, plaintext.data(), out));
      EXPECT_EQ(to_hex(out, 16), v.ciphertext) << v.key;
    }
    EXPECT_EQ(std::memcmp(&by_bytes, &by_bits, sizeof by_bytes), 0) << v.key;
  }
}

// FIPS 197 appendix A: the first derived word and the last word of each
// expansion, as stored (byte 4i in the low position of word i).
TEST(Aes, ScheduleWordsHoldKeyBytesLeastSignificantFirst) {
  // A schedule holds 4 * (rounds + 1) words, which puts the last one at 43, 51 or 59. Word 0 is
  // the key itself: bytes 2b 7e 15 16 are stored as 0x16157e2b. Word 12 of the 256-bit key is a
  // step that substitutes bytes without rotating them, which only that key size has.
  struct Case {
    const char* key;
    std::size_t word;
    std::uint32_t value;
  } const cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 0, 0x16157e2b},
      {"2b7e151628aed2a6abf7158809cf4f3c", 4, 0x17fefaa0},
      {"2b7e151628aed2a6abf7158809cf4f3c", 43, 0xa60c63b6},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 6, 0xf7910cfe},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 51, 0x02220001},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 12, 0x1a9cb0a8},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 59, 0x1e636c70},
  };
  for (const Case& c : cases) {
    const Bytes key = from_hex(c.key);
    AesEncryptContext schedule{};
    ASSERT_TRUE(aes_expand_key(schedule, key.data(), static_cast<std::uint32_t>(key.size())));
    EXPECT_EQ(schedule.round_keys[c.word], c.value) << c.key << " word " << c.word;
  }
}

TEST(Aes, RefusedKeyLengthsLeaveAScheduleThatEncryptsNothing) {
  // As long as the largest length tried, so even 320 taken as bytes stays inside the array.
  const std::uint8_t key[320] = {};
  for (std::uint32_t length : {0u, 8u, 15u, 20u, 40u, 64u, 100u, 127u, 129u, 320u}) {
    AesEncryptContext schedule;
    std::memset(&schedule, 0x5b, sizeof schedule);  // a leftover schedule that looked ready
    EXPECT_FALSE(aes_expand_key(schedule, key, length)) << length;
    EXPECT_EQ(schedule.rounds, 0u) << length;
    std::uint8_t in[16] = {1, 2, 3};
    std::uint8_t out[16];
    // The fill value shows whether the refused call wrote anything to the output.
    std::memset(out, 0xc7, sizeof out);
    EXPECT_FALSE(aes_encrypt_block(schedule, in, out)) << length;
    for (std::uint8_t b : out) ASSERT_EQ(b, 0xc7) << length;
  }
  // A schedule that was never expanded has zero rounds too, and must be refused in the same way,
  // leaving the block as it was.
  AesEncryptContext zeroed{};
  std::uint8_t block[16] = {9};
  EXPECT_FALSE(aes_encrypt_block(zeroed, block, block));
  EXPECT_EQ(block[0], 9);
}

TEST(Aes, EncryptingInPlaceMatchesSeparateOutput) {
  for (const AesVector& v : fips197_examples) {
    const Bytes key = from_hex(v.key);
    AesEncryptContext schedule{};
    ASSERT_TRUE(aes_expand_key(schedule, key.data(), static_cast<std::uint32_t>(key.size())));
    std::uint8_t block[16];
    // Multiples of 0x11 run from 00 to ff (15 * 0x11 = 255), the plaintext of the FIPS examples.
    for (int i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(i * 0x11);
    // Input and output are the same array, so a cipher that wrote output bytes before reading all
    // its input would fail here.
    ASSERT_TRUE(aes_encrypt_block(schedule, block, block));
    EXPECT_EQ(to_hex(block, 16), v.ciphertext);
  }
}

}  // namespace
