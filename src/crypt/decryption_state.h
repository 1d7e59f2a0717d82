// Reading encrypted text records back (the layout is described in
// encryption_state.h).
//
// The reader prepares the key text exactly as the writer does and takes the
// key mode, and with it the salt length, from the key text's length. Each
// record names its own iteration count and salt; the keys are derived again
// only when those differ from the previous record's, so a document written
// with one salt costs one derivation. A record is authentic when its format
// byte is 1, its iteration count lies between 1 and 1000 (what writers use),
// its verifier matches (when its iteration count is 1000) and its tag
// matches the ciphertext; the tag is compared in constant time
// and checked before a single byte is decrypted.
//
// A wrong key and a damaged record cannot be told apart: both give a tag
// that does not match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "crypt/encryption_state.h"
#include "crypt/key_text.h"
#include "crypt/password_prep.h"
#include "crypt/record_cipher.h"

struct DecryptionState {
  std::uint8_t prepared[prepared_key_capacity];  // the prepared key text, kept to derive keys again
  std::uint32_t prepared_length;
  std::int32_t mode;
  std::uint32_t salt_length;
  bool keyed;  // base_context holds the keys of `salt` and `iteration_count`
  std::uint8_t salt[max_salt_length];
  std::uint16_t iteration_count;
  std::uint8_t verifier[record_verifier_size];
  RecordCipherContext base_context;
};
static_assert(std::is_trivially_copyable_v<DecryptionState>);

// Prepares the key text. Returns false, leaving the state as it was, when
// the text is refused for its length (check_key_text_length).
bool decrypt_begin(DecryptionState& state, const KeyText& text, bool hotsync);

// The clear record (the two-byte prefix and the decrypted body) of a stored
// record of `length` bytes; 0 when the record is too short to be one.
std::size_t decrypted_record_size(const DecryptionState& state, std::size_t length);

// True when the stored record is authentic under the key text.
bool decrypt_check_record(DecryptionState& state, const std::uint8_t* record, std::size_t length);

// Checks the stored record and, when it is authentic, writes the clear record
// into `out` (decrypted_record_size bytes) and returns true. Nothing is
// written for a record that is not authentic.
bool decrypt_record(DecryptionState& state, const std::uint8_t* record, std::size_t length, std::uint8_t* out);

// Wipes the whole state.
void decrypt_end(DecryptionState& state);
