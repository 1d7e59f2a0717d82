// The key text's length rule and its fixed buffer.
#include "crypt/key_text.h"

#include <cstring>

#include "common/secure_wipe.h"

namespace palmdoc {

KeyTextLength check_key_text_length(std::size_t length, bool hotsync) {
  if (length == 0 || (!hotsync && length < min_password_length)) return KeyTextLength::too_short;
  if (length > max_key_text_length) return KeyTextLength::too_long;
  return KeyTextLength::accepted;
}

bool key_text_assign(KeyText& key, const char* bytes, std::size_t length) {
  secure_wipe(key);
  if (length > max_key_text_length) return false;
  if (length != 0 && std::memchr(bytes, '\0', length) != nullptr) return false;
  if (length != 0) std::memcpy(key.bytes, bytes, length);
  key.length = static_cast<std::uint32_t>(length);
  return true;
}

// 48 characters, where mode 3 would begin, are out of reach.
static_assert(max_key_text_length < 48);

int key_mode_for(std::size_t length) { return length < 32 ? 1 : 2; }

}  // namespace palmdoc
