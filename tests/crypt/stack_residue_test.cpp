// Key material must not outlive the calls that handle it on the stack.
//
// The stack below a caller's frame keeps whatever the calls it made left
// there until later calls overwrite it. The test zeroes that area, runs a
// whole encryption or decryption (begin, one record, end), copies the area
// before anything else can touch it, and looks in the copy for the keys in
// every form the hashing handles them: raw, XORed with the HMAC pads, and as
// SHA-1 message words (each group of four bytes in host order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/secure_wipe.h"
#include "crypt/decryption_state.h"
#include "crypt/encryption_state.h"
#include "crypt/key_text.h"
#include "crypt/password_prep.h"
#include "crypt/record_cipher.h"
#include "support/test_support.h"

using namespace palmdoc;
using testsupport::fixed_entropy;

#if defined(__SANITIZE_ADDRESS__)
#define PALMDOC_STACK_IS_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALMDOC_STACK_IS_INSTRUMENTED 1
#endif
#endif

namespace {

using testsupport::Bytes;

constexpr std::size_t scanned_size = 32 * 1024;
std::uint8_t stack_copy[scanned_size];

// Zeroes the stack below the caller's frame (and makes sure it is mapped).
__attribute__((noinline)) void clear_stack_below() {
  std::uint8_t area[scanned_size + 4096];
  secure_wipe(area, sizeof area);
}

// Copies the stack below the caller's frame as the last calls left it. A
// plain loop without calls, so that nothing is written there first.
__attribute__((noinline)) void copy_stack_below() {
  const volatile std::uint8_t* top = static_cast<const volatile std::uint8_t*>(__builtin_frame_address(0));
  const volatile std::uint8_t* bottom = top - scanned_size;
  for (std::size_t i = 0; i < scanned_size; ++i) stack_copy[i] = bottom[i];
}

const char* const key_text = "correct+horse+battery";

KeyText key() {
  KeyText text{};
  key_text_assign(text, key_text, std::strlen(key_text));
  return text;
}

struct Needle {
  std::string name;
  Bytes bytes;
};

// The first eight bytes of `key` XOR `pad`, raw and as two message words.
void add_forms(std::vector<Needle>& needles, const std::string& name, const std::uint8_t* key, std::uint8_t pad) {
  Bytes raw(8), words(8);
  for (std::size_t i = 0; i < 8; ++i) raw[i] = key[i] ^ pad;
  for (std::size_t w = 0; w < 2; ++w) {
    const std::uint32_t word = (std::uint32_t{raw[4 * w]} << 24) | (std::uint32_t{raw[4 * w + 1]} << 16) |
                               (std::uint32_t{raw[4 * w + 2]} << 8) | raw[4 * w + 3];
    std::memcpy(words.data() + 4 * w, &word, 4);
  }
  const std::string suffix = pad == 0 ? "" : pad == 0x36 ? " XOR inner pad" : " XOR outer pad";
  needles.push_back({name + suffix + " (raw bytes)", raw});
  needles.push_back({name + suffix + " (message words)", words});
}

struct Keys {
  EncryptionState writer{};
  Bytes record;  // one encrypted record under the writer's keys
  std::vector<Needle> needles;
};

Keys make_keys(std::uint16_t iterations) {
  Keys keys;
  EXPECT_TRUE(crypt_begin(keys.writer, key(), iterations, 0, false, fixed_entropy));
  const Bytes clear = {0, 5, 'h', 'e', 'l', 'l', 'o'};
  keys.record.resize(crypt_record_size(keys.writer, clear.size()));
  crypt_record(keys.writer, clear.data(), clear.size(), keys.record.data());

  std::uint8_t prepared[prepared_key_capacity];
  const std::size_t prepared_length = scramble_password(key_text, prepared, false);
  const int mode = key_mode_for(std::strlen(key_text));
  const std::size_t key_size = 8 * static_cast<std::size_t>(mode) + 8;
  std::uint8_t derived[66];
  pbkdf2_sha1(prepared, prepared_length, keys.writer.salt, keys.writer.salt_length, iterations, derived,
              2 * key_size + 2);
  for (std::uint8_t pad : {0x00, 0x36, 0x5c}) {
    add_forms(keys.needles, "HMAC key", derived + key_size, pad);
    add_forms(keys.needles, "prepared key text", prepared, pad);
  }
  add_forms(keys.needles, "AES key", derived, 0);
  return keys;
}

struct Work {
  const char* what;
  void (*run)(const Keys&);
};

__attribute__((noinline)) void encrypt_one(const Keys& keys) {
  EncryptionState state{};
  crypt_begin(state, key(), keys.writer.iteration_count, 0, false, fixed_entropy);
  const Bytes clear = {0, 5, 'h', 'e', 'l', 'l', 'o'};
  Bytes out(crypt_record_size(state, clear.size()));
  crypt_record(state, clear.data(), clear.size(), out.data());
  crypt_end(state);
}

__attribute__((noinline)) void decrypt_one(const Keys& keys) {
  DecryptionState state;
  decrypt_begin(state, key(), false);
  Bytes out(decrypted_record_size(state, keys.record.size()));
  EXPECT_EQ(decrypt_record(state, keys.record.data(), keys.record.size(), out.data()), RecordCheck::authentic);
  decrypt_end(state);
}

__attribute__((noinline)) void check_one(const Keys& keys) {
  DecryptionState state;
  decrypt_begin(state, key(), false);
  EXPECT_EQ(decrypt_check_record(state, keys.record.data(), keys.record.size()), RecordCheck::authentic);
  decrypt_end(state);
}

__attribute__((noinline)) void check_then_decrypt(const Keys& keys) {
  DecryptionState state;
  decrypt_begin(state, key(), false);
  EXPECT_EQ(decrypt_check_record(state, keys.record.data(), keys.record.size()), RecordCheck::authentic);
  Bytes out(decrypted_record_size(state, keys.record.size()));
  EXPECT_EQ(decrypt_record(state, keys.record.data(), keys.record.size(), out.data()), RecordCheck::authentic);
  decrypt_end(state);
}

TEST(StackResidue, NoKeyMaterialIsLeftBelowTheCaller) {
#ifdef PALMDOC_STACK_IS_INSTRUMENTED
  GTEST_SKIP() << "the sanitizer keeps locals off the real stack";
#endif
  const Work works[] = {
      {"encrypting a record", encrypt_one},
      {"decrypting a record", decrypt_one},
      {"checking a record", check_one},
      {"checking then decrypting a record", check_then_decrypt},
  };
  for (std::uint16_t iterations : {std::uint16_t{10}, std::uint16_t{1000}}) {
    const Keys keys = make_keys(iterations);
    for (const Work& work : works) {
      clear_stack_below();
      work.run(keys);
      copy_stack_below();
      for (const Needle& needle : keys.needles) {
        const std::uint8_t* begin = stack_copy;
        const std::uint8_t* end = stack_copy + scanned_size;
        for (const std::uint8_t* at = std::search(begin, end, needle.bytes.begin(), needle.bytes.end()); at != end;
             at = std::search(at + 1, end, needle.bytes.begin(), needle.bytes.end())) {
          ADD_FAILURE() << work.what << " (" << iterations << " iterations) left the " << needle.name << " "
                        << (end - at) << " bytes below the caller's frame";
        }
      }
    }
  }
}

}  // namespace
