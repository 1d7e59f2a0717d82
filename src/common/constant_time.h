// Comparison of secrets in a time that does not depend on where they differ.
//
// An early-exit comparison of an authentication tag tells an attacker, by
// its timing, how many leading bytes of a forged tag were right. Here every
// byte is looked at, the differences are gathered in one accumulator, and
// the accumulator is volatile so that the compiler cannot stop at the first
// difference either.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

inline bool constant_time_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < length; ++i) difference = difference | static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace palmdoc
