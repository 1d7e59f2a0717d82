// Differential tests: AES, SHA-1, HMAC-SHA1, PBKDF2 and the whole record
// cipher against libcrypto on random inputs of random lengths. libcrypto is
// used through its EVP and one-shot interfaces only, and only here.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "crypt/aes.h"
#include "support/test_support.h"
#include "crypt/hmac_sha1.h"
#include "crypt/record_cipher.h"
#include "crypt/sha1.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::to_hex;

// Each test passes its own constant seed, so a failing input comes back on the next run with the
// same standard library.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // The limit must be at least 1, since limit - 1 would wrap round for 0.
  std::size_t below(std::size_t limit) {  // 0 .. limit - 1
    return std::uniform_int_distribution<std::size_t>(0, limit - 1)(engine_);
  }
  Bytes bytes(std::size_t length) {
    Bytes out(length);
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_());
    return out;
  }

 private:
  std::mt19937 engine_;
};

// Cuts [0, length) into random pieces (some empty) and calls feed on each.
template <typename Feed>
void in_random_pieces(Random& random, std::size_t length, std::size_t max_piece, Feed feed) {
  // A piece is 0 to max_piece bytes, cut down to what is left. An empty piece is still fed but
  // does not advance, so max_piece must be at least 1 for the loop to end. For length 0 feed is
  // not called at all.
  std::size_t at = 0;
  while (at < length) {
    const std::size_t piece = std::min(random.below(max_piece + 1), length - at);
    feed(at, piece);
    at += piece;
  }
}

// A non-null pointer for empty buffers, which some libcrypto calls require.
const std::uint8_t* data_or_dummy(const Bytes& bytes) {
  static const std::uint8_t dummy = 0;
  return bytes.empty() ? &dummy : bytes.data();
}

// Encrypts whole 16-byte blocks, each on its own. The key length picks the cipher: 16 is AES-128,
// 24 is AES-192, and anything else is taken as 32 bytes for AES-256.
Bytes openssl_ecb(const Bytes& key, const Bytes& blocks) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr), 1);
  // Without padding the output is as long as the input, so no final call is needed to collect
  // another block.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(blocks.size());
  int written = 0;
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &written, data_or_dummy(blocks),
                              static_cast<int>(blocks.size())),
            1);
  EXPECT_EQ(static_cast<std::size_t>(written), blocks.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The buffer has room for the largest digest; the returned bytes are cut to the length libcrypto
// reports, 20 for SHA-1.
Bytes openssl_hmac(const Bytes& key, const Bytes& data) {
  std::uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), data_or_dummy(key), static_cast<int>(key.size()), data_or_dummy(data),
       data.size(), mac, &length);
  return Bytes(mac, mac + length);
}

Bytes openssl_pbkdf2(const Bytes& password, const Bytes& salt, int iterations,
                     std::size_t length) {
  Bytes out(length);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(data_or_dummy(password)),
                                   static_cast<int>(password.size()), data_or_dummy(salt),
                                   static_cast<int>(salt.size()), iterations,
                                   static_cast<int>(length), out.data()),
            1);
  return out;
}

// A fresh key and a fresh block each round, so the key schedule is tested along with the
// encryption.
TEST(LibcryptoDifferential, AesBlocksForAllKeySizes) {
  Random random(1);
  for (std::size_t key_size : {16u, 24u, 32u}) {
    for (int i = 0; i < 1000; ++i) {
      const Bytes key = random.bytes(key_size);
      const Bytes block = random.bytes(16);
      AesEncryptContext schedule{};
      ASSERT_TRUE(aes_expand_key(schedule, key.data(), static_cast<std::uint32_t>(key_size)));
      std::uint8_t out[16];
      ASSERT_TRUE(aes_encrypt_block(schedule, block.data(), out));
      ASSERT_EQ(to_hex(out, 16), to_hex(openssl_ecb(key, block))) << to_hex(key);
    }
  }
}

TEST(LibcryptoDifferential, Sha1OfRandomMessagesInRandomPieces) {
  Random random(2);
  for (int i = 0; i < 2000; ++i) {
    const Bytes message = random.bytes(random.below(600));
    Sha1Context context;
    sha1_start(context);
    // Pieces of up to 150 bytes can end inside a 64-byte SHA-1 block, complete one begun earlier,
    // or span more than one.
    in_random_pieces(random, message.size(), 150, [&](std::size_t at, std::size_t n) {
      sha1_add(context, message.data() + at, n);
    });
    std::uint8_t digest[20];
    sha1_finish(context, digest);
    std::uint8_t expected[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(data_or_dummy(message), message.size(), expected, &length, EVP_sha1(),
                         nullptr),
              1);
    ASSERT_EQ(to_hex(digest, 20), to_hex(expected, length)) << "length " << message.size();
  }
}

TEST(LibcryptoDifferential, HmacSha1WithRandomKeysAndMessagesInRandomPieces) {
  Random random(3);
  for (int i = 0; i < 2000; ++i) {
    // Keys of 0 to 199 bytes fall on both sides of the 64-byte block, beyond which HMAC hashes the
    // key first. For an empty key hmac_add_key is never called.
    const Bytes key = random.bytes(random.below(200));
    const Bytes message = random.bytes(random.below(400));
    HmacSha1Context context;
    hmac_start(context);
    in_random_pieces(random, key.size(), 80, [&](std::size_t at, std::size_t n) {
      // A failed assertion here leaves only the lambda, not the test, so the remaining pieces are
      // still added.
      ASSERT_TRUE(hmac_add_key(context, key.data() + at, n));
    });
    in_random_pieces(random, message.size(), 150, [&](std::size_t at, std::size_t n) {
      hmac_add_data(context, message.data() + at, n);
    });
    std::uint8_t mac[20];
    hmac_finish(context, mac, sizeof mac);
    ASSERT_EQ(to_hex(mac, 20), to_hex(openssl_hmac(key, message)))
        << "key " << key.size() << ", message " << message.size();
  }
}

