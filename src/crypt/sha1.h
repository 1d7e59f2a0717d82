// SHA-1 (FIPS 180) with its compression function exposed.
//
// The document encryption needs SHA-1 in two ways: as a hash under HMAC, and
// as a bare compression function that the salt generator runs over chaining
// values and blocks of its own. So the compression function works on the
// context's chaining words and block buffer alone and touches nothing else.
// The context is plain data, so a running hash can be copied byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace palmdoc {

struct Sha1Context {
  std::uint32_t byte_count[2];        // bytes added, low word first (64-bit total)
  std::uint32_t chaining[5];          // H0..H4
  alignas(4) std::uint8_t block[64];  // the current block, bytes in arrival order
};
static_assert(std::is_trivially_copyable_v<Sha1Context>);

inline constexpr std::size_t sha1_digest_size = 20;
inline constexpr std::size_t sha1_block_size = 64;

void sha1_start(Sha1Context& context);
void sha1_add(Sha1Context& context, const std::uint8_t* data, std::size_t length);
// Writes the 20-byte digest. The context must be started again before reuse.
void sha1_finish(Sha1Context& context, std::uint8_t* digest);
// Compresses the block buffer into the chaining words; the byte count is left
// as it was.
void sha1_compress(Sha1Context& context);

// The same three for bytes that are key material. They give the same
// results; in addition each compression wipes the message schedule it built
// on the stack (the block in another form), and the bytes are moved without
// the C library's copy, whose vector registers would keep the last of them.
// The plain forms skip that work, for the hashing of record data.
void sha1_add_secret(Sha1Context& context, const std::uint8_t* data, std::size_t length);
void sha1_finish_secret(Sha1Context& context, std::uint8_t* digest);

}  // namespace palmdoc
