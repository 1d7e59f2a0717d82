// HMAC-SHA1 (RFC 2104) with a key that may arrive in pieces.
//
// The key is gathered in the context until the first data arrives ("the key
// phase"); only then is it padded, turned into the inner pad and hashed. A
// context keyed this way but still in its key phase is the reusable starting
// point of any number of messages under that key: callers copy it instead of
// adding the key again. Everything is plain data for that reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "crypt/sha1.h"

namespace palmdoc {

struct HmacSha1Context {
  // Key phase: the key bytes so far, then zeros. After it: key XOR 0x36.
  // Inside hmac_finish: key XOR 0x5c.
  std::uint8_t key_block[64];
  // Hashes a key longer than one block during the key phase, then carries
  // the inner hash, and finally the outer one.
  Sha1Context hash;
  // 0..64: key bytes held in key_block; above 64: the key has gone into
  // `hash`; -1: the key phase is closed.
  std::int32_t key_length;
};
static_assert(std::is_trivially_copyable_v<HmacSha1Context>);

inline constexpr std::size_t hmac_sha1_size = 20;

// Zeroes the whole context (key length 0).
void hmac_start(HmacSha1Context& context);
// Appends a piece of key. Returns true, or false without changing anything
// once data has been added.
bool hmac_add_key(HmacSha1Context& context, const std::uint8_t* key, std::size_t length);
// Closes the key phase if it is open and adds the data.
void hmac_add_data(HmacSha1Context& context, const std::uint8_t* data, std::size_t length);
// Writes the first `length` bytes (at most 20) of the HMAC value. The context
// is spent afterwards.
void hmac_finish(HmacSha1Context& context, std::uint8_t* result, std::size_t length);

}  // namespace palmdoc
