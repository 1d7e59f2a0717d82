// The lines --info prints about a Doc file, one "name: value" line each.
// Scripts rely on them: the names, their order and the form of each value
// are documented in the man page and change only by adding lines.
#pragma once

#include <optional>
#include <string>

#include "format/doc_info.h"

namespace palmdoc::cli {

// Strings from the file (the title, the bookmark names) as --info shows
// them: in the Palm character set as stored, or converted to the character
// set --charset names, as the decoded text would hold them.
struct InfoCharsets {
  std::string palm;
  std::string shown;  // empty: the bytes as stored
  // --palm-charset=auto: the Palm character set guessed from the text (then
  // also in `palm`), or an empty string when the text could not be read
  // for it (an encrypted document without its key text). Absent when no
  // guess was asked for.
  std::optional<std::string> guess;
};

std::string info_lines(const DocFileInfo& info, const InfoCharsets& charsets = {});

// The same as one JSON object on one line, ending in a line end: the names
// of the lines in lower case with '_' for blanks, numbers as numbers, dates
// as ISO 8601 text or null for "never", the bookmarks and other records as
// arrays of objects. Its strings are UTF-8, converted from `charsets.palm`;
// the type and creator, four bytes each, are read as ISO 8859-1, which
// keeps every byte.
std::string info_json(const DocFileInfo& info, const InfoCharsets& charsets);

// A Palm OS date (seconds from 1904-01-01) as ISO 8601 UTC, or "never" for 0.
std::string palm_date_text(std::uint32_t date);

}  // namespace palmdoc::cli
