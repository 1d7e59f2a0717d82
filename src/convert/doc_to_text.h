// The decoder: a Doc file in, its text out.
#pragma once

#include <optional>
#include <string>

#include "convert/conversion.h"
#include "convert/run_settings.h"
#include "common/byte_reader.h"
#include "format/doc_index.h"
#include "io/output_file.h"

namespace palmdoc {

// Decodes the Doc file at `doc_path` into the file `text_path`, or onto
// standard output when no path is given. A named file appears only when the
// text could be written; records that do not decode are reported, skipped
// from their first bad byte on, and make the result damaged_records.
ConversionResult doc_to_text(const RunSettings& settings, const std::string& doc_path,
                             const std::optional<std::string>& text_path, ConversionReport& report);

// The same from a Doc file whose front (header and record 0) is already in
// `index`, read through `input` (a file, memory or a spool), into the text
// target, or onto standard output when none is given.
ConversionResult indexed_doc_to_text(const RunSettings& settings, const ByteReader& input, DocIndex& index,
                                     const std::optional<OutputTarget>& text_path, ConversionReport& report);

}  // namespace palmdoc
