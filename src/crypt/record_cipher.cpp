// PBKDF2-HMAC-SHA1 key derivation and the counter-mode record cipher.
//
// PBKDF2 keys HMAC with the password once and hashes the salt once; each
// iteration then starts from a copy of one of those two states, so an
// iteration costs four SHA-1 compressions and never touches the password
// again.
//
// Everything derived from the password lives in local buffers only as long
// as needed and is wiped before returning.
#include "crypt/record_cipher.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/secure_wipe.h"

namespace palmdoc {

void pbkdf2_sha1(const std::uint8_t* password, std::size_t password_length,
                 const std::uint8_t* salt, std::size_t salt_length, std::uint32_t iteration_count,
                 std::uint8_t* output, std::size_t output_length) {
  HmacSha1Context key_state;
  hmac_start(key_state);
  hmac_add_key(key_state, password, password_length);
  // Keyed states are copied through general registers (see copy_secret).
  HmacSha1Context salt_state;
  copy_secret(&salt_state, &key_state, sizeof salt_state);
  hmac_add_data(salt_state, salt, salt_length);

  HmacSha1Context work;
  std::uint8_t t[hmac_sha1_size];
  std::uint8_t u[hmac_sha1_size];
  for (std::uint32_t block = 1; output_length != 0; ++block) {
    std::memset(t, 0, sizeof t);
    std::uint8_t index[4];
    store_be32(index, block);
    copy_secret(&work, &salt_state, sizeof work);
    hmac_add_data(work, index, sizeof index);
    hmac_finish(work, u, sizeof u);
    for (std::size_t j = 0; j < sizeof t; ++j) t[j] ^= u[j];
    for (std::uint32_t i = 1; i < iteration_count; ++i) {
      copy_secret(&work, &key_state, sizeof work);
      hmac_add_data(work, u, sizeof u);
      hmac_finish(work, u, sizeof u);
      for (std::size_t j = 0; j < sizeof t; ++j) t[j] ^= u[j];
    }
    const std::size_t take = output_length < sizeof t ? output_length : sizeof t;
    copy_secret(output, t, take);
    output += take;
    output_length -= take;
  }
  secure_wipe(key_state);
  secure_wipe(salt_state);
  secure_wipe(work);
  secure_wipe(t);
  secure_wipe(u);
}

CipherBegin cipher_begin(RecordCipherContext& context, int mode, const std::uint8_t* password,
                         std::size_t password_length, const std::uint8_t* salt, std::uint32_t iteration_count,
                         std::uint8_t* verifier) {
  if (password_length > max_password_length) return CipherBegin::password_too_long;
  if (mode < 1 || mode > max_key_mode) return CipherBegin::mode_refused;

  // The derived bytes are the AES key, an HMAC key of the same size and the
  // verifier, in that order.
  const std::size_t key_size = 8 * static_cast<std::size_t>(mode) + 8;
  std::uint8_t derived[2 * (8 * max_key_mode + 8) + record_verifier_size];
  pbkdf2_sha1(password, password_length, salt, salt_length_for(mode), iteration_count % 65536, derived,
              2 * key_size + record_verifier_size);

  context.position = 16;
  std::memset(context.counter, 0, sizeof context.counter);
  aes_expand_key(context.aes, derived, static_cast<std::uint32_t>(key_size));
  hmac_start(context.hmac);
  hmac_add_key(context.hmac, derived + key_size, key_size);
  verifier[0] = derived[2 * key_size];
  verifier[1] = derived[2 * key_size + 1];
  secure_wipe(derived);
  return CipherBegin::ready;
}

void ctr_crypt(RecordCipherContext& context, std::uint8_t* data, std::size_t length) {
  std::uint32_t position = context.position;
  for (std::size_t i = 0; i < length; ++i) {
    if (position == 16) {
      // A 64-bit counter: a carry out of byte 7 is dropped and bytes 8-15
      // stay zero for good.
      store_le64(context.counter, load_le64(context.counter) + 1);
      aes_encrypt_block(context.aes, context.counter, context.keystream);
      position = 0;
    }
    data[i] ^= context.keystream[position++];
  }
  context.position = position;
}

void cipher_encrypt(RecordCipherContext& context, std::uint8_t* data, std::size_t length) {
  ctr_crypt(context, data, length);
  hmac_add_data(context.hmac, data, length);
}

void cipher_finish(RecordCipherContext& context, std::uint8_t* tag) {
  hmac_finish(context.hmac, tag, record_tag_size);
}

}  // namespace palmdoc
