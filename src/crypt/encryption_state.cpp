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

namespace {

constexpr std::size_t piece_size = 1024;

}  // namespace

int key_mode_for(std::size_t length) {
  if (length < 32) return 1;
  if (length < 48) return 2;
  return 3;
}

int crypt_begin(EncryptionState& state, const char* text, std::uint16_t iterations, std::uint8_t flags,
                bool hotsync, EntropyFunction entropy) {
  if (text == nullptr) return 1;
  const std::size_t length = std::strlen(text);
  if (length == 0 || (!hotsync && length < min_password_length) || length > max_key_text_length) return 2;

  state.record_flags = flags;
  state.iteration_count = iterations;

  std::uint8_t prepared[prepared_key_capacity];
  const std::size_t prepared_length = scramble_password(text, prepared, hotsync);
  const int mode = key_mode_for(length);
  const auto salt_length = static_cast<std::uint32_t>(4 * mode + 4);

  // The salt comes first, from a pool that lives only for this call.
  EntropyPool pool;
  pool_begin(entropy, pool);
  std::memset(state.salt, 0, sizeof state.salt);
  pool_draw(state.salt, salt_length, pool);
  state.salt_length = salt_length;

  // Fails only for a mode outside 1..3 or a password above 128 bytes; the
  // checks above rule out both.
  cipher_begin(mode, prepared, prepared_length, state.salt, iterations, state.verifier, state.base_context);

  pool_end(pool);
  secure_wipe(prepared);
  return 0;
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
  RecordCipherContext context = state.base_context;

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
    cipher_encrypt(work, take, context);
    std::memcpy(p, work, take);
    p += take;
    done += take;
  }
  p += cipher_finish(p, context);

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
