// The decoder: a Doc file in, its text out.
#pragma once

#include <optional>
#include <string>

#include "convert/conversion.h"
#include "convert/run_settings.h"

namespace palmdoc {

// Decodes the Doc file at `doc_path` into the file `text_path`, or onto
// standard output when no path is given. A named file appears only when the
// text could be written; records that do not decode are reported, skipped
// from their first bad byte on, and make the result damaged_records.
ConversionResult doc_to_text(const RunSettings& settings, const std::string& doc_path,
                             const std::optional<std::string>& text_path, ConversionReport& report);

}  // namespace palmdoc
