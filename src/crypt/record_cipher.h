// Key derivation and the authenticated counter-mode cipher of one document.
//
// One PBKDF2-HMAC-SHA1 run turns the password and the salt into an AES key,
// an HMAC-SHA1 key of the same length and a 2-byte password verifier. Record
// data is then encrypted with AES in counter mode and the ciphertext is
// authenticated with HMAC-SHA1 cut to 10 bytes.
//
// The counter block holds a 64-bit counter in bytes 0-7, least significant
// byte first, and zeros in bytes 8-15; it starts at zero and is incremented
// before each block, so every message under a key starts at counter 1. A
// prepared context is plain data: each record is encrypted on a byte-for-byte
// copy of it, which replays the key setup at the cost of a memcpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "crypt/aes.h"
#include "crypt/hmac_sha1.h"
#include "crypt/key_text.h"

namespace palmdoc {

struct RecordCipherContext {
  std::uint8_t counter[16];    // bytes 0-7: block counter, low byte first; 8-15: zero
  std::uint8_t keystream[16];  // AES of the current counter block
  AesEncryptContext aes;
  HmacSha1Context hmac;    // keyed, key phase still open after cipher_begin
  std::uint32_t position;  // next keystream byte, 16 = block used up
};
static_assert(std::is_trivially_copyable_v<RecordCipherContext>);

inline constexpr std::size_t record_tag_size = 10;
inline constexpr std::size_t record_verifier_size = 2;
inline constexpr std::size_t max_password_length = 128;

// PBKDF2 (RFC 2898) with HMAC-SHA1; writes exactly output_length bytes. An
// iteration count of 0 runs one iteration, like 1.
void pbkdf2_sha1(const std::uint8_t* password, std::size_t password_length,
                 const std::uint8_t* salt, std::size_t salt_length, std::uint32_t iteration_count,
                 std::uint8_t* output, std::size_t output_length);

enum class CipherBegin {
  ready,
  password_too_long,  // above 128 bytes; checked first
  mode_refused,       // a key mode other than 1 or 2
};

// Derives the keys of key mode 1 or 2 (AES-128 or AES-192, using the first
// 8 or 12 salt bytes; only the low 16 bits of the iteration count count),
// writes the 2-byte verifier and prepares the context. On failure nothing
// is written.
CipherBegin cipher_begin(RecordCipherContext& context, int mode, const std::uint8_t* password,
                         std::size_t password_length, const std::uint8_t* salt, std::uint32_t iteration_count,
                         std::uint8_t* verifier);

// Encrypts in place and authenticates the ciphertext. Splitting a message
// over several calls does not change the ciphertext or the tag.
void cipher_encrypt(RecordCipherContext& context, std::uint8_t* data, std::size_t length);

// Writes the record_tag_size (10) bytes of the tag. The context is spent
// afterwards.
void cipher_finish(RecordCipherContext& context, std::uint8_t* tag);

// The counter-mode transform alone, in place; it is its own inverse.
void ctr_crypt(RecordCipherContext& context, std::uint8_t* data, std::size_t length);

}  // namespace palmdoc
