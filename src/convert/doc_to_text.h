// The decoder: a Doc file in, its text out.
#pragma once

#include <cstddef>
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

// The decoded text the Palm character set is guessed from (--palm-charset=auto):
// its first 64 KB, or all of it when it is shorter.
inline constexpr std::size_t palm_charset_sample = 64 * 1024;

// Guesses the Palm character set of the Doc file at `doc_path` from the
// start of its decoded text (see guess_palm_charset), as the decoder does
// for --palm-charset=auto. Fails as the decoder would before writing any
// text: an encrypted document needs its key text in `settings`.
ConversionResult guess_doc_palm_charset(const RunSettings& settings, const std::string& doc_path,
                                        std::string& palm);

}  // namespace palmdoc
