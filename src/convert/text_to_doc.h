// The encoder: a text file in, a Doc file out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypt/entropy_pool.h"
#include "convert/conversion.h"
#include "convert/run_settings.h"
#include "io/output_file.h"
#include "io/text_source.h"

namespace palmdoc {

// Converts the text at `text_path` into a Doc file at `doc_path` titled
// `title`, as `settings` ask. The Doc file appears only when the run succeeds.
// With encryption on, the salt is drawn from a pool fed by `entropy`; the
// program uses the system's source, tests a fixed one to get fixed bytes.
ConversionResult text_to_doc(const RunSettings& settings, std::string_view title,
                             const std::string& text_path, const OutputTarget& doc_path,
                             ConversionReport& report, EntropyFunction entropy = read_entropy);

// The most text a FileTextSource should spool for these settings: what
// 65534 records hold, four times that before a character-set conversion
// (a character may come from up to four bytes).
std::uint64_t text_spool_limit(const RunSettings& settings);

// The same from a text already opened (from a file, memory or a stream);
// `text_path` names it in failures.
ConversionResult text_file_to_doc(const RunSettings& settings, std::string_view title, FileTextSource& text,
                                  const std::string& text_path, const OutputTarget& doc_path,
                                  ConversionReport& report, EntropyFunction entropy = read_entropy);

// The same from a text source that may wrap the file's text in preparing
// stages, or whose size may be unknown until it ends; `text_path` names the
// text in failures. With bookmarks on, a stage takes the bookmark tags out of
// the text (bookmark_tags.h); with chapters on, the last stage finds the
// chapter headings (chapter_finder.h).
ConversionResult text_source_to_doc(const RunSettings& settings, std::string_view title, TextSource& text,
                                    const std::string& text_path, const OutputTarget& doc_path,
                                    ConversionReport& report, EntropyFunction entropy = read_entropy);

}  // namespace palmdoc
