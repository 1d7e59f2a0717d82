// Every way a conversion can fail, with what each entry point makes of it:
// the program's exit status, the few words that count it in the summary of
// a run over many files (and in its report), and the status of the C
// interface (which the Python module turns into its exceptions). One row
// per Failure, in the enum's order; the checks below refuse to compile a
// table that misses a failure or has one out of place. The program's
// messages themselves, whose wording depends on the failure's subject, are
// written in src/cli/report.cpp.
#pragma once

#include <cstddef>
#include <iterator>

#include "common/conversion_result.h"
#include "palmdoc.h"

namespace palmdoc {

// The program's exit statuses.
enum ExitCode : int {
  exit_ok = 0,
  exit_usage = 1,
  exit_open_input = 2,
  exit_open_output = 3,
  exit_reading = 4,
  exit_writing = 5,
  exit_not_doc = 6,
  exit_cannot_decode = 7,
  exit_too_large = 8,
};

struct FailureFacts {
  Failure failure;
  ExitCode exit_code;
  const char* reason;     // "not a Doc file"
  palmdoc_status status;
};

inline constexpr FailureFacts failure_table[] = {
    {Failure::none, exit_ok, "done", PALMDOC_OK},
    {Failure::open_input, exit_open_input, "cannot open", PALMDOC_ERR_READ},
    {Failure::open_output, exit_open_output, "cannot write output", PALMDOC_ERR_WRITE},
    {Failure::shared_link, exit_open_output, "cannot write output", PALMDOC_ERR_WRITE},
    {Failure::reading, exit_reading, "reading failed", PALMDOC_ERR_READ},
    {Failure::out_of_memory, exit_reading, "out of memory", PALMDOC_ERR_NO_MEMORY},
    {Failure::writing, exit_writing, "writing failed", PALMDOC_ERR_WRITE},
    {Failure::not_doc_file, exit_not_doc, "not a Doc file", PALMDOC_ERR_NOT_DOC},
    {Failure::encrypted_document, exit_cannot_decode, "encrypted", PALMDOC_ERR_ENCRYPTED},
    {Failure::unknown_compression, exit_cannot_decode, "unknown compression", PALMDOC_ERR_UNKNOWN_COMPRESSION},
    {Failure::too_large, exit_too_large, "too large", PALMDOC_ERR_TOO_LARGE},
    // zlib fails only when it cannot have its working memory.
    {Failure::zlib_compress, exit_writing, "writing failed", PALMDOC_ERR_NO_MEMORY},
    {Failure::damaged_records, exit_reading, "damaged", PALMDOC_ERR_DAMAGED_BOOK},
    {Failure::key_text_refused, exit_usage, "encrypted", PALMDOC_ERR_KEY_TEXT},
    {Failure::wrong_key, exit_cannot_decode, "encrypted", PALMDOC_ERR_WRONG_KEY},
    {Failure::salts_differ, exit_cannot_decode, "encrypted", PALMDOC_ERR_WRONG_KEY},
    // The C interface takes the key's kind from the book itself: a record
    // that says otherwise does not check out.
    {Failure::needs_password, exit_cannot_decode, "encrypted", PALMDOC_ERR_WRONG_KEY},
    {Failure::needs_hotsync_name, exit_cannot_decode, "encrypted", PALMDOC_ERR_WRONG_KEY},
    {Failure::invalid_text, exit_reading, "not text in its character set", PALMDOC_ERR_INVALID_TEXT},
    {Failure::unknown_charset, exit_usage, "unknown character set", PALMDOC_ERR_CHARSET},
    {Failure::charset_not_guessed, exit_reading, "character set not guessed", PALMDOC_ERR_CHARSET_NOT_GUESSED},
    {Failure::chapter_pattern, exit_usage, "chapter pattern", PALMDOC_ERR_CHAPTER_PATTERN},
    {Failure::settings_refused, exit_usage, "settings refused", PALMDOC_ERR_ARGUMENT},
    {Failure::palm_charset_refused, exit_usage, "not a Palm character set", PALMDOC_ERR_CHARSET},
    // A file that is no text is not valid text in any character set.
    {Failure::not_text, exit_reading, "not a text file", PALMDOC_ERR_INVALID_TEXT},
};

static_assert(std::size(failure_table) == failure_count, "every failure has its row in the failure table");

constexpr bool failure_table_in_order() {
  for (std::size_t k = 0; k < std::size(failure_table); ++k) {
    if (static_cast<std::size_t>(failure_table[k].failure) != k) return false;
  }
  return true;
}
static_assert(failure_table_in_order(), "the failure table lists the failures in the enum's order");

constexpr const FailureFacts& facts_of(Failure failure) {
  return failure_table[static_cast<std::size_t>(failure)];
}

}  // namespace palmdoc
