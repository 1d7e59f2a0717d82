// SHA-1 (FIPS 180).
//
// The compression function first expands the sixteen block words into the
// full 80-word schedule and then runs the 80 steps written out in groups of
// five. Within a group the roles of the five working words rotate by one per
// step, so after five steps every word is back in its own variable and no
// step has to move words around; the whole function is straight-line code.
//
// Key material (the HMAC pads, and everything PBKDF2 hashes) goes through
// the _secret forms: they wipe the message schedule after each block and
// move the bytes without the C library, so that no copy of a key outlives
// the call on the stack. Record data takes the plain forms, which skip the
// wipe.
#include "crypt/sha1.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/secure_wipe.h"

namespace palmdoc {

namespace {

inline std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// The four twenty-step stages differ only in their logical function and
// their constant.
template <int Stage>
inline std::uint32_t stage_function(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  if constexpr (Stage == 0) return (b & c) | (~b & d);
  else if constexpr (Stage == 2) return (b & c) | (b & d) | (c & d);
  else return b ^ c ^ d;
}

template <int Stage>
constexpr std::uint32_t stage_constant =
    Stage == 0 ? 0x5a827999 : Stage == 1 ? 0x6ed9eba1 : Stage == 2 ? 0x8f1bbcdc : 0xca62c1d6;

// One step with the working words named as in the standard: the new 'a' is
// written into e's variable and b is rotated in place, which is exactly the
// standard's shift of the five words once the caller renames them.
template <int Stage>
inline void step(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t& e, std::uint32_t w) {
  e += rotl(a, 5) + stage_function<Stage>(b, c, d) + stage_constant<Stage> + w;
  b = rotl(b, 30);
}

template <int Stage>
inline void five_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                       std::uint32_t& e, const std::uint32_t* w) {
  step<Stage>(a, b, c, d, e, w[0]);
  step<Stage>(e, a, b, c, d, w[1]);
  step<Stage>(d, e, a, b, c, w[2]);
  step<Stage>(c, d, e, a, b, w[3]);
  step<Stage>(b, c, d, e, a, w[4]);
}

// The compression function. With WipeSchedule the 80-word message schedule,
// which holds the block in another form, is wiped before returning; blocks
// of key material need that, record data does not pay for it.
template <bool WipeSchedule>
void compress(Sha1Context& context) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(context.block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = context.chaining[0], b = context.chaining[1], c = context.chaining[2],
                d = context.chaining[3], e = context.chaining[4];
  five_steps<0>(a, b, c, d, e, w + 0);
  five_steps<0>(a, b, c, d, e, w + 5);
  five_steps<0>(a, b, c, d, e, w + 10);
  five_steps<0>(a, b, c, d, e, w + 15);
  five_steps<1>(a, b, c, d, e, w + 20);
  five_steps<1>(a, b, c, d, e, w + 25);
  five_steps<1>(a, b, c, d, e, w + 30);
  five_steps<1>(a, b, c, d, e, w + 35);
  five_steps<2>(a, b, c, d, e, w + 40);
  five_steps<2>(a, b, c, d, e, w + 45);
  five_steps<2>(a, b, c, d, e, w + 50);
  five_steps<2>(a, b, c, d, e, w + 55);
  five_steps<3>(a, b, c, d, e, w + 60);
  five_steps<3>(a, b, c, d, e, w + 65);
  five_steps<3>(a, b, c, d, e, w + 70);
  five_steps<3>(a, b, c, d, e, w + 75);
  context.chaining[0] += a;
  context.chaining[1] += b;
  context.chaining[2] += c;
  context.chaining[3] += d;
  context.chaining[4] += e;
  if constexpr (WipeSchedule) secure_wipe(w);
}

template <bool Secret>
void add(Sha1Context& context, const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  std::size_t used = context.byte_count[0] % sha1_block_size;
  const std::uint64_t count =
      ((std::uint64_t{context.byte_count[1]} << 32) | context.byte_count[0]) + length;
  context.byte_count[0] = static_cast<std::uint32_t>(count);
  context.byte_count[1] = static_cast<std::uint32_t>(count >> 32);
  while (length != 0) {
    std::size_t take = sha1_block_size - used;
    if (take > length) take = length;
    if constexpr (Secret) {
      copy_secret(context.block + used, data, take);  // see secure_wipe.h
    } else {
      std::memcpy(context.block + used, data, take);
    }
    data += take;
    length -= take;
    used += take;
    if (used == sha1_block_size) {
      compress<Secret>(context);
      used = 0;
    }
  }
}

template <bool Secret>
void finish(Sha1Context& context, std::uint8_t* digest) {
  std::size_t used = context.byte_count[0] % sha1_block_size;
  const std::uint64_t bits =
      ((std::uint64_t{context.byte_count[1]} << 32) | context.byte_count[0]) << 3;
  context.block[used++] = 0x80;
  if (used > sha1_block_size - 8) {
    std::memset(context.block + used, 0, sha1_block_size - used);
    compress<Secret>(context);
    used = 0;
  }
  std::memset(context.block + used, 0, sha1_block_size - 8 - used);
  store_be32(context.block + 56, static_cast<std::uint32_t>(bits >> 32));
  store_be32(context.block + 60, static_cast<std::uint32_t>(bits));
  compress<Secret>(context);
  for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, context.chaining[i]);
}

}  // namespace

void sha1_start(Sha1Context& context) {
  context.byte_count[0] = 0;
  context.byte_count[1] = 0;
  context.chaining[0] = 0x67452301;
  context.chaining[1] = 0xefcdab89;
  context.chaining[2] = 0x98badcfe;
  context.chaining[3] = 0x10325476;
  context.chaining[4] = 0xc3d2e1f0;
}

void sha1_compress(Sha1Context& context) { compress<false>(context); }
void sha1_add(Sha1Context& context, const std::uint8_t* data, std::size_t length) { add<false>(context, data, length); }
void sha1_finish(Sha1Context& context, std::uint8_t* digest) { finish<false>(context, digest); }

void sha1_add_secret(Sha1Context& context, const std::uint8_t* data, std::size_t length) {
  add<true>(context, data, length);
}
void sha1_finish_secret(Sha1Context& context, std::uint8_t* digest) { finish<true>(context, digest); }

}  // namespace palmdoc
