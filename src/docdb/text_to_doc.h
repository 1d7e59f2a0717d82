// The encoder: a text file in, a Doc file out.
#pragma once

#include <string>
#include <string_view>

#include "crypt/entropy_pool.h"
#include "docdb/conversion.h"
#include "docdb/run_settings.h"

// Converts the text at `text_path` into a Doc file at `doc_path` titled
// `title`, as `settings` ask. The Doc file appears only when the run succeeds.
// With encryption on, the salt is drawn from a pool fed by `entropy`; the
// program uses the system's source, tests a fixed one to get fixed bytes.
ConversionResult text_to_doc(const RunSettings& settings, std::string_view title,
                             const std::string& text_path, const std::string& doc_path,
                             ConversionReport& report, EntropyFunction entropy = read_entropy);
