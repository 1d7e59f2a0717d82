// Encrypted text records and the encryption state of one conversion.
//
// An encrypted Doc file (compression type 0x0300 for a password, 0x0500 for
// a Hotsync name) stores every text record as a zlib record wrapped like
// this, N being the zlib record's length and S the salt length:
//
//   offset 0      2   the zlib record's first two bytes (its text length), in the clear
//   offset 2      1   format byte, always 1
//   offset 3      1   flags byte (-s 1, -w 2, -h 4, -a 8), carried for the reader
//   offset 4      2   key-derivation iteration count, big-endian
//   offset 6      S   salt: 8 bytes for key texts of up to 31 characters, 12 for 32
//   offset 6+S    2   password verifier when the iteration count is 1000 or more, else 0 0
//   offset 8+S  N-2   the rest of the zlib record, AES in counter mode
//   offset 6+S+N 10   HMAC-SHA1 tag of that ciphertext, cut to 10 bytes
//
// so a stored record is N + S + 16 bytes. Neither the key size nor the salt
// length is written down: both follow from the length of the key text.
//
// The keys are derived once per conversion from the prepared key text and
// one random salt; every record is then encrypted on a fresh copy of the
// prepared cipher context. Consequently every record of a document starts
// the same keystream, and equal records are stored as equal bytes. The tag
// covers the ciphertext only, not the header fields around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "crypt/entropy_pool.h"
#include "crypt/key_text.h"
#include "crypt/record_cipher.h"

namespace palmdoc {

inline constexpr std::size_t max_salt_length = salt_length_for(max_key_mode);

// Bytes an encrypted record adds to the record handed in, beyond the salt:
// format, flags, iteration count, verifier and tag.
inline constexpr std::size_t encrypted_record_overhead = 1 + 1 + 2 + record_verifier_size + record_tag_size;

// The length of the clear prefix that stays in front of an encrypted record.
inline constexpr std::size_t encrypted_record_prefix = 2;

// From this iteration count on, records carry the password verifier.
inline constexpr std::uint16_t verifier_iteration_threshold = 1000;

inline constexpr std::uint8_t encrypted_record_format = 1;

// The bits of the flags byte. The writer only carries them for the reader.
inline constexpr std::uint8_t crypt_flag_single_salt = 1;     // -s
inline constexpr std::uint8_t crypt_flag_no_saving = 2;       // -w: the reader may not save the password
inline constexpr std::uint8_t crypt_flag_hotsync = 4;         // -h: the key text is a Hotsync name
inline constexpr std::uint8_t crypt_flag_program_name = 8;    // -a: the program's name serves as the password

// The iteration counts a writer may use (-k gives 1 to 1000).
inline constexpr std::uint16_t max_iteration_count = 1000;

struct EncryptionState {
  std::uint8_t salt[max_salt_length];
  std::uint32_t salt_length;      // 8 or 12 while a conversion runs; 0 before and after
  std::uint8_t verifier[record_verifier_size];
  std::uint8_t record_flags;
  std::uint16_t iteration_count;
  RecordCipherContext base_context;  // keyed, never advanced: copied for each record
};
static_assert(std::is_trivially_copyable_v<EncryptionState>);

// Prepares the state for one conversion: prepares the key text, draws the
// salt from a pool fed by `entropy`, and derives the keys. Returns true when
// the state is ready; false, leaving the state as it was, when the key text
// is refused for its length (check_key_text_length).
// The program passes read_entropy; tests pass a fixed function.
bool crypt_begin(EncryptionState& state, const KeyText& text, std::uint16_t iterations, std::uint8_t flags,
                 bool hotsync, EntropyFunction entropy);

// The stored length of a record of `length` bytes.
std::size_t crypt_record_size(const EncryptionState& state, std::size_t length);

// Writes the encrypted form of the `length` bytes at `record` into `out`,
// which holds crypt_record_size(state, length) bytes, and returns that
// length. A record shorter than the clear prefix keeps what it has as the
// prefix and encrypts an empty body.
std::size_t crypt_record(const EncryptionState& state, const std::uint8_t* record, std::size_t length,
                         std::uint8_t* out);

// The stored record from the format byte to the tag, for a body of
// `body_length` bytes; returns its length, body_length + S + 14.
std::size_t crypt_record_body(const EncryptionState& state, const std::uint8_t* body, std::size_t body_length,
                              std::uint8_t* out);

// Wipes the salt, its length, the verifier and the keys. The flags byte and
// the iteration count keep their values.
void crypt_end(EncryptionState& state);

}  // namespace palmdoc
