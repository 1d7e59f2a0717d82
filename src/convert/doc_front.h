// Opening a Doc file from a path or a stream: its header is judged from
// the stream first, so any input, even one that cannot be read at an
// offset (a pipe), is told from other files before anything else. Input
// without a size that passes is then copied aside into an unnamed
// temporary file, so that its records can be read at their offsets; more
// than max_doc_file_size bytes of it is a reading failure.
#pragma once

#include <string>

#include "common/conversion_result.h"
#include "format/doc_index.h"
#include "format/doc_info.h"
#include "io/input_file.h"

namespace palmdoc {

// Reads the header and record 0 of the opened `input` into `index`.
ConversionResult read_doc_front(InputFile& input, const std::string& doc_path, DocIndex& index);

// Reads what --info shows. Fails with open_input, not_doc_file, or reading
// when the record list is damaged.
ConversionResult read_doc_file_info(const std::string& doc_path, DocFileInfo& info);

}  // namespace palmdoc
