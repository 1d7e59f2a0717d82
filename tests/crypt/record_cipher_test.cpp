// Key derivation and the record cipher: RFC 6070, the key split of each
// mode, the refusals and their order, the iteration count's low 16 bits, the
// salt length per mode, chunking, the counter layout, the empty message and
// copies of a prepared context.
#include "crypt/record_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::from_hex;
using testsupport::to_bytes;
using testsupport::to_hex;

// Checks the record cipher against keys, keystream blocks and tags rebuilt from the layers under
// it: PBKDF2, AES and HMAC-SHA1. Tests that need a ready context get one from prepared(), which
// derives it from the password and salt below, and several then copy it so that one derivation
// serves more than one message. Whole contexts are compared byte for byte, so a change anywhere in
// the derived state shows. Each encrypt call carries on from the counter, position and HMAC state
// that the previous one left, until cipher_finish yields the tag.
const Bytes password = to_bytes("correct horse battery");
// Sixteen bytes, more than either accepted mode takes: mode 1 uses 8 and mode 2 uses 12, which
// leaves a tail that must have no influence.
const Bytes salt = from_hex("a1b2c3d4e5f60718293a4b5c6d7e8f90");

// A refusal is recorded by EXPECT_EQ but does not stop the test, so the context is returned even
// then. The verifier goes to a local first, which lets callers that don't need it pass nothing.
RecordCipherContext prepared(int mode, std::uint32_t iterations = 10, const Bytes& s = salt,
                             std::uint8_t* verifier_out = nullptr) {
  RecordCipherContext context{};
  std::uint8_t verifier[2];
  EXPECT_EQ(cipher_begin(context, mode, password.data(), password.size(), s.data(), iterations, verifier),
            CipherBegin::ready);
  if (verifier_out != nullptr) std::memcpy(verifier_out, verifier, 2);
  return context;
}

