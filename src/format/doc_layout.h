// The layout of a Doc file: a Palm OS database (PDB) holding one text.
//
//   offset 0    DocHeader, 78 bytes
//   offset 78   record list: one 8-byte RecordEntry per record (record 0 first)
//   then        record 0, the 16-byte DocInfoRecord
//   then        the text records, back to back
//
// Every integer is unsigned and big-endian. No record stores its own length:
// record i runs from its offset to the next record's offset, and the last one
// to the end of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace palmdoc {

// The 16-bit code in record 0 that says how every text record is stored.
enum class CompressionType : std::uint16_t {
  stored = 1,             // the text as it is
  doc = 2,                // Doc LZ77 compression
  zlib = 0x0100,          // two-byte length and a zlib stream
  zlib_password = 0x0300, // encrypted zlib record, keyed by a password
  zlib_hotsync = 0x0500,  // encrypted zlib record, keyed by a Hotsync name
};

inline constexpr bool is_compressed(CompressionType t) { return t != CompressionType::stored; }
inline constexpr bool is_zlib(CompressionType t) {
  return t == CompressionType::zlib || t == CompressionType::zlib_password || t == CompressionType::zlib_hotsync;
}
inline constexpr bool is_encrypted(CompressionType t) {
  return t == CompressionType::zlib_password || t == CompressionType::zlib_hotsync;
}

// The source text bytes of one text record: Doc and stored records, and
// zlib records (encrypted or not).
inline constexpr std::uint16_t text_record_size = 4096;
inline constexpr std::uint16_t zlib_text_record_size = 8192;

inline constexpr std::size_t doc_header_size = 78;
inline constexpr std::size_t record_entry_size = 8;
inline constexpr std::size_t doc_info_record_size = 16;
inline constexpr std::size_t doc_name_size = 32;

// A database holds at most 65535 records (a 16-bit count), record 0 included.
inline constexpr std::uint32_t max_text_records = 65534;

// Seconds from 1904-01-01, the Palm OS epoch, to 1970-01-01.
inline constexpr std::uint32_t palm_epoch_offset = 2082844800u;

struct DocHeader {
  std::array<std::uint8_t, doc_name_size> name{};  // NUL-padded title, byte 31 always 0
  std::uint16_t attributes = 0;
  std::uint16_t version = 0;
  std::uint32_t creation_date = 0;
  std::uint32_t modification_date = 0;
  std::uint32_t last_backup_date = 0;
  std::uint32_t modification_number = 0;
  std::uint32_t app_info_id = 0;
  std::uint32_t sort_info_id = 0;
  std::array<std::uint8_t, 4> type{};
  std::array<std::uint8_t, 4> creator{};
  std::uint32_t unique_id_seed = 0;
  std::uint32_t next_record_list_id = 0;
  std::uint16_t num_records = 0;
};

struct RecordEntry {
  std::uint32_t offset = 0;
  std::uint8_t attributes = 0;
  std::uint32_t unique_id = 0;  // 24 bits
};

struct DocInfoRecord {
  std::uint16_t compression_type = 0;
  std::uint16_t reserved = 0;
  std::uint32_t text_length = 0;
  std::uint16_t record_count = 0;
  std::uint16_t record_size = 0;
  std::uint32_t position = 0;
};

// Every list entry is written with the dirty attribute and the unique id
// 0x6F8000 + i, which together read as the 32-bit value 0x406F8000 + i.
inline constexpr std::uint8_t record_attributes_written = 0x40;
inline constexpr std::uint32_t record_unique_id_base = 0x6F8000;

// The stored title: at most 31 bytes and a NUL; a longer title keeps its first
// 28 bytes followed by "...".
std::array<std::uint8_t, doc_name_size> doc_name_from_title(std::string_view title);

// The same cut for a title whose characters may take more than one byte:
// whole characters up to 28 bytes, then "...", so no character is cut in
// two. `character_ends` holds the byte offset after each character.
std::string fit_title(std::string_view title, const std::vector<std::size_t>& character_ends);

// The title as stored: the name's bytes up to the first NUL.
std::string_view doc_name_text(const DocHeader& header);

// A calendar time as a Palm OS date, kept to its low 32 bits.
std::uint32_t palm_date(std::time_t seconds_since_1970);

// The "TEXt" or "zDoc" database type that goes with a compression type.
std::array<std::uint8_t, 4> doc_type_for(std::uint16_t compression_type);

bool is_doc_database_type(const DocHeader& header);  // type "TEXt" or "zDoc"
bool has_reader_creator(const DocHeader& header);    // creator "REAd"

void store_doc_header(const DocHeader& header, std::uint8_t* out);  // 78 bytes
DocHeader load_doc_header(const std::uint8_t* in);
void store_record_entry(const RecordEntry& entry, std::uint8_t* out);  // 8 bytes
RecordEntry load_record_entry(const std::uint8_t* in);
void store_doc_info_record(const DocInfoRecord& info, std::uint8_t* out);  // 16 bytes
DocInfoRecord load_doc_info_record(const std::uint8_t* in);

// The entry written for record i at the given offset.
RecordEntry record_entry_for(std::uint32_t index, std::uint32_t offset);

// Where record 0 starts in a file of n text records.
inline constexpr std::uint64_t doc_info_offset(std::uint64_t text_records) {
  return doc_header_size + record_entry_size * (text_records + 1);
}

}  // namespace palmdoc
