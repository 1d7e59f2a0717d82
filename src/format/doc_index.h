// The index of a Doc file: its header, record 0, which records hold the
// text and where each of them lies, and the records that follow the text.
// The decoder and --info both read a file through this one index, so they
// always agree on what is text.
//
// Record 0 counts the text records. Doc files written by other programs
// often carry more records after the text (bookmarks, notes, a reader's
// state); a reader goes by the count and never takes those for text. A
// count of 0 (some writers leave it so) makes every record after record 0
// text; a count larger than the file holds makes what is there text, and
// the records missing are counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/conversion_result.h"
#include "common/byte_reader.h"
#include "format/doc_layout.h"

namespace palmdoc {

struct DocIndex {
  DocHeader header;
  DocInfoRecord info;
  CompressionType type = CompressionType::stored;
  bool known_type = false;  // one of the five compression types
  bool encrypted = false;
  std::uint32_t listed = 0;   // records after record 0 in the record list
  std::uint32_t records = 0;  // the text records, numbered 1..records
  std::uint32_t missing = 0;  // text records that record 0 counts but the file lacks
  // offsets[i] is where record i starts, for i in 0..records, and
  // offsets[records + 1] where the last text record ends.
  std::vector<std::uint64_t> offsets;
  std::uint64_t largest = 0;  // the longest text record as stored
  std::uint64_t file_size = 0;

  std::uint64_t start(std::uint32_t i) const { return offsets[i]; }
  std::size_t length(std::uint32_t i) const { return static_cast<std::size_t>(offsets[i + 1] - offsets[i]); }
};

// Reads record 0 of a file whose header, already loaded, names a Doc
// database type (is_doc_database_type). The file is a Doc file when its
// creator is "REAd"; with any other creator (TealDoc's "TlDc", say) it is
// one when record 0 reads as a Doc record 0: a known compression type and
// a record count the record list can hold. Otherwise the result is
// not_doc_file. An unknown compression type under the creator "REAd" is
// left for the caller to judge (known_type false). `file_size` is the size
// of the whole file.
ConversionResult read_doc_front(const DocHeader& header, const ByteReader& input, std::uint64_t file_size,
                                const std::string& doc_path, DocIndex& index);

// The most a record list can address: its offsets are 32-bit.
inline constexpr std::uint64_t max_doc_file_size = std::uint64_t{1} << 32;

// Decides which records hold the text and where each one lies: each record
// runs to the start of the next, the last to the end of the file. The list
// entries of the text records and the one after them are read in one piece
// and checked whole: offsets that run backwards or past the end of the file
// make a damaged file (reading).
ConversionResult locate_text_records(const ByteReader& input, DocIndex& index);

// A record after the text records, as far as the index reads it: its number,
// its stored size and its first bytes (at most `head_room`). A record whose
// offsets run backwards or out of the file is not readable; it is kept, so
// that it can be shown, and never stops anything.
struct TrailingRecord {
  std::uint32_t number = 0;
  bool readable = false;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> head;
};

// The records after the text records, in file order, into `trailing`;
// false when the record list itself is cut short by the end of the file.
bool read_trailing_records(const ByteReader& input, const DocIndex& index, std::size_t head_room,
                           std::vector<TrailingRecord>& trailing);

}  // namespace palmdoc
