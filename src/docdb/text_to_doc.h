// The encoder: a text file in, a Doc file out.
#pragma once

#include <string>
#include <string_view>

#include "docdb/conversion.h"
#include "docdb/run_settings.h"

// Converts the text at `text_path` into a Doc file at `doc_path` titled
// `title`, as `settings` ask. The Doc file appears only when the run succeeds.
ConversionResult text_to_doc(const RunSettings& settings, std::string_view title,
                             const std::string& text_path, const std::string& doc_path,
                             ConversionReport& report);