// Compares the whole object, not just the keys, so the counter, position and HMAC state have to
// agree as well.
bool same_bytes(const RecordCipherContext& a, const RecordCipherContext& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Pbkdf2Sha1, Rfc6070Vectors) {
  struct Case {
    Bytes password;
    Bytes salt;
    std::uint32_t iterations;
    const char* key;
  } const cases[] = {
      {to_bytes("password"), to_bytes("salt"), 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {to_bytes("password"), to_bytes("salt"), 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {to_bytes("password"), to_bytes("salt"), 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {to_bytes("passwordPASSWORDpassword"), to_bytes("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {Bytes{'p', 'a', 's', 's', 0, 'w', 'o', 'r', 'd'}, Bytes{'s', 'a', 0, 'l', 't'}, 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    // Two hex digits make one byte. The 50-digit key asks for 25 bytes, which needs a second
    // 20-byte SHA-1 block, and the 32-digit key asks for 16, which cuts the first block short.
    const std::size_t length = std::strlen(c.key) / 2;
    // One extra byte holding 0xee sits behind the requested length and must survive the call.
    Bytes out(length + 1, 0xee);
    pbkdf2_sha1(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations,
                out.data(), length);
    EXPECT_EQ(to_hex(out.data(), length), c.key);
    EXPECT_EQ(out[length], 0xee) << "wrote past the output";
  }
}

// Derived bytes [0, n) are the AES key, [n, 2n) the HMAC key and [2n, 2n+2)
// the verifier; only 4 * mode + 4 salt bytes take part.
TEST(RecordCipher, EachModeSplitsOneDerivationIntoKeysAndVerifier) {
  for (int mode = 1; mode <= max_key_mode; ++mode) {
    // Mode 1 gives n = 16, so bytes 0-15 and 16-31 are the keys and 32-33 the verifier. Mode 2
    // gives n = 24, with the verifier at 48-49.
    const std::size_t n = 8 * mode + 8;
    std::uint8_t verifier[2];
    const RecordCipherContext context = prepared(mode, 1000, salt, verifier);

    std::uint8_t derived[66];
    pbkdf2_sha1(password.data(), password.size(), salt.data(), 4 * mode + 4, 1000, derived,
                2 * n + 2);
    EXPECT_EQ(to_hex(verifier, 2), to_hex(derived + 2 * n, 2)) << mode;

    AesEncryptContext aes{};
    aes_expand_key(aes, derived, static_cast<std::uint32_t>(n));
    EXPECT_EQ(std::memcmp(&aes, &context.aes, sizeof aes), 0) << mode;

    HmacSha1Context hmac;
    hmac_start(hmac);
    hmac_add_key(hmac, derived + n, n);
    // The expected HMAC has its key but no message, so equality also shows that cipher_begin feeds
    // it no data.
    EXPECT_EQ(std::memcmp(&hmac, &context.hmac, sizeof hmac), 0) << mode;

    // Position 16 means that no keystream is left in the current block. The first byte encrypted
    // therefore steps the counter from 0 to 1 before a block is made.
    EXPECT_EQ(context.position, 16u);
    EXPECT_EQ(to_hex(context.counter, 16), std::string(32, '0'));
  }
}

// The longest password accepted is 128 bytes. Rows with 129 bytes and a bad mode fix the order of
// the checks: the length is reported, not the mode. An empty password is accepted.
TEST(RecordCipher, RefusalsComeBeforeAnyWriteAndLengthBeforeMode) {
  struct Case {
    std::size_t password_length;
    int mode;
    CipherBegin result;
  } const cases[] = {
      {129, 1, CipherBegin::password_too_long},  {129, 0, CipherBegin::password_too_long},
      {129, 3, CipherBegin::password_too_long},  {129, -1, CipherBegin::password_too_long},
      {8, 0, CipherBegin::mode_refused},         {8, 3, CipherBegin::mode_refused},
      {8, -1, CipherBegin::mode_refused},        {128, 0, CipherBegin::mode_refused},
      {128, 1, CipherBegin::ready},              {0, 2, CipherBegin::ready},
  };
  const Bytes long_password(129, 'p');
  for (const Case& c : cases) {
    RecordCipherContext context;
    // A known fill makes a write visible: after a refusal both the context and the verifier must
    // still hold 0x5a throughout.
    std::memset(&context, 0x5a, sizeof context);
    std::uint8_t verifier[2] = {0x5a, 0x5a};
    EXPECT_EQ(cipher_begin(context, c.mode, long_password.data(), c.password_length, salt.data(), 1, verifier),
              c.result)
        << c.password_length << " / " << c.mode;
    if (c.result != CipherBegin::ready) {
      RecordCipherContext untouched;
      std::memset(&untouched, 0x5a, sizeof untouched);
      EXPECT_TRUE(same_bytes(context, untouched)) << c.password_length << " / " << c.mode;
      EXPECT_EQ(verifier[0], 0x5a);
      EXPECT_EQ(verifier[1], 0x5a);
    }
  }
}

// 65539 mod 65536 is 3, so it must match a count of 3. The count of 4 is the control: without it,
// a derivation that ignored the count would pass too.
TEST(RecordCipher, IterationCountCountsModulo65536) {
  std::uint8_t v3[2], v65539[2], v4[2];
  const RecordCipherContext three = prepared(1, 3, salt, v3);
  const RecordCipherContext wrapped = prepared(1, 65536 + 3, salt, v65539);
  const RecordCipherContext four = prepared(1, 4, salt, v4);
  EXPECT_TRUE(same_bytes(three, wrapped));
  EXPECT_EQ(to_hex(v3, 2), to_hex(v65539, 2));
  EXPECT_FALSE(same_bytes(three, four));
}

TEST(RecordCipher, SaltBytesBeyondTheModesSaltLengthAreIgnored) {
  for (int mode = 1; mode <= max_key_mode; ++mode) {
    const std::size_t used = 4 * mode + 4;
    Bytes after = salt;
    // For mode 1 this flips bytes 8-15 and for mode 2 bytes 12-15, all outside the part used. The
    // single bit changed in `inside` is in the last byte that counts, 7 or 11, so the two salts
    // pin the boundary from both sides.
    for (std::size_t i = used; i < after.size(); ++i) after[i] ^= 0xff;
    Bytes inside = salt;
    inside[used - 1] ^= 0x01;
    std::uint8_t v_base[2], v_after[2], v_inside[2];
    const RecordCipherContext base = prepared(mode, 5, salt, v_base);
    EXPECT_TRUE(same_bytes(base, prepared(mode, 5, after, v_after))) << mode;
    EXPECT_EQ(to_hex(v_base, 2), to_hex(v_after, 2)) << mode;
    EXPECT_FALSE(same_bytes(base, prepared(mode, 5, inside, v_inside))) << mode;
  }
}

TEST(RecordCipher, ChunkingChangesNeitherCiphertextNorTag) {
  const RecordCipherContext base = prepared(1);
  const Bytes plaintext = testsupport::random_bytes(1357, 5);

  RecordCipherContext whole = base;
  Bytes one_call = plaintext;
  cipher_encrypt(whole, one_call.data(), one_call.size());

  RecordCipherContext chunked = base;
  Bytes pieces = plaintext;
  std::size_t at = 0;
  // The sizes add up to 1357 and end both inside a block and on its edge: after 5, 25 and 32
  // bytes, for instance. The zero must leave the state alone.
  for (std::size_t size : {5u, 20u, 7u, 300u, 1024u, 0u, 1u}) {
    cipher_encrypt(chunked, pieces.data() + at, size);
    at += size;
  }
  ASSERT_EQ(at, plaintext.size());
  EXPECT_EQ(pieces, one_call);
  EXPECT_NE(pieces, plaintext);

  // 1357 = 84 * 16 + 13, so the 85th block is in use and 13 of its bytes are spent.
  EXPECT_EQ(chunked.counter[0], 85);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(chunked.counter[i], 0) << i;
  EXPECT_EQ(chunked.position, 13u);

  std::uint8_t tag_whole[10], tag_chunked[10];
  cipher_finish(whole, tag_whole);
  cipher_finish(chunked, tag_chunked);
  EXPECT_EQ(to_hex(tag_whole, 10), to_hex(tag_chunked, 10));

  // Counter mode is its own inverse.
  RecordCipherContext again = base;
  // Starts from the untouched base, because the keystream has to begin again at block 1 to line up
  // with the ciphertext.
  ctr_crypt(again, pieces.data(), pieces.size());
  EXPECT_EQ(pieces, plaintext);
}

// Block k of the keystream encrypts k in counter bytes 0-7, low byte first;
// the carry runs from byte 0 upwards and stops after byte 7.
TEST(RecordCipher, KeystreamBlocksEncryptTheLittleEndianCounter) {
  RecordCipherContext context = prepared(2);
  const AesEncryptContext aes = context.aes;
  // Builds a counter block from its leading bytes, with the rest zero, and encrypts it directly,
  // independently of the context's own counter.
  auto aes_of = [&](std::initializer_list<std::uint8_t> leading) {
    std::uint8_t block[16] = {};
    std::copy(leading.begin(), leading.end(), block);
    aes_encrypt_block(aes, block, block);
    return to_hex(block, 16);
  };
  // Encrypting zeros exposes the keystream itself. It takes 256 blocks to make byte 0 overflow:
  // the block at index 255 uses counter 256, stored as 00 01.
  Bytes stream(256 * 16, 0);
  ctr_crypt(context, stream.data(), stream.size());
  EXPECT_EQ(to_hex(stream.data(), 16), aes_of({1}));
  EXPECT_EQ(to_hex(stream.data() + 254 * 16, 16), aes_of({0xff}));
  EXPECT_EQ(to_hex(stream.data() + 255 * 16, 16), aes_of({0x00, 0x01}));

  // Sets the 64-bit counter to its maximum, and position 16 forces a new block. The step wraps it
  // to zero and byte 8 must stay 0, so the block encrypted is all zeros.
  std::memset(context.counter, 0xff, 8);
  context.position = 16;
  std::uint8_t wrapped[16] = {};
  ctr_crypt(context, wrapped, 16);
  EXPECT_EQ(to_hex(wrapped, 16), aes_of({}));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(context.counter[i], 0) << i;
}

// With no data the tag is the truncated HMAC of the empty message; calls
// with length 0 add nothing.
TEST(RecordCipher, EmptyMessageStillHasATag) {
  RecordCipherContext base = prepared(2);
  std::uint8_t derived[50];
  // Repeats by hand what prepared(2) does: 12 salt bytes, its default of 10 iterations, and 2 * 24
  // + 2 = 50 bytes of output.
  pbkdf2_sha1(password.data(), password.size(), salt.data(), 12, 10, derived, 50);
  HmacSha1Context hmac;
  hmac_start(hmac);
  hmac_add_key(hmac, derived + 24, 24);
  std::uint8_t expected[20];
  hmac_finish(hmac, expected, 20);

  RecordCipherContext no_call = base;
  RecordCipherContext zero_calls = base;
  // A null pointer has to be accepted when the length is 0.
  cipher_encrypt(zero_calls, nullptr, 0);
  cipher_encrypt(zero_calls, nullptr, 0);
  std::uint8_t tag[12];
  for (RecordCipherContext* context : {&no_call, &zero_calls}) {
    // The tag is 10 bytes long; the two fill bytes behind it show that cipher_finish writes no
    // more.
    std::memset(tag, 0xee, sizeof tag);
    cipher_finish(*context, tag);
    EXPECT_EQ(to_hex(tag, 10), to_hex(expected, 10));
    EXPECT_EQ(tag[10], 0xee);
    EXPECT_EQ(tag[11], 0xee);
  }
}

TEST(RecordCipher, CopiesOfAPreparedContextGiveEqualOutput) {
  const RecordCipherContext base = prepared(1);
  const Bytes plaintext = testsupport::random_bytes(700, 9);
  // The copies must share no state. `second` is encrypted only after `first` and `other` have
  // moved on, so anything held in common would change its ciphertext or tag.
  RecordCipherContext first = base;
  RecordCipherContext second = base;
  Bytes a = plaintext, b = plaintext;
  cipher_encrypt(first, a.data(), a.size());
  // A record encrypted in between on a third copy leaves the others alone.
  RecordCipherContext other = base;
  Bytes c = testsupport::random_bytes(300, 10);
  cipher_encrypt(other, c.data(), c.size());
  cipher_encrypt(second, b.data(), b.size());
  std::uint8_t tag_a[10], tag_b[10];
  cipher_finish(first, tag_a);
  cipher_finish(second, tag_b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(to_hex(tag_a, 10), to_hex(tag_b, 10));
}

}  // namespace
