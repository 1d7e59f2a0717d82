// Encrypted records as written and read back: the stored layout against an
// independent assembly with libcrypto, the lengths and header fields that
// follow from the key text and the options, what the tag covers, and the
// state's life from crypt_begin to crypt_end.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <string>

#include "crypt/decryption_state.h"
#include "crypt/encryption_state.h"
#include "support/test_support.h"
#include "crypt/password_prep.h"

using namespace palmdoc;
using testsupport::fixed_entropy;
using testsupport::other_entropy;

namespace {

using testsupport::Bytes;
using testsupport::random_bytes;
using testsupport::to_hex;

// The same bytes on every call, so a pool fed by it draws the same salt.
KeyText key(const std::string& text) {
  KeyText k{};
  EXPECT_TRUE(key_text_assign(k, text.data(), text.size())) << text;
  return k;
}

Bytes seal(const EncryptionState& state, const Bytes& record) {
  Bytes out(crypt_record_size(state, record.size()));
  EXPECT_EQ(crypt_record(state, record.data(), record.size(), out.data()), out.size());
  return out;
}

EncryptionState begun(const std::string& text, std::uint16_t iterations, std::uint8_t flags, bool hotsync,
                      EntropyFunction entropy = fixed_entropy) {
  EncryptionState state{};
  EXPECT_TRUE(crypt_begin(state, key(text), iterations, flags, hotsync, entropy)) << text;
  return state;
}

Bytes drawn_salt(std::size_t length, EntropyFunction entropy) {
  EntropyPool pool;
  pool_begin(pool, entropy);
  Bytes salt(length);
  pool_draw(pool, salt.data(), salt.size());
  pool_end(pool);
  return salt;
}

// The stored record built from its definition with libcrypto: PBKDF2 over
// the prepared key text, AES-ECB of the counter blocks 1, 2, ... (a 64-bit
// counter, low byte first) as the keystream, HMAC-SHA1 of the ciphertext.
Bytes reference_record(const std::string& text, bool hotsync, std::uint16_t iterations, std::uint8_t flags,
                       const Bytes& salt, const Bytes& record) {
  std::uint8_t prepared[prepared_key_capacity];
  const std::size_t prepared_length = scramble_password(text.c_str(), prepared, hotsync);
  const std::size_t n = salt.size() == 8 ? 16 : salt.size() == 12 ? 24 : 32;
  Bytes derived(2 * n + 2);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(prepared), static_cast<int>(prepared_length),
                                   salt.data(), static_cast<int>(salt.size()), iterations,
                                   static_cast<int>(derived.size()), derived.data()),
            1);

  const std::size_t body_length = record.size() - 2;
  Bytes counters((body_length + 15) / 16 * 16, 0);
  for (std::size_t k = 0; k < counters.size() / 16; ++k) {
    for (int b = 0; b < 8; ++b) counters[16 * k + b] = static_cast<std::uint8_t>((k + 1) >> (8 * b));
  }
  Bytes keystream(counters.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, n == 16 ? EVP_aes_128_ecb() : n == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb(), nullptr,
                     derived.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int written = 0;
  if (!counters.empty()) {
    EVP_EncryptUpdate(ctx, keystream.data(), &written, counters.data(), static_cast<int>(counters.size()));
  }
  EVP_CIPHER_CTX_free(ctx);

  Bytes ciphertext(record.begin() + 2, record.end());
  for (std::size_t j = 0; j < ciphertext.size(); ++j) ciphertext[j] ^= keystream[j];
  std::uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned mac_length = 0;
  static const std::uint8_t nothing = 0;
  HMAC(EVP_sha1(), derived.data() + n, static_cast<int>(n), ciphertext.empty() ? &nothing : ciphertext.data(),
       ciphertext.size(), mac, &mac_length);

  Bytes out(record.begin(), record.begin() + 2);
  out.push_back(1);
  out.push_back(flags);
  out.push_back(static_cast<std::uint8_t>(iterations >> 8));
  out.push_back(static_cast<std::uint8_t>(iterations));
  out.insert(out.end(), salt.begin(), salt.end());
  out.push_back(iterations >= 1000 ? derived[2 * n] : 0);
  out.push_back(iterations >= 1000 ? derived[2 * n + 1] : 0);
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  out.insert(out.end(), mac, mac + 10);
  return out;
}

