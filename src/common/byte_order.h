// Loads and stores of 16-, 32- and 64-bit integers in a fixed byte order,
// whatever the host's. The Doc format and the encrypted record header store
// their integers most significant byte first; AES, the salt generator's
// chaining words and the compressor's hashing read words least significant
// byte first; SHA-1 reads and writes its words most significant byte first.
// This header is the one place that knows how.
//
// Each helper copies the bytes into a native integer and swaps them when the
// host's order differs, which compilers turn into one load or store (and one
// byte-swap instruction) instead of a shift per byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace palmdoc {

namespace byte_order_detail {

inline constexpr bool host_is_little = std::endian::native == std::endian::little;

inline std::uint16_t swap(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t swap(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t swap(std::uint64_t v) { return __builtin_bswap64(v); }

template <typename T, bool Little>
inline T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (host_is_little != Little) v = swap(v);
  return v;
}

template <typename T, bool Little>
inline void store(std::uint8_t* p, T v) {
  if constexpr (host_is_little != Little) v = swap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace byte_order_detail

inline std::uint16_t load_be16(const std::uint8_t* p) { return byte_order_detail::load<std::uint16_t, false>(p); }
inline std::uint32_t load_be32(const std::uint8_t* p) { return byte_order_detail::load<std::uint32_t, false>(p); }
inline std::uint32_t load_le32(const std::uint8_t* p) { return byte_order_detail::load<std::uint32_t, true>(p); }
inline std::uint64_t load_le64(const std::uint8_t* p) { return byte_order_detail::load<std::uint64_t, true>(p); }

inline void store_be16(std::uint8_t* p, std::uint16_t v) { byte_order_detail::store<std::uint16_t, false>(p, v); }
inline void store_be32(std::uint8_t* p, std::uint32_t v) { byte_order_detail::store<std::uint32_t, false>(p, v); }
inline void store_le32(std::uint8_t* p, std::uint32_t v) { byte_order_detail::store<std::uint32_t, true>(p, v); }
inline void store_le64(std::uint8_t* p, std::uint64_t v) { byte_order_detail::store<std::uint64_t, true>(p, v); }

}  // namespace palmdoc
