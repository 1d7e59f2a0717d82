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

namespace palmdoc {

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

// Copies secret bytes through a general register, eight at a time. A plain
// copy may go through the C library, whose vector registers keep the last
// bytes they moved until something saves every register onto the stack (a
// signal, the dynamic linker binding a symbol), and a key would then be
// left there. Meant for the few dozen bytes of a key, not for bulk data.
inline void copy_secret(void* to, const void* from, std::size_t length) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  for (; length >= 8; length -= 8, in += 8, out += 8) {
    unsigned long long word;
    std::memcpy(&word, in, 8);
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(word));  // keeps the loop from becoming a library call or vector code
#endif
    std::memcpy(out, &word, 8);
  }
  for (; length != 0; --length) {
    unsigned char byte = *in++;
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(byte));
#endif
    *out++ = byte;
  }
}

// XORs the byte `value` into every one of `length` secret bytes in place,
// through a general register, for the same reason.
inline void xor_secret(void* bytes, unsigned char value, std::size_t length) {
  auto* p = static_cast<unsigned char*>(bytes);
  const unsigned long long spread = 0x0101010101010101ull * value;
  for (; length >= 8; length -= 8, p += 8) {
    unsigned long long word;
    std::memcpy(&word, p, 8);
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(word));
#endif
    word ^= spread;
    std::memcpy(p, &word, 8);
  }
  for (; length != 0; --length, ++p) {
    unsigned char byte = *p;
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(byte));
#endif
    *p = static_cast<unsigned char>(byte ^ value);
  }
}

}  // namespace palmdoc
