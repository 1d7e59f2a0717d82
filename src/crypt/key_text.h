// The key text of an encrypted document (a password or a Hotsync name) and
// the one rule for its length.
//
// A password has 8 to 32 characters, a Hotsync name 1 to 32; a shorter name
// is filled up to 8 when it is prepared. The command line, the writer and
// the reader all ask check_key_text_length, so the rule lives here only.
// The length also decides the key size and the salt length, which no record
// writes down: a reader must follow the same rule to find them.
//
// The text is kept in a fixed buffer inside the object, never on the heap,
// so wiping the object wipes every byte of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace palmdoc {

inline constexpr std::size_t max_key_text_length = 32;
inline constexpr std::size_t min_password_length = 8;

enum class KeyTextLength { accepted, too_short, too_long };

// A password below 8 characters or an empty Hotsync name is too short; any
// key text above 32 characters is too long.
KeyTextLength check_key_text_length(std::size_t length, bool hotsync);

struct KeyText {
  char bytes[max_key_text_length + 1];  // the text and a zero byte after it
  std::uint32_t length;                 // characters before the zero byte

  bool empty() const { return length == 0; }
};
static_assert(std::is_trivially_copyable_v<KeyText>);

// Puts `length` bytes into `key`, ended by a zero byte. Returns false, with
// `key` emptied, when they do not fit (more than 32) or hold a zero byte.
bool key_text_assign(KeyText& key, const char* bytes, std::size_t length);

// The key mode, which chooses the AES key size and the salt length: 1
// (AES-128, 8-byte salt) for key texts below 32 characters, 2 (AES-192,
// 12-byte salt) for 32. The format would take 3 (AES-256, 16-byte salt)
// from 48 characters on, a length no key text reaches.
inline constexpr int max_key_mode = 2;
int key_mode_for(std::size_t length);
inline constexpr std::size_t salt_length_for(int mode) { return 4 * static_cast<std::size_t>(mode) + 4; }

}  // namespace palmdoc
