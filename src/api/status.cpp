// The statuses of the C interface: their names, the converters' failures
// as statuses (from the one table of failures), and the detail a failure leaves for the
// calling thread. The detail lives in a fixed per-thread buffer, so that
// noting it never allocates and never fails.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "api/api_support.h"
#include "api/failure_table.h"

namespace palmdoc::api {

// The header's version is the project's (CMakeLists.txt): a release that
// changes one without the other does not build.
static_assert(std::string_view(PALMDOC_VERSION) == PALMDOC_VERSION_STRING,
              "PALMDOC_VERSION_STRING in palmdoc.h differs from the project's version");

// The statuses are numbered 0, 1, 2, ... in the table's order: bindings
// index their errors by the status number.
constexpr int statuses_numbered[] = {
#define PALMDOC_STATUS_VALUE(name, value, sentence, when) value,
    PALMDOC_STATUS_TABLE(PALMDOC_STATUS_VALUE)
#undef PALMDOC_STATUS_VALUE
};
constexpr bool statuses_without_gaps() {
  for (std::size_t k = 0; k < std::size(statuses_numbered); ++k) {
    if (statuses_numbered[k] != static_cast<int>(k)) return false;
  }
  return true;
}
static_assert(statuses_without_gaps(), "PALMDOC_STATUS_TABLE numbers its statuses 0, 1, 2, ... in order");

namespace {

constexpr std::size_t detail_room = 512;
thread_local char detail_text[detail_room] = "";

}  // namespace

palmdoc_status with_detail(palmdoc_status status, std::string_view text) noexcept {
  const std::size_t n = std::min(text.size(), detail_room - 1);
  std::memcpy(detail_text, text.data(), n);
  detail_text[n] = '\0';
  return status;
}

void detail_begin() noexcept { detail_text[0] = '\0'; }

void detail_end(palmdoc_status status) noexcept {
  if (status != PALMDOC_OK && detail_text[0] == '\0') with_detail(status, palmdoc_strerror(status));
}

palmdoc_status failure_status(const ConversionResult& r) {
  const palmdoc_status status = status_of(r.failure);
  switch (r.failure) {
    case Failure::settings_refused:
    case Failure::palm_charset_refused:
      return with_detail(status, r.detail);
    case Failure::unknown_charset:
      return with_detail(status, "iconv does not know the character set " + r.subject);
    case Failure::invalid_text:
      return with_detail(status, (r.subject.empty() ? std::string("the text") : r.subject) + " is not valid " +
                                     r.detail + ": the bytes at offset " + std::to_string(r.offset) +
                                     " are not a character");
    case Failure::chapter_pattern:
      return with_detail(status, "the chapter pattern " + r.subject + " does not compile: " + r.detail);
    case Failure::unknown_compression:
      return with_detail(status, "record 0 names the compression type " + std::to_string(r.code) +
                                     ", which this library does not know");
    case Failure::open_input:
    case Failure::open_output:
      return with_detail(status, std::string(r.failure == Failure::open_input ? "cannot open " : "cannot write ") +
                                     r.subject + (r.system_error != 0 ? std::string(": ") + std::strerror(r.system_error)
                                                                      : std::string()));
    default:
      return status;
  }
}

palmdoc_status status_of(Failure failure) { return facts_of(failure).status; }

}  // namespace palmdoc::api

extern "C" {

const char* palmdoc_strerror(palmdoc_status status) {
  switch (palmdoc::api::raw_value(status)) {
#define PALMDOC_STATUS_SENTENCE(name, value, sentence, when) \
  case value: return sentence;
    PALMDOC_STATUS_TABLE(PALMDOC_STATUS_SENTENCE)
#undef PALMDOC_STATUS_SENTENCE
  }
  return "unknown status";
}

const char* palmdoc_version(void) { return PALMDOC_VERSION; }

const char* palmdoc_error_detail(void) { return palmdoc::api::detail_text; }

}  // extern "C"
