// The encoder: a text file in, a Doc file out.
#pragma once

#include <string>
#include <string_view>

#include "crypt/entropy_pool.h"
#include "convert/conversion.h"
#include "convert/run_settings.h"
#include "io/text_source.h"

namespace palmdoc {

// Converts the text at `text_path` into a Doc file at `doc_path` titled
// `title`, as `settings` ask. The Doc file appears only when the run succeeds.
// With encryption on, the salt is drawn from a pool fed by `entropy`; the
// program uses the system's source, tests a fixed one to get fixed bytes.
ConversionResult text_to_doc(const RunSettings& settings, std::string_view title,
                             const std::string& text_path, const std::string& doc_path,
                             ConversionReport& report, EntropyFunction entropy = read_entropy);

// The same from a text source that may wrap the file's text in preparing
// stages, or whose size may be unknown until it ends; `text_path` names the
// text in failures. With bookmarks on, a stage takes the bookmark tags out of
// the text (bookmark_tags.h); with chapters on, the last stage finds the
// chapter headings (chapter_finder.h).
ConversionResult text_source_to_doc(const RunSettings& settings, std::string_view title, TextSource& text,
                                    const std::string& text_path, const std::string& doc_path,
                                    ConversionReport& report, EntropyFunction entropy = read_entropy);

}  // namespace palmdoc
