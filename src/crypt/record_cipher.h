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

struct RecordCipherContext {
  std::uint8_t counter[16];    // bytes 0-7: block counter, low byte first; 8-15: zero
  std::uint8_t keystream[16];  // AES of the current counter block
  AesEncryptContext aes;
  HmacSha1Context hmac;            // keyed, key phase still open after cipher_begin
  std::uint32_t position;          // next keystream byte, 16 = block used up
  std::uint32_t password_length;   // recorded by cipher_begin, never read back
  std::int32_t mode;               // recorded by cipher_begin, never read back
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

// Derives the keys of mode 1, 2 or 3 (AES-128/192/256, using 8, 12 or 16
// salt bytes; only the low 16 bits of the iteration count count) and
// prepares the context. Returns 0; -100 for a password longer than 128
// bytes; -101 for a mode outside 1..3. On failure nothing is written.
int cipher_begin(int mode, const std::uint8_t* password, std::size_t password_length,
                 const std::uint8_t* salt, std::uint32_t iteration_count, std::uint8_t* verifier,
                 RecordCipherContext& context);

// Encrypts in place and authenticates the ciphertext. Splitting a message
// over several calls does not change the ciphertext or the tag.
void cipher_encrypt(std::uint8_t* data, std::size_t length, RecordCipherContext& context);

// Writes the 10-byte tag and returns 10. The context is spent afterwards.
int cipher_finish(std::uint8_t* tag, RecordCipherContext& context);

// The counter-mode transform alone, in place; it is its own inverse.
void ctr_crypt(RecordCipherContext& context, std::uint8_t* data, std::size_t length);
