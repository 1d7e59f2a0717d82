// The statuses of the C interface: their names, and the converters'
// failures as statuses, from the one table of failures.
#include "api/api_support.h"
#include "api/failure_table.h"

namespace palmdoc::api {

palmdoc_status status_of(Failure failure) { return facts_of(failure).status; }

}  // namespace palmdoc::api

extern "C" {

const char* palmdoc_strerror(palmdoc_status status) {
  switch (palmdoc::api::raw_value(status)) {
    case PALMDOC_OK: return "success";
    case PALMDOC_ERR_ARGUMENT: return "invalid argument";
    case PALMDOC_ERR_NO_MEMORY: return "out of memory";
    case PALMDOC_ERR_OUTPUT_TOO_SMALL: return "output buffer too small";
    case PALMDOC_ERR_DAMAGED_RECORD: return "damaged record";
    case PALMDOC_ERR_DAMAGED_BOOK: return "some records of the book are damaged";
    case PALMDOC_ERR_NOT_DOC: return "not a Doc file";
    case PALMDOC_ERR_READ: return "read error, or the file is cut short";
    case PALMDOC_ERR_WRITE: return "write error";
    case PALMDOC_ERR_UNKNOWN_COMPRESSION: return "unknown compression type";
    case PALMDOC_ERR_ENCRYPTED: return "the book is encrypted; a password or Hotsync name is needed";
    case PALMDOC_ERR_WRONG_KEY: return "wrong password or Hotsync name, or a damaged encrypted record";
    case PALMDOC_ERR_KEY_TEXT:
      return "a password must have 8 to 32 characters, a Hotsync name 1 to 32";
    case PALMDOC_ERR_TOO_LARGE: return "the text needs more than 65534 records";
    case PALMDOC_ERR_CHARSET: return "unknown or unusable character set";
    case PALMDOC_ERR_INVALID_TEXT: return "the text is not valid in its character set";
    case PALMDOC_ERR_CHARSET_NOT_GUESSED: return "the character set of the text could not be guessed";
    case PALMDOC_ERR_CHAPTER_PATTERN: return "the chapter pattern is not a valid extended regular expression";
    case PALMDOC_ERR_INTERNAL: return "internal error in the library";
  }
  return "unknown status";
}

const char* palmdoc_version(void) { return PALMDOC_VERSION; }

}  // extern "C"
