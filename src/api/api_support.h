// What every entry point of the C interface shares: the status a run's
// Failure becomes, and the guard that keeps C++ exceptions on this side of
// the interface (a C caller cannot catch them, and unwinding through C
// frames is undefined).
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "common/conversion_result.h"
#include "palmdoc.h"

namespace palmdoc::api {

palmdoc_status status_of(Failure failure);

// The integer a caller passed for one of the header's enums. A C caller
// may pass any int, and reading a value outside an enum's range through
// the C++ enum type is undefined, so the bytes are read as the integer.
template <typename E>
std::underlying_type_t<E> raw_value(const E& value) {
  std::underlying_type_t<E> raw;
  static_assert(sizeof raw == sizeof value);
  std::memcpy(&raw, &value, sizeof raw);
  return raw;
}

// Runs `body` (which returns a palmdoc_status) and turns an escaping
// exception into a status: no memory, or a fault of the library.
template <typename Body>
palmdoc_status guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PALMDOC_ERR_NO_MEMORY;
  } catch (...) {
    return PALMDOC_ERR_INTERNAL;
  }
}

}  // namespace palmdoc::api
