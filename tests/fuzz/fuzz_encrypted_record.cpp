// Checks and decrypts arbitrary bytes as one encrypted record under a fixed
// password, then inflates what it yields, as the decoder does. A record the
// reader accepts must decrypt to exactly the clear-record size it announced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/zlib_record.h"
#include "crypt/decryption_state.h"

namespace {
// The seed corpus holds records written with this password.
constexpr char fuzz_password[] = "fuzzing key";

bool begin(DecryptionState& state) {
  KeyText key{};
  return key_text_assign(key, fuzz_password, sizeof fuzz_password - 1) && decrypt_begin(state, key, false);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static DecryptionState state;
  static bool ready = begin(state);
  if (!ready) std::abort();

  const bool authentic = decrypt_check_record(state, data, size);
  std::vector<std::uint8_t> clear(decrypted_record_size(state, size) + 1);
  const bool decrypted = decrypt_record(state, data, size, clear.data());
  if (authentic != decrypted) std::abort();
  if (!decrypted) return 0;
  std::vector<std::uint8_t> text(zlib_record_max_text);
  zlib_unpack_record(clear.data(), decrypted_record_size(state, size), text.data());
  return 0;
}
