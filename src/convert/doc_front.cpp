// Opening a Doc file: the header through the stream, then the records at
// their offsets.
#include "convert/doc_front.h"

#include <cstdio>

namespace palmdoc {

// Judges the type before spooling, so a pipe holding some other file is turned away after one
// header's worth of bytes.
ConversionResult read_doc_front(InputFile& input, const std::string& doc_path, DocIndex& index) {
  std::uint8_t header_bytes[doc_header_size];
  if (std::fread(header_bytes, 1, sizeof header_bytes, input.stream()) != sizeof header_bytes) {
    return failed(Failure::not_doc_file, doc_path);
  }
  const DocHeader header = load_doc_header(header_bytes);
  if (!is_doc_database_type(header)) return failed(Failure::not_doc_file, doc_path);
  // These bytes have already left the stream and a pipe cannot rewind, so they are handed over for
  // the copy, where record offsets count from the file's start.
  if (!input.spool_unsized(header_bytes, sizeof header_bytes, max_doc_file_size)) return failed(Failure::reading);
  // A negative size becomes 0 first; cast directly, -1 would turn into 2^64 - 1.
  const std::uint64_t size = static_cast<std::uint64_t>(input.size() >= 0 ? input.size() : 0);
  return read_doc_front(header, input, size, doc_path, index);
}

ConversionResult read_doc_file_info(const std::string& doc_path, DocFileInfo& info) {
  InputFile input;
  if (!input.open(doc_path)) return failed_to_open(Failure::open_input, doc_path);
  // Fills info.index before the overload below, which takes no path, gets `info`.
  if (ConversionResult r = read_doc_front(input, doc_path, info.index); !r.ok()) return r;
  return read_doc_file_info(input, info);
}

}  // namespace palmdoc
