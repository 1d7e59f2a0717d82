// HMAC-SHA1 (RFC 2104): SHA-1((K ^ opad) || SHA-1((K ^ ipad) || message)).
//
// Keys of up to 64 bytes wait in the key block; a key that grows past one
// block is streamed into the hash state instead and replaced by its digest
// when the key phase closes, as the standard requires for long keys. The
// outer pad is made from the inner one by one XOR with 0x36 ^ 0x5c = 0x6a,
// so the raw key never has to be kept beside the pads.
//
// The key phase and the finish hash key material (the pads; in PBKDF2 also
// the derived bytes), so they use the secret forms of SHA-1, which leave no
// copy on the stack. Only the message data of hmac_add_data takes the plain,
// faster form.
#include "crypt/hmac_sha1.h"

#include <cstring>
#include <limits>

#include "common/secure_wipe.h"

namespace palmdoc {

namespace {

constexpr std::uint8_t inner_pad = 0x36;
constexpr std::uint8_t inner_to_outer_pad = 0x36 ^ 0x5c;

void close_key_phase(HmacSha1Context& context) {
  if (context.key_length > 64) {
    sha1_finish_secret(context.hash, context.key_block);
    context.key_length = sha1_digest_size;
  }
  // Here the key length is 0..64: the bytes held in the key block.
  const auto held = static_cast<std::size_t>(context.key_length);
  std::memset(context.key_block + held, 0, sizeof context.key_block - held);
  xor_secret(context.key_block, inner_pad, sizeof context.key_block);
  sha1_start(context.hash);
  sha1_add_secret(context.hash, context.key_block, sizeof context.key_block);
  context.key_length = -1;
}

}  // namespace

void hmac_start(HmacSha1Context& context) { std::memset(&context, 0, sizeof context); }

bool hmac_add_key(HmacSha1Context& context, const std::uint8_t* key, std::size_t length) {
  if (context.key_length == -1) return false;
  const std::size_t held = static_cast<std::size_t>(context.key_length);
  if (held <= 64 && length <= 64 - held) {
    copy_secret(context.key_block + held, key, length);
  } else {
    if (held <= 64) {
      sha1_start(context.hash);
      sha1_add_secret(context.hash, context.key_block, held);
    }
    sha1_add_secret(context.hash, key, length);
  }
  // Past one block the exact count no longer matters, only that it stays
  // above 64; saturate instead of overflowing on absurd key lengths.
  constexpr std::size_t limit = std::numeric_limits<std::int32_t>::max();
  context.key_length = static_cast<std::int32_t>(length >= limit - held ? limit : held + length);
  return true;
}

void hmac_add_data(HmacSha1Context& context, const std::uint8_t* data, std::size_t length) {
  if (context.key_length != -1) close_key_phase(context);
  if (length != 0) sha1_add(context.hash, data, length);
}

void hmac_finish(HmacSha1Context& context, std::uint8_t* result, std::size_t length) {
  if (context.key_length != -1) close_key_phase(context);
  std::uint8_t inner[sha1_digest_size];
  std::uint8_t value[sha1_digest_size];
  // From here on every block holds key material or, in PBKDF2, derived
  // bytes: the secret forms leave no copy of them on the stack.
  sha1_finish_secret(context.hash, inner);
  xor_secret(context.key_block, inner_to_outer_pad, sizeof context.key_block);
  sha1_start(context.hash);
  sha1_add_secret(context.hash, context.key_block, sizeof context.key_block);
  sha1_add_secret(context.hash, inner, sizeof inner);
  sha1_finish_secret(context.hash, value);
  if (length > sizeof value) length = sizeof value;
  copy_secret(result, value, length);
  secure_wipe(inner);
  secure_wipe(value);
}

}  // namespace palmdoc
