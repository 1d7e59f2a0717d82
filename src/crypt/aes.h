// AES block encryption (FIPS 197) with 128-, 192- and 256-bit keys.
//
// The cipher is table driven and NOT constant-time: every round looks up
// 4 KB tables at positions that depend on the key and the data, so which
// cache lines it touches, and how long it takes, depend on the key. A
// process sharing the CPU caches with palmdoc while it runs (another user's
// program on the same machine, a neighbouring virtual machine) can in
// principle learn about the key by timing its own cache accesses. This is
// acceptable for a program that encrypts a document once on the user's own
// machine; it would not be for a server handling other people's keys.
//
// Only the forward cipher exists: the documents are encrypted in counter
// mode, which never needs the inverse cipher. The expanded key is plain data
// without pointers, so a record cipher that embeds it can be copied byte for
// byte to start each record from the same prepared key.
#pragma once

#include <cstdint>
#include <type_traits>

namespace palmdoc {

struct AesEncryptContext {
  // Four words per round key; 44, 52 or 60 are used. Word i holds bytes
  // 4i..4i+3 of the standard key schedule, byte 4i least significant.
  std::uint32_t round_keys[64];
  std::uint32_t rounds;  // 10, 12 or 14; 0 after a refused key length
  std::uint32_t status;  // 16 without a key, 17 once expanded; bit 0 = ready
};
static_assert(std::is_trivially_copyable_v<AesEncryptContext>);

// Expands a key whose length is given in bytes (16, 24, 32) or in bits
// (128, 192, 256). Returns true on success; false for any other length,
// leaving rounds 0 and status 16.
bool aes_expand_key(AesEncryptContext& schedule, const std::uint8_t* key, std::uint32_t key_length);

// Encrypts one 16-byte block; input and output may be the same block.
// Returns true, or false without touching the output when the schedule is
// not ready.
bool aes_encrypt_block(const AesEncryptContext& schedule, const std::uint8_t* input, std::uint8_t* output);

}  // namespace palmdoc
