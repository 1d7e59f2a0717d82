// Zeroing of secrets that the compiler is not allowed to drop.
//
// A memset of a buffer that is never read again is a dead store, and an
// optimiser may remove it; keys and derived bytes would then stay on the
// stack. After the memset an empty assembler statement is told that it reads
// the buffer's address and clobbers memory, so the zeros must really be in
// memory at that point. Where that extension is missing, a volatile-qualified
// byte loop does the same job more slowly.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

inline void secure_wipe(void* bytes, std::size_t length) {
  if (length == 0) return;
#if defined(__GNUC__) || defined(__clang__)
  std::memset(bytes, 0, length);
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
#else
  volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
  while (length-- != 0) *p++ = 0;
#endif
}

// Wipes a whole plain-data object, padding included.
template <typename T>
inline void secure_wipe(T& object) {
  static_assert(std::is_trivially_copyable_v<T>, "only plain data can be wiped bytewise");
  secure_wipe(static_cast<void*>(&object), sizeof object);
}
