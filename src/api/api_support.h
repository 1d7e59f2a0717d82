// What every entry point of the C interface shares: the status a run's
// Failure becomes, the calling thread's detail of its last failure
// (palmdoc_error_detail), and the guard that keeps C++ exceptions on this
// side of the interface (a C caller cannot catch them, and unwinding
// through C frames is undefined).
#pragma once

#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "common/conversion_result.h"
#include "palmdoc.h"

namespace palmdoc::api {

palmdoc_status status_of(Failure failure);

// The status of a failed run, with its detail noted for the calling
// thread: what the program's message would say, in the library's words.
palmdoc_status failure_status(const ConversionResult& result);

// Notes `text` as the calling thread's detail of the call under way (cut
// to the detail's fixed room); the status is returned unchanged.
palmdoc_status with_detail(palmdoc_status status, std::string_view text) noexcept;

// The detail's bookkeeping around one call: emptied when the call starts,
// and palmdoc_strerror's sentence when it fails without a detail of its own.
void detail_begin() noexcept;
void detail_end(palmdoc_status status) noexcept;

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
// The calling thread's detail follows the call.
template <typename Body>
palmdoc_status guarded(Body&& body) noexcept {
  detail_begin();
  palmdoc_status status = PALMDOC_ERR_INTERNAL;
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    status = PALMDOC_ERR_NO_MEMORY;
  } catch (...) {
    status = PALMDOC_ERR_INTERNAL;
  }
  detail_end(status);
  return status;
}

}  // namespace palmdoc::api