TEST(EncryptedRecord, MatchesAnIndependentAssemblyWithLibcrypto) {
  const struct {
    std::string text;
    bool hotsync;
    std::uint16_t iterations;
    std::uint8_t flags;
    std::size_t record_length;
    std::size_t salt_length;
  } cases[] = {
      // Key-text length decides the salt: 8 bytes up to 31 characters, 12 at 32.
      {"password", false, 10, 0, 300, 8},
      {std::string(31, 'p'), false, 1, 1, 40, 8},
      {std::string(32, 'p'), false, 3, 0, 40, 12},
      {"J", true, 3, 4, 100, 8},
      {std::string(31, 'h'), true, 3, 14, 20, 8},
      {std::string(32, 'h'), true, 3, 4, 20, 12},
      // The verifier appears from 1000 iterations on.
      {"verifier", false, 999, 0, 50, 8},
      {"verifier", false, 1000, 0, 50, 8},
      {std::string(32, 'v'), false, 1000, 2, 50, 12},
      // Bodies around the 1024-byte pieces; a 2-byte record has no body.
      {"pieces!!", false, 1, 0, 2 + 1023, 8},
      {"pieces!!", false, 1, 0, 2 + 1024, 8},
      {"pieces!!", false, 1, 0, 2 + 1025, 8},
      {"pieces!!", false, 1, 0, 2 + 2049, 8},
      {"pieces!!", false, 1, 0, 2, 8},
  };
  for (const auto& c : cases) {
    const EncryptionState state = begun(c.text, c.iterations, c.flags, c.hotsync);
    const Bytes record = random_bytes(c.record_length, static_cast<std::uint32_t>(c.record_length));
    const Bytes stored = seal(state, record);
    EXPECT_EQ(stored.size(), c.record_length + c.salt_length + 16) << c.text.size() << " " << c.record_length;
    EXPECT_EQ(to_hex(stored), to_hex(reference_record(c.text, c.hotsync, c.iterations, c.flags,
                                                     drawn_salt(c.salt_length, fixed_entropy), record)))
        << c.text << " " << c.iterations << " " << c.record_length;
  }
}

TEST(EncryptedRecord, PiecesGiveTheCiphertextAndTagOfOneEncryption) {
  const EncryptionState state = begun("one shot", 10, 0, false);
  for (std::size_t body_length : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 2049u, 8300u}) {
    const Bytes body = random_bytes(body_length, 7);
    Bytes stored(body_length + state.salt_length + encrypted_record_overhead);
    ASSERT_EQ(crypt_record_body(state, body.data(), body.size(), stored.data()), stored.size());

    RecordCipherContext context = state.base_context;
    Bytes expected = body;
    cipher_encrypt(context, expected.data(), expected.size());
    expected.resize(body_length + record_tag_size);
    cipher_finish(context, expected.data() + body_length);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stored.begin() + 6 + state.salt_length))
        << body_length;
  }
}

TEST(EncryptedRecord, EqualRecordsAreEqualWithinAConversionAndDifferAcrossConversions) {
  const Bytes a = random_bytes(500, 1), b = random_bytes(700, 2);
  const EncryptionState state = begun("same salt", 10, 0, false);
  const Bytes a1 = seal(state, a), b1 = seal(state, b), a2 = seal(state, a);
  EXPECT_EQ(a1, a2);  // the order of the records does not matter either
  // Every record of a conversion shares its header fields: format, flags,
  // iteration count, salt and verifier field.
  EXPECT_TRUE(std::equal(a1.begin() + 2, a1.begin() + 16, b1.begin() + 2));
  // Every record starts the same keystream: the ciphertexts of two records
  // XOR to the XOR of their plaintexts. This is what the format gives away.
  for (std::size_t k = 0; k < 400; ++k) {
    ASSERT_EQ(a1[16 + k] ^ b1[16 + k], a[2 + k] ^ b[2 + k]) << k;
  }

  // Another conversion draws another salt, from the real entropy source.
  const EncryptionState first = begun("same salt", 10, 0, false, read_entropy);
  const EncryptionState second = begun("same salt", 10, 0, false, read_entropy);
  EXPECT_NE(to_hex(first.salt, 8), to_hex(second.salt, 8));
  const Bytes x = seal(first, a), y = seal(second, a);
  EXPECT_NE(Bytes(x.begin() + 16, x.end()), Bytes(y.begin() + 16, y.end()));
}

