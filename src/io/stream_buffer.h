// A large stdio buffer for the input and output files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace palmdoc {

// Gives `stream` a buffer of `size` bytes, kept in `buffer` (allocated on
// first use, reused by later streams once the earlier one is closed). stdio
// must be handed the memory: given a null buffer, glibc keeps its default
// buffer of one file-system block (4 KB here) whatever size is asked for,
// which costs a system call per 4 KB. Call before any other use of the stream.
inline void give_stream_buffer(std::FILE* stream, std::unique_ptr<char[]>& buffer, std::size_t size) {
  if (!buffer) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    buffer = std::make_unique_for_overwrite<char[]>(size);
#else
    // An older standard library (Emscripten's): the buffer is zeroed once.
    buffer = std::make_unique<char[]>(size);
#endif
  }
  std::setvbuf(stream, buffer.get(), _IOFBF, size);
}

}  // namespace palmdoc