TEST(LibcryptoDifferential, Pbkdf2WithRandomPasswordsSaltsAndLengths) {
  Random random(4);
  for (int i = 0; i < 300; ++i) {
    const Bytes password = random.bytes(random.below(129));
    const Bytes salt = random.bytes(random.below(41));
    const auto iterations = static_cast<std::uint32_t>(1 + random.below(40));
    // Lengths of 1 to 90 bytes need one to five 20-byte SHA-1 outputs, the last one often cut
    // short.
    const std::size_t length = 1 + random.below(90);
    Bytes out(length);
    pbkdf2_sha1(password.data(), password.size(), salt.data(), salt.size(), iterations,
                out.data(), length);
    ASSERT_EQ(to_hex(out), to_hex(openssl_pbkdf2(password, salt, static_cast<int>(iterations),
                                                 length)))
        << "password " << password.size() << ", salt " << salt.size() << ", iterations "
        << iterations << ", length " << length;
  }
}

// The whole record cipher rebuilt from libcrypto: PBKDF2 output split into
// AES key, HMAC key and verifier; keystream block k = ECB of (k as 8 bytes,
// low byte first, then 8 zero bytes); tag = first 10 bytes of the HMAC of
// the ciphertext.
TEST(LibcryptoDifferential, RecordCipherAgainstEcbOfTheCounterBlocks) {
  Random random(5);
  for (int i = 0; i < 300; ++i) {
    const int mode = 1 + static_cast<int>(random.below(max_key_mode));
    // The size of the AES key and also of the HMAC key: 16 bytes for mode 1, 24 for mode 2.
    const std::size_t n = 8 * mode + 8;
    const Bytes password = random.bytes(random.below(129));
    // 16 random bytes whatever the mode; the rebuild below uses only the first 4 * mode + 4 of
    // them, 8 for mode 1 and 12 for mode 2.
    const Bytes salt = random.bytes(16);
    const auto iterations = static_cast<std::uint32_t>(1 + random.below(20));
    // Lengths reach past 4096 bytes so that counter byte 1 is used.
    const Bytes plaintext = random.bytes(random.below(5000));

    RecordCipherContext context{};
    std::uint8_t verifier[2];
    ASSERT_EQ(cipher_begin(context, mode, password.data(), password.size(), salt.data(), iterations, verifier),
              CipherBegin::ready);
    // cipher_encrypt works in place, so the plaintext is kept apart for the rebuild.
    Bytes data = plaintext;
    // The pieces need not be multiples of 16, so the cipher must carry on inside a keystream block
    // where the last piece stopped.
    in_random_pieces(random, data.size(), 1100, [&](std::size_t at, std::size_t length) {
      cipher_encrypt(context, data.data() + at, length);
    });
    std::uint8_t tag[10];
    cipher_finish(context, tag);

    // For mode 1 this derives 34 bytes: 0 to 15 are the AES key, 16 to 31 the HMAC key, and 32 and
    // 33 the verifier.
    const Bytes derived = openssl_pbkdf2(password, Bytes(salt.begin(), salt.begin() + 4 * mode + 4),
                                         static_cast<int>(iterations), 2 * n + 2);
    const Bytes aes_key(derived.begin(), derived.begin() + n);
    const Bytes hmac_key(derived.begin() + n, derived.begin() + 2 * n);
    // Rounds up, so 17 bytes take two blocks and an empty plaintext takes none.
    const std::size_t blocks = (plaintext.size() + 15) / 16;
    Bytes counters(blocks * 16, 0);
    // Counting starts at 1, not 0. Block 256, which covers the plaintext from byte 4080, is the
    // first with a nonzero byte 1: its counter begins 00 01.
    for (std::size_t k = 1; k <= blocks; ++k) {
      for (int b = 0; b < 8; ++b) counters[(k - 1) * 16 + b] = static_cast<std::uint8_t>(k >> (8 * b));
    }
    const Bytes keystream = openssl_ecb(aes_key, counters);
    Bytes expected = plaintext;
    // Stops at the plaintext's length, so the rest of the last keystream block goes unused.
    for (std::size_t j = 0; j < expected.size(); ++j) expected[j] ^= keystream[j];

    ASSERT_EQ(to_hex(data), to_hex(expected)) << "mode " << mode << ", length " << plaintext.size();
    // The HMAC runs over the ciphertext, not the plaintext; 20 hex digits are the 10 bytes of the
    // tag.
    ASSERT_EQ(to_hex(tag, 10), to_hex(openssl_hmac(hmac_key, expected)).substr(0, 20));
    // The verifier is the last two derived bytes, after both keys, so this also checks the total
    // length asked of PBKDF2.
    ASSERT_EQ(to_hex(verifier, 2), to_hex(derived.data() + 2 * n, 2));
  }
}

}  // namespace
