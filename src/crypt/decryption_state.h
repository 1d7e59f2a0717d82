// Reading encrypted text records back (the layout is described in
// encryption_state.h).
//
// The reader prepares the key text exactly as the writer does and takes the
// key mode, and with it the salt length, from the key text's length. Each
// record names an iteration count and a salt, but a writer uses one of each
// per document: the keys are derived once, from the first record checked
// (the first text record), and every other record must name the same salt
// and count. One that names others is refused before any key derivation:
// deriving anew for each record would let a crafted file of many small
// records, their salts alternating, cost minutes of key derivation, and
// would accept records spliced in from another document encrypted under
// the same key text. A record is authentic when its format byte is 1, its
// iteration count lies between 1 and 1000 (what writers use), its verifier
// matches (when its iteration count is 1000) and its tag matches the
// ciphertext; the tag is compared in constant time and checked before a
// single byte is decrypted.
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

namespace palmdoc {

struct DecryptionState {
  std::uint8_t prepared[prepared_key_capacity];  // the prepared key text, kept to derive keys again
  std::uint32_t prepared_length;
  std::int32_t mode;
  std::uint32_t salt_length;
  bool keyed;  // base_context holds the keys of `salt` and `iteration_count`, the document's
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

// What checking a stored record found.
enum class RecordCheck {
  authentic,
  not_authentic,  // a wrong key text, or a damaged record: the two look alike
  other_salt,     // another salt or iteration count than the document's first record
};

// Checks the stored record under the key text. The first record checked
// that is well formed fixes the document's salt and iteration count, and
// the keys are derived from them then.
RecordCheck decrypt_check_record(DecryptionState& state, const std::uint8_t* record, std::size_t length);

// Checks the stored record as decrypt_check_record does and, when it is
// authentic, writes the clear record into `out` (decrypted_record_size
// bytes). Nothing is written for a record that is not authentic.
RecordCheck decrypt_record(DecryptionState& state, const std::uint8_t* record, std::size_t length,
                           std::uint8_t* out);

// A stored record too large to hold at once is checked, and decrypted,
// piece by piece: decrypt_pieces_begin on its first decrypted_record_head
// bytes (the clear prefix and the fields before the ciphertext) and its
// whole length, then decrypt_pieces_add on every byte of the ciphertext in
// order, then decrypt_pieces_finish on the 10-byte tag that ends the record.
// The result is what decrypt_check_record gives for the whole record. A
// caller that decrypts must not use any decrypted byte before the finish
// said authentic.
struct DecryptionPieces {
  RecordCipherContext context;
  HmacSha1Context mac;
};
static_assert(std::is_trivially_copyable_v<DecryptionPieces>);

// The bytes of a stored record before its ciphertext.
std::size_t decrypted_record_head(const DecryptionState& state);

// Checks the fields before the ciphertext (as decrypt_check_record does,
// deriving the keys from the first well-formed record). Only when it says
// authentic may the ciphertext follow.
RecordCheck decrypt_pieces_begin(DecryptionState& state, const std::uint8_t* head, std::size_t length,
                                 DecryptionPieces& pieces);

// Adds the next `length` bytes of ciphertext to the check, and decrypts the
// first `decrypted` of them (none, all, or as many as the caller keeps) into
// `out`. Bytes left undecrypted end the decryption: later pieces must pass 0.
void decrypt_pieces_add(DecryptionPieces& pieces, const std::uint8_t* ciphertext, std::size_t length,
                        std::uint8_t* out, std::size_t decrypted);

// Compares with the record's tag; wipes the pieces' keys either way.
RecordCheck decrypt_pieces_finish(DecryptionPieces& pieces, const std::uint8_t* tag);

// Wipes the whole state.
void decrypt_end(DecryptionState& state);

}  // namespace palmdoc
