// Writing encrypted records. The expensive part, the key derivation, runs once
// in crypt_begin; a record costs a copy of the prepared context, the counter
// mode over its body and the HMAC over the ciphertext. The body passes through
// a 1024-byte working area, so the plaintext is never changed in place and no
// buffer grows with the record.
#include "crypt/encryption_state.h"

#include <cstring>

#include "crypt/password_prep.h"
#include "common/byte_order.h"
#include "common/secure_wipe.h"

namespace palmdoc {

namespace {

constexpr std::size_t piece_size = 1024;

}  // namespace

bool crypt_begin(EncryptionState& state, const KeyText& text, std::uint16_t iterations, std::uint8_t flags,
                 bool hotsync, EntropyFunction entropy) {
  if (check_key_text_length(text.length, hotsync) != KeyTextLength::accepted) return false;

  state.record_flags = flags;
  state.iteration_count = iterations;

  std::uint8_t prepared[prepared_key_capacity];
  const std::size_t prepared_length = scramble_password(text.bytes, prepared, hotsync);
  const int mode = key_mode_for(text.length);
  const std::size_t salt_length = salt_length_for(mode);

  // The salt comes first, from a pool that lives only for this call.
  EntropyPool pool;
  pool_begin(pool, entropy);
  std::memset(state.salt, 0, sizeof state.salt);
  pool_draw(pool, state.salt, salt_length);
  state.salt_length = static_cast<std::uint32_t>(salt_length);

  // Refuses only a mode other than 1 or 2 or a password above 128 bytes;
  // the length check above rules out both.
  cipher_begin(state.base_context, mode, prepared, prepared_length, state.salt, iterations, state.verifier);

  pool_end(pool);
  secure_wipe(prepared);
  return true;
}

std::size_t crypt_record_size(const EncryptionState& state, std::size_t length) {
  return length + state.salt_length + encrypted_record_overhead;
}

std::size_t crypt_record(const EncryptionState& state, const std::uint8_t* record, std::size_t length,
                         std::uint8_t* out) {
  const std::size_t prefix = length < encrypted_record_prefix ? length : encrypted_record_prefix;
  std::memcpy(out, record, prefix);
  return prefix + crypt_record_body(state, record + prefix, length - prefix, out + prefix);
}

std::size_t crypt_record_body(const EncryptionState& state, const std::uint8_t* body, std::size_t body_length,
                              std::uint8_t* out) {
  // Copied through general registers, like every keyed context (see
  // copy_secret).
  RecordCipherContext context;
  copy_secret(&context, &state.base_context, sizeof context);

  std::uint8_t* p = out;
  *p++ = encrypted_record_format;
  *p++ = state.record_flags;
  store_be16(p, state.iteration_count);
  p += 2;
  std::memcpy(p, state.salt, state.salt_length);
  p += state.salt_length;
  // Below 1000 iterations the verifier is left out: the two bytes are zero
  // and a reader can tell a wrong key only from the tag.
  const bool with_verifier = state.iteration_count >= verifier_iteration_threshold;
  *p++ = with_verifier ? state.verifier[0] : 0;
  *p++ = with_verifier ? state.verifier[1] : 0;

  std::uint8_t work[piece_size];
  for (std::size_t done = 0; done < body_length;) {
    const std::size_t take = body_length - done < piece_size ? body_length - done : piece_size;
    std::memcpy(work, body + done, take);
    cipher_encrypt(context, work, take);
    std::memcpy(p, work, take);
    p += take;
    done += take;
  }
  cipher_finish(context, p);
  p += record_tag_size;

  secure_wipe(work);
  secure_wipe(context);
  return static_cast<std::size_t>(p - out);
}

void crypt_end(EncryptionState& state) {
  secure_wipe(state.salt);
  state.salt_length = 0;
  secure_wipe(state.verifier);
  secure_wipe(state.base_context);
}

}  // namespace palmdoc
