// Reading the index of a Doc file: the header, record 0, the list entries
// of the text records and of the records after them.
#include "format/doc_index.h"

#include <algorithm>

namespace palmdoc {

namespace {

bool is_known_type(CompressionType type) {
  switch (type) {
    case CompressionType::stored:
    case CompressionType::doc:
    case CompressionType::zlib:
    case CompressionType::zlib_password:
    case CompressionType::zlib_hotsync:
      return true;
  }
  return false;
}

// The number of text records, by record 0's count, and how many it counts
// that the list lacks.
void count_text_records(DocIndex& index) {
  const std::uint32_t counted = index.info.record_count;
  if (counted == 0) {
    index.records = index.listed;
  } else if (counted <= index.listed) {
    index.records = counted;
  } else {
    index.records = index.listed;
    index.missing = counted - index.listed;
  }
}

}  // namespace

ConversionResult read_doc_front(const DocHeader& header, const ByteReader& input, std::uint64_t file_size,
                                const std::string& doc_path, DocIndex& index) {
  index.header = header;
  const bool reader_creator = has_reader_creator(index.header);
  // Under another creator, only a record 0 that reads as a Doc one makes
  // the file a Doc file; a short file is then simply something else.
  const Failure unreadable = reader_creator ? Failure::reading : Failure::not_doc_file;
  const std::string subject = reader_creator ? std::string() : doc_path;

  std::uint8_t entry_bytes[record_entry_size];
  if (!input.read_at(doc_header_size, entry_bytes, sizeof entry_bytes)) return failed(unreadable, subject);
  const std::uint64_t info_offset = load_record_entry(entry_bytes).offset;
  std::uint8_t info_bytes[doc_info_record_size];
  if (!input.read_at(info_offset, info_bytes, sizeof info_bytes)) return failed(unreadable, subject);
  index.offsets.assign(1, info_offset);
  index.info = load_doc_info_record(info_bytes);
  index.type = static_cast<CompressionType>(index.info.compression_type);
  index.known_type = is_known_type(index.type);
  index.encrypted = index.type == CompressionType::zlib_password || index.type == CompressionType::zlib_hotsync;
  index.listed = index.header.num_records > 0 ? index.header.num_records - 1u : 0u;
  if (!reader_creator && (!index.known_type || index.info.record_count > index.listed)) {
    return failed(Failure::not_doc_file, doc_path);
  }
  index.file_size = file_size;
  return {};
}

ConversionResult locate_text_records(const ByteReader& input, DocIndex& index) {
  count_text_records(index);
  const std::uint32_t records = index.records;
  // The entry after the last text record, when there is one, says where
  // that record ends.
  const std::uint32_t entries = records + (records < index.listed ? 1u : 0u);
  std::vector<std::uint8_t> list(record_entry_size * entries);
  if (entries > 0 && !input.read_at(doc_header_size + record_entry_size, list.data(), list.size())) {
    return failed(Failure::reading);
  }
  index.offsets.resize(records + 2);
  for (std::uint32_t i = 1; i <= entries; ++i) {
    index.offsets[i] = load_record_entry(list.data() + record_entry_size * (i - 1)).offset;
  }
  if (entries == records) index.offsets[records + 1] = index.file_size;
  for (std::uint32_t i = 1; i <= records; ++i) {
    const std::uint64_t start = index.offsets[i];
    const std::uint64_t end = index.offsets[i + 1];
    if (start > end || end > index.file_size) return failed(Failure::reading);
    index.largest = std::max(index.largest, end - start);
  }
  return {};
}

bool read_trailing_records(const ByteReader& input, const DocIndex& index, std::size_t head_room,
                           std::vector<TrailingRecord>& trailing) {
  trailing.clear();
  const std::uint32_t first = index.records + 1;
  if (first > index.listed) return true;
  const std::uint32_t count = index.listed - index.records;
  std::vector<std::uint8_t> list(record_entry_size * count);
  if (!input.read_at(doc_header_size + record_entry_size * first, list.data(), list.size())) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    TrailingRecord r;
    r.number = first + k;
    const std::uint64_t start = load_record_entry(list.data() + record_entry_size * k).offset;
    const std::uint64_t end =
        k + 1 < count ? load_record_entry(list.data() + record_entry_size * (k + 1)).offset : index.file_size;
    if (start <= end && end <= index.file_size) {
      r.size = end - start;
      r.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(r.size, head_room)));
      r.readable = r.head.empty() || input.read_at(start, r.head.data(), r.head.size());
      if (!r.readable) r.head.clear();
    }
    trailing.push_back(std::move(r));
  }
  return true;
}

}  // namespace palmdoc
