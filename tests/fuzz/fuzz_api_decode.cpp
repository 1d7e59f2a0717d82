// Arbitrary bytes into palmdoc_decode, the C interface's decoder of whole
// books in memory. The first byte picks the options (bookmark tags, a
// character set, a password or a Hotsync name to try); the rest is the
// file. Whatever the bytes, the call returns a status, and a buffer it
// returns holds exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "palmdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  palmdoc_options options;
  palmdoc_options_init(&options);
  options.bookmarks = choice & 1;
  if (choice & 2) options.charset = "UTF-8";
  std::string key = (choice & 4) ? "Pat" : "the password";
  if (choice & 8) {
    options.key_text = key.data();
    options.key_text_length = key.size();
  }
  palmdoc_buffer out{nullptr, 0};
  const palmdoc_status status = palmdoc_decode(data + 1, size - 1, &options, &out);
  if (std::strlen(palmdoc_strerror(status)) == 0) __builtin_trap();
  if (status != PALMDOC_OK && status != PALMDOC_ERR_DAMAGED_BOOK && out.data != nullptr) __builtin_trap();
  if (out.size > 0) {
    // Every byte is there to be read (AddressSanitizer checks the reads).
    volatile std::uint8_t sum = 0;
    for (std::size_t k = 0; k < out.size; ++k) sum = static_cast<std::uint8_t>(sum + out.data[k]);
  }
  palmdoc_buffer_free(&out);
  return 0;
}
