// Checks and decrypts arbitrary bytes as one encrypted record under a fixed
// password, then inflates what it yields, as the decoder does. A record the
// reader accepts must decrypt to exactly the clear-record size it announced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/zlib_record.h"
#include "crypt/decryption_state.h"

using namespace palmdoc;

namespace {
// The seed corpus holds records written with this password.
constexpr char fuzz_password[] = "fuzzing key";

bool begin(DecryptionState& state) {
  KeyText key{};
  return key_text_assign(key, fuzz_password, sizeof fuzz_password - 1) && decrypt_begin(state, key, false);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh reader for every input: the first record a reader checks fixes
  // the document's salt, and each input stands for a document of its own.
  DecryptionState state;
  if (!begin(state)) std::abort();

  const RecordCheck checked = decrypt_check_record(state, data, size);
  std::vector<std::uint8_t> clear(decrypted_record_size(state, size) + 1);
  const RecordCheck decrypted = decrypt_record(state, data, size, clear.data());
  if (checked != decrypted) std::abort();
  if (decrypted != RecordCheck::authentic) {
    decrypt_end(state);
    return 0;
  }
  std::vector<std::uint8_t> text(zlib_record_max_text);
  zlib_decompress_record(clear.data(), decrypted_record_size(state, size), text.data());
  decrypt_end(state);
  return 0;
}