TEST(EncryptionState, RefusedTextsLeaveTheStateAsItWas) {
  EncryptionState state = begun("untouched", 7, 9, false);
  const EncryptionState before = state;
  const struct {
    const char* text;
    bool hotsync;
  } cases[] = {{"", true}, {"", false}, {"1234567", false}};
  for (const auto& c : cases) {
    EXPECT_FALSE(crypt_begin(state, key(c.text), 1, 0, c.hotsync, fixed_entropy)) << c.text;
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    DecryptionState reader{};
    EXPECT_FALSE(decrypt_begin(reader, key(c.text), c.hotsync)) << c.text;
  }
  // The shortest texts each variant admits.
  EXPECT_TRUE(crypt_begin(state, key("1"), 1, 0, true, fixed_entropy));
  EXPECT_TRUE(crypt_begin(state, key("12345678"), 1, 0, false, fixed_entropy));
}

TEST(EncryptionState, EndWipesTheSecretsAndKeepsFlagsAndIterations) {
  EncryptionState state = begun(std::string(32, 'k'), 1000, 14, true);
  ASSERT_EQ(state.salt_length, 12u);
  crypt_end(state);
  const EncryptionState zero{};
  EXPECT_EQ(std::memcmp(state.salt, zero.salt, sizeof state.salt), 0);
  EXPECT_EQ(state.salt_length, 0u);
  EXPECT_EQ(state.verifier[0] | state.verifier[1], 0);
  EXPECT_EQ(std::memcmp(&state.base_context, &zero.base_context, sizeof state.base_context), 0);
  EXPECT_EQ(state.record_flags, 14);
  EXPECT_EQ(state.iteration_count, 1000);
}

Bytes open(DecryptionState& reader, const Bytes& stored) {
  const std::size_t size = decrypted_record_size(reader, stored.size());
  Bytes out(size);
  if (size == 0 || decrypt_record(reader, stored.data(), stored.size(), out.data()) != RecordCheck::authentic) {
    return {};
  }
  return out;
}

TEST(DecryptionState, EveryKeyTextLengthOpensWhatItSealed) {
  std::vector<std::pair<std::string, bool>> keys;
  for (std::size_t length = 1; length <= 32; ++length) keys.emplace_back(std::string(length, 'h'), true);
  for (std::size_t length = 8; length <= 32; ++length) keys.emplace_back(std::string(length, 'p'), false);
  const Bytes record = random_bytes(1500, 3);
  for (const auto& [text, hotsync] : keys) {
    const EncryptionState writer = begun(text, 1, 0, hotsync);
    DecryptionState reader;
    ASSERT_TRUE(decrypt_begin(reader, key(text), hotsync));
    EXPECT_EQ(open(reader, seal(writer, record)), record) << text.size() << (hotsync ? " Hotsync" : "");
    // The other variant with the same text prepares other keys.
    DecryptionState other;
    ASSERT_EQ(decrypt_begin(other, key(text), !hotsync), text.size() >= 8 || !hotsync);
    if (text.size() >= 8) {
      EXPECT_TRUE(open(other, seal(writer, record)).empty()) << text;
    }
    decrypt_end(reader);
    decrypt_end(other);
  }
}

