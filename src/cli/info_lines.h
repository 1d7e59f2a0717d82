// The lines --info prints about a Doc file, one "name: value" line each.
// Scripts rely on them: the names, their order and the form of each value
// are documented in the man page and change only by adding lines.
#pragma once

#include <string>

#include "format/doc_info.h"

namespace palmdoc::cli {

// Strings from the file (the title, the bookmark names) as --info shows
// them: in the Palm character set as stored, or converted to the character
// set --charset names, as the decoded text would hold them.
struct InfoCharsets {
  std::string palm;
  std::string shown;  // empty: the bytes as stored
};

std::string info_lines(const DocFileInfo& info, const InfoCharsets& charsets = {});

// A Palm OS date (seconds from 1904-01-01) as ISO 8601 UTC, or "never" for 0.
std::string palm_date_text(std::uint32_t date);

}  // namespace palmdoc::cli
