// Arbitrary bytes into palmdoc_info, the C interface's inspection of a
// book in memory. Whatever the bytes, the call returns a status, its
// strings end within their arrays, and the bookmarks it returns are
// exactly as many as it says.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palmdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  palmdoc_book_info info;
  const palmdoc_status status = palmdoc_info(data, size, &info);
  if (status != PALMDOC_OK && (info.bookmarks != nullptr || info.bookmark_count != 0)) __builtin_trap();
  if (memchr(info.name, 0, sizeof info.name) == nullptr) __builtin_trap();
  if (info.type[4] != 0 || info.creator[4] != 0) __builtin_trap();
  if ((info.bookmarks == nullptr) != (info.bookmark_count == 0)) __builtin_trap();
  for (std::size_t k = 0; k < info.bookmark_count; ++k) {
    if (memchr(info.bookmarks[k].name, 0, sizeof info.bookmarks[k].name) == nullptr) __builtin_trap();
  }
  palmdoc_book_info_free(&info);
  return 0;
}