TEST(DecryptionState, TheTagCoversTheCiphertextAndTheKeysDependOnSaltAndIterations) {
  const Bytes record = random_bytes(40, 4);
  for (const std::uint16_t iterations : {std::uint16_t{10}, std::uint16_t{1000}}) {
    const EncryptionState writer = begun("coverage", iterations, 2, false);
    const Bytes stored = seal(writer, record);
    ASSERT_EQ(stored.size(), 40u + 24u);
    for (std::size_t at = 0; at < stored.size(); ++at) {
      Bytes damaged = stored;
      damaged[at] ^= 0x20;
      DecryptionState reader;
      ASSERT_TRUE(decrypt_begin(reader, key("coverage"), false));
      const bool opened = !open(reader, damaged).empty();
      // Not covered: the clear prefix and the flags byte, and the verifier
      // field when the record carries no verifier.
      const bool uncovered = at < 2 || at == 3 || (iterations < 1000 && (at == 14 || at == 15));
      EXPECT_EQ(opened, uncovered) << "byte " << at << " at " << iterations << " iterations";
    }
  }
  // A wrong key fails at the verifier or at the tag; a record too short to
  // hold the fields fails without being read past its end.
  const EncryptionState writer = begun("the right one", 1000, 0, false);
  DecryptionState reader;
  ASSERT_TRUE(decrypt_begin(reader, key("the wrong one"), false));
  EXPECT_EQ(decrypt_check_record(reader, seal(writer, record).data(), 64), RecordCheck::not_authentic);
  ASSERT_TRUE(decrypt_begin(reader, key("the right one"), false));
  const Bytes stored = seal(writer, Bytes{0, 0});
  EXPECT_EQ(decrypt_check_record(reader, stored.data(), stored.size()), RecordCheck::authentic);
  EXPECT_EQ(decrypt_check_record(reader, stored.data(), stored.size() - 1), RecordCheck::not_authentic);
  EXPECT_EQ(decrypted_record_size(reader, stored.size() - 1), 0u);
}

// A document has one salt and one iteration count: the first record fixes
// them and the keys, and a record naming others is refused as such, without
// deriving keys again, however authentic it is under its own salt.
TEST(DecryptionState, RecordsMustShareTheFirstRecordsSaltAndIterationCount) {
  const EncryptionState first = begun("one salt", 3, 1, false, fixed_entropy);
  const struct {
    const char* what;
    EncryptionState writer;
  } others[] = {
      {"another salt", begun("one salt", 3, 1, false, other_entropy)},
      {"another iteration count", begun("one salt", 4, 1, false, fixed_entropy)},
      {"another salt and count", begun("one salt", 1000, 1, false, other_entropy)},
  };
  for (const auto& other : others) {
    DecryptionState reader;
    ASSERT_TRUE(decrypt_begin(reader, key("one salt"), false));
    const Bytes record = random_bytes(100, 7);
    EXPECT_EQ(open(reader, seal(first, record)), record) << other.what;
    const DecryptionState keyed = reader;
    const Bytes foreign = seal(other.writer, record);
    Bytes out(decrypted_record_size(reader, foreign.size()));
    EXPECT_EQ(decrypt_check_record(reader, foreign.data(), foreign.size()), RecordCheck::other_salt) << other.what;
    EXPECT_EQ(decrypt_record(reader, foreign.data(), foreign.size(), out.data()), RecordCheck::other_salt)
        << other.what;
    EXPECT_EQ(std::memcmp(&reader, &keyed, sizeof reader), 0) << other.what << ": the keys were derived again";
    // The document's own records still open afterwards.
    EXPECT_EQ(open(reader, seal(first, record)), record) << other.what;
    // A reader that meets the other record first takes its salt instead.
    DecryptionState fresh;
    ASSERT_TRUE(decrypt_begin(fresh, key("one salt"), false));
    EXPECT_EQ(open(fresh, foreign), record) << other.what;
    const Bytes own = seal(first, record);
    EXPECT_EQ(decrypt_check_record(fresh, own.data(), own.size()), RecordCheck::other_salt) << other.what;
    decrypt_end(reader);
    decrypt_end(fresh);
  }
  // Counts no writer uses are refused before any key derivation.
  for (const std::uint16_t iterations : {std::uint16_t{0}, std::uint16_t{1001}}) {
    DecryptionState reader;
    ASSERT_TRUE(decrypt_begin(reader, key("one salt"), false));
    const Bytes record = random_bytes(30, 5);
    EXPECT_TRUE(open(reader, seal(begun("one salt", iterations, 0, false), record)).empty()) << iterations;
    EXPECT_FALSE(reader.keyed) << iterations;
  }
}

}  // namespace
