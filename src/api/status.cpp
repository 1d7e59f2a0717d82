// The statuses of the C interface: their names, and the one mapping from
// the converters' failures to them.
#include "api/api_support.h"

namespace palmdoc::api {

palmdoc_status status_of(Failure failure) {
  switch (failure) {
    case Failure::none:
      return PALMDOC_OK;
    case Failure::open_input:
    case Failure::reading:
      return PALMDOC_ERR_READ;
    case Failure::open_output:
    case Failure::shared_link:
    case Failure::writing:
      return PALMDOC_ERR_WRITE;
    case Failure::out_of_memory:
    case Failure::zlib_compress:  // zlib fails only when it cannot have its working memory
      return PALMDOC_ERR_NO_MEMORY;
    case Failure::not_doc_file:
      return PALMDOC_ERR_NOT_DOC;
    case Failure::encrypted_document:
      return PALMDOC_ERR_ENCRYPTED;
    case Failure::unknown_compression:
      return PALMDOC_ERR_UNKNOWN_COMPRESSION;
    case Failure::too_large:
      return PALMDOC_ERR_TOO_LARGE;
    case Failure::damaged_records:
      return PALMDOC_ERR_DAMAGED_BOOK;
    case Failure::key_text_refused:
      return PALMDOC_ERR_KEY_TEXT;
    case Failure::wrong_key:
    case Failure::salts_differ:
    // The key's kind is always the book's here; a record that says
    // otherwise does not check out.
    case Failure::needs_password:
    case Failure::needs_hotsync_name:
      return PALMDOC_ERR_WRONG_KEY;
    case Failure::invalid_text:
    case Failure::not_text:  // a file that is not text at all is not valid text in any character set
      return PALMDOC_ERR_INVALID_TEXT;
    case Failure::unknown_charset:
      return PALMDOC_ERR_CHARSET;
    case Failure::charset_not_guessed:
      return PALMDOC_ERR_CHARSET_NOT_GUESSED;
    case Failure::chapter_pattern:
      return PALMDOC_ERR_CHAPTER_PATTERN;
  }
  return PALMDOC_ERR_INTERNAL;
}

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
