// Checking and decrypting stored records. The check authenticates the
// ciphertext exactly as the writer did (HMAC-SHA1 over the ciphertext, cut to
// 10 bytes) on a copy of the prepared context; the counter mode then runs on
// the same copy, whose keystream state the HMAC has not touched.
#include "crypt/decryption_state.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/constant_time.h"
#include "common/secure_wipe.h"

namespace palmdoc {

namespace {

// Where the fields of a stored record start, for a salt of S bytes.
constexpr std::size_t format_at = encrypted_record_prefix;
constexpr std::size_t iterations_at = format_at + 2;
constexpr std::size_t salt_at = iterations_at + 2;

// Checks the fields before the ciphertext and, when they pass, leaves the
// context ready to decrypt and the MAC ready to take the ciphertext. The
// keys are derived from the first well-formed record; any later record must
// name the same salt and iteration count.
RecordCheck check_fields(DecryptionState& state, const std::uint8_t* record, std::size_t length,
                         RecordCipherContext& context, HmacSha1Context& mac) {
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
  // Keyed contexts are copied through general registers: a plain copy of a
  // few hundred bytes goes through vector registers, which keep key bytes
  // until something saves them on the stack (see copy_secret).
  copy_secret(&context, &state.base_context, sizeof context);
  copy_secret(&mac, &context.hmac, sizeof mac);
  return RecordCheck::authentic;
}

// Compares the MAC over all of the ciphertext with the record's tag.
RecordCheck check_tag(HmacSha1Context& mac, const std::uint8_t* stored_tag) {
  std::uint8_t tag[record_tag_size];
  hmac_finish(mac, tag, sizeof tag);
  const bool authentic = constant_time_equal(tag, stored_tag, sizeof tag);
  secure_wipe(mac);
  secure_wipe(tag);
  return authentic ? RecordCheck::authentic : RecordCheck::not_authentic;
}

// Checks the whole record and leaves `context` ready to decrypt its body.
RecordCheck authenticate(DecryptionState& state, const std::uint8_t* record, std::size_t length,
                         RecordCipherContext& context) {
  HmacSha1Context mac;
  const RecordCheck fields = check_fields(state, record, length, context, mac);
  if (fields != RecordCheck::authentic) return fields;
  const std::size_t head = decrypted_record_head(state);
  const std::size_t ciphertext_length = length - head - record_tag_size;
  hmac_add_data(mac, record + head, ciphertext_length);
  return check_tag(mac, record + head + ciphertext_length);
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

std::size_t decrypted_record_head(const DecryptionState& state) {
  return salt_at + state.salt_length + record_verifier_size;
}

RecordCheck decrypt_pieces_begin(DecryptionState& state, const std::uint8_t* head, std::size_t length,
                                 DecryptionPieces& pieces) {
  return check_fields(state, head, length, pieces.context, pieces.mac);
}

void decrypt_pieces_add(DecryptionPieces& pieces, const std::uint8_t* ciphertext, std::size_t length,
                        std::uint8_t* out, std::size_t decrypted) {
  hmac_add_data(pieces.mac, ciphertext, length);
  if (decrypted > length) decrypted = length;
  if (decrypted == 0) return;
  std::memcpy(out, ciphertext, decrypted);
  ctr_crypt(pieces.context, out, decrypted);
}

RecordCheck decrypt_pieces_finish(DecryptionPieces& pieces, const std::uint8_t* tag) {
  const RecordCheck check = check_tag(pieces.mac, tag);
  secure_wipe(pieces.context);
  return check;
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
    std::memcpy(out + encrypted_record_prefix, record + decrypted_record_head(state), body_length);
    ctr_crypt(context, out + encrypted_record_prefix, body_length);
  }
  secure_wipe(context);
  return check;
}

void decrypt_end(DecryptionState& state) { secure_wipe(state); }

}  // namespace palmdoc
