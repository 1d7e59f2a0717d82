// Checking and decrypting stored records. The check authenticates the
// ciphertext exactly as the writer did (HMAC-SHA1 over the ciphertext, cut to
// 10 bytes) on a copy of the prepared context; the counter mode then runs on
// the same copy, whose keystream state the HMAC has not touched.
#include "crypt/decryption_state.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/constant_time.h"
#include "common/secure_wipe.h"

namespace {

// Where the fields of a stored record start, for a salt of S bytes.
constexpr std::size_t format_at = encrypted_record_prefix;
constexpr std::size_t iterations_at = format_at + 2;
constexpr std::size_t salt_at = iterations_at + 2;

// Checks the record and leaves `context` ready to decrypt its body. The
// keys are derived from the first well-formed record; any later record must
// name the same salt and iteration count.
RecordCheck authenticate(DecryptionState& state, const std::uint8_t* record, std::size_t length,
                         RecordCipherContext& context) {
  const std::size_t s = state.salt_length;
  if (length < encrypted_record_prefix + s + encrypted_record_overhead) return RecordCheck::not_authentic;
  if (record[format_at] != encrypted_record_format) return RecordCheck::not_authentic;

  const std::uint16_t iterations = load_be16(record + iterations_at);
  const std::uint8_t* salt = record + salt_at;
  if (state.keyed) {
    if (iterations != state.iteration_count || std::memcmp(salt, state.salt, s) != 0) {
      return RecordCheck::other_salt;
    }
  } else {
    // No writer uses more than 1000 iterations; more would only make the
    // one derivation dearer.
    if (iterations == 0 || iterations > max_iteration_count) return RecordCheck::not_authentic;
    std::memcpy(state.salt, salt, s);
    state.iteration_count = iterations;
    cipher_begin(state.base_context, state.mode, state.prepared, state.prepared_length, state.salt, iterations,
                 state.verifier);
    state.keyed = true;
  }

  const std::uint8_t* verifier = salt + s;
  if (iterations >= verifier_iteration_threshold &&
      !constant_time_equal(verifier, state.verifier, record_verifier_size)) {
    return RecordCheck::not_authentic;
  }

  const std::uint8_t* ciphertext = verifier + record_verifier_size;
  const std::size_t ciphertext_length = length - encrypted_record_prefix - s - encrypted_record_overhead;
  context = state.base_context;
  HmacSha1Context mac = context.hmac;
  hmac_add_data(mac, ciphertext, ciphertext_length);
  std::uint8_t tag[record_tag_size];
  hmac_finish(mac, tag, sizeof tag);
  const bool authentic = constant_time_equal(tag, ciphertext + ciphertext_length, sizeof tag);
  secure_wipe(mac);
  secure_wipe(tag);
  return authentic ? RecordCheck::authentic : RecordCheck::not_authentic;
}

}  // namespace

bool decrypt_begin(DecryptionState& state, const KeyText& text, bool hotsync) {
  if (check_key_text_length(text.length, hotsync) != KeyTextLength::accepted) return false;
  std::memset(&state, 0, sizeof state);
  state.prepared_length = static_cast<std::uint32_t>(scramble_password(text.bytes, state.prepared, hotsync));
  state.mode = key_mode_for(text.length);
  state.salt_length = static_cast<std::uint32_t>(salt_length_for(state.mode));
  return true;
}

std::size_t decrypted_record_size(const DecryptionState& state, std::size_t length) {
  const std::size_t added = state.salt_length + encrypted_record_overhead;
  return length < encrypted_record_prefix + added ? 0 : length - added;
}

RecordCheck decrypt_check_record(DecryptionState& state, const std::uint8_t* record, std::size_t length) {
  RecordCipherContext context;
  const RecordCheck check = authenticate(state, record, length, context);
  secure_wipe(context);
  return check;
}

RecordCheck decrypt_record(DecryptionState& state, const std::uint8_t* record, std::size_t length,
                           std::uint8_t* out) {
  RecordCipherContext context;
  const RecordCheck check = authenticate(state, record, length, context);
  if (check == RecordCheck::authentic) {
    const std::size_t body_length = decrypted_record_size(state, length) - encrypted_record_prefix;
    std::memcpy(out, record, encrypted_record_prefix);
    std::memcpy(out + encrypted_record_prefix,
                record + salt_at + state.salt_length + record_verifier_size, body_length);
    ctr_crypt(context, out + encrypted_record_prefix, body_length);
  }
  secure_wipe(context);
  return check;
}

void decrypt_end(DecryptionState& state) { secure_wipe(state); }
