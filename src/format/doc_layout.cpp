// Building and reading the fixed-size images of a Doc file: the 78-byte
// database header, the 8-byte record list entries and the 16-byte record 0.
// Each image is converted field by field so the host's byte order and struct
// padding never reach the file.
#include "format/doc_layout.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace palmdoc {

namespace {

// Converts the header, list entries and record 0 between structs and big-endian bytes, and
// prepares the values that go into them: name, date, type and entry ids. The store and load
// functions work at fixed offsets and check no lengths, so the caller supplies a buffer of the
// full image size. Each pair must use the same offsets, or files written here would no longer read
// back.
constexpr std::array<std::uint8_t, 4> four(const char (&s)[5]) {
  return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1]),
          static_cast<std::uint8_t>(s[2]), static_cast<std::uint8_t>(s[3])};
}

constexpr auto type_text = four("TEXt");
constexpr auto type_zdoc = four("zDoc");
constexpr auto creator_reader = four("REAd");

}  // namespace

std::array<std::uint8_t, doc_name_size> doc_name_from_title(std::string_view title) {
  std::array<std::uint8_t, doc_name_size> name{};
  const std::size_t kept = std::min<std::size_t>(title.size(), doc_name_size - 1);
  std::memcpy(name.data(), title.data(), kept);
  // A title of 40 bytes has its first 31 copied, then bytes 28 to 30 become dots: 28 bytes of
  // title, three dots and the final zero. This cut counts bytes and can split a multibyte
  // character; a title that went through fit_title is already short enough to skip it.
  if (title.size() > doc_name_size - 1) {
    name[28] = name[29] = name[30] = '.';
  }
  return name;
}

// The view points into the header, so it must not outlive it. A name with no zero byte yields the
// whole field rather than reading past it.
std::string_view doc_name_text(const DocHeader& header) {
  const auto* begin = reinterpret_cast<const char*>(header.name.data());
  const auto* end = static_cast<const char*>(std::memchr(begin, 0, doc_name_size));
  return std::string_view(begin, end != nullptr ? static_cast<std::size_t>(end - begin) : doc_name_size);
}

std::uint32_t palm_date(std::time_t seconds_since_1970) {
  // The sum is done in unsigned 64-bit arithmetic, so a time before 1970 wraps cleanly: -1 gives
  // palm_epoch_offset - 1. The result keeps the low 32 bits.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds_since_1970) + palm_epoch_offset);
}

std::array<std::uint8_t, 4> doc_type_for(std::uint16_t compression_type) {
  switch (static_cast<CompressionType>(compression_type)) {
    case CompressionType::zlib:
    case CompressionType::zlib_password:
    case CompressionType::zlib_hotsync:
      return type_zdoc;
    // The stored and doc types land here, and so does any unknown value.
    default:
      return type_text;
  }
}

bool is_doc_database_type(const DocHeader& header) { return header.type == type_text || header.type == type_zdoc; }

bool has_reader_creator(const DocHeader& header) { return header.creator == creator_reader; }

void store_doc_header(const DocHeader& h, std::uint8_t* out) {
  std::memcpy(out, h.name.data(), doc_name_size);
  store_be16(out + 32, h.attributes);
  store_be16(out + 34, h.version);
  store_be32(out + 36, h.creation_date);
  store_be32(out + 40, h.modification_date);
  store_be32(out + 44, h.last_backup_date);
  store_be32(out + 48, h.modification_number);
  store_be32(out + 52, h.app_info_id);
  store_be32(out + 56, h.sort_info_id);
  std::memcpy(out + 60, h.type.data(), 4);
  std::memcpy(out + 64, h.creator.data(), 4);
  store_be32(out + 68, h.unique_id_seed);
  store_be32(out + 72, h.next_record_list_id);
  store_be16(out + 76, h.num_records);
}

DocHeader load_doc_header(const std::uint8_t* in) {
  DocHeader h;
  std::memcpy(h.name.data(), in, doc_name_size);
  h.attributes = load_be16(in + 32);
  h.version = load_be16(in + 34);
  h.creation_date = load_be32(in + 36);
  h.modification_date = load_be32(in + 40);
  h.last_backup_date = load_be32(in + 44);
  h.modification_number = load_be32(in + 48);
  h.app_info_id = load_be32(in + 52);
  h.sort_info_id = load_be32(in + 56);
  std::memcpy(h.type.data(), in + 60, 4);
  std::memcpy(h.creator.data(), in + 64, 4);
  h.unique_id_seed = load_be32(in + 68);
  h.next_record_list_id = load_be32(in + 72);
  h.num_records = load_be16(in + 76);
  return h;
}

void store_record_entry(const RecordEntry& e, std::uint8_t* out) {
  store_be32(out, e.offset);
  // The attributes take the top byte and the id the lower three: 0x40 with id 0x123 gives
  // 0x40000123. Without the mask, a larger id would spill into the attributes.
  store_be32(out + 4, (std::uint32_t{e.attributes} << 24) | (e.unique_id & 0xFFFFFFu));
}

RecordEntry load_record_entry(const std::uint8_t* in) {
  RecordEntry e;
  e.offset = load_be32(in);
  // Byte 4 is the top byte of the big-endian word read next, which is why the id masks it off.
  e.attributes = in[4];
  e.unique_id = load_be32(in + 4) & 0xFFFFFFu;
  return e;
}

void store_doc_info_record(const DocInfoRecord& r, std::uint8_t* out) {
  store_be16(out, r.compression_type);
  store_be16(out + 2, r.reserved);
  store_be32(out + 4, r.text_length);
  store_be16(out + 8, r.record_count);
  store_be16(out + 10, r.record_size);
  store_be32(out + 12, r.position);
}

DocInfoRecord load_doc_info_record(const std::uint8_t* in) {
  DocInfoRecord r;
  r.compression_type = load_be16(in);
  r.reserved = load_be16(in + 2);
  r.text_length = load_be32(in + 4);
  r.record_count = load_be16(in + 8);
  r.record_size = load_be16(in + 10);
  r.position = load_be32(in + 12);
  return r;
}

RecordEntry record_entry_for(std::uint32_t index, std::uint32_t offset) {
  RecordEntry e;
  e.offset = offset;
  e.attributes = record_attributes_written;
  // Consecutive indexes get consecutive ids, wrapping at 24 bits to fit the entry.
  e.unique_id = (record_unique_id_base + index) & 0xFFFFFFu;
  return e;
}

std::string fit_title(std::string_view title, const std::vector<std::size_t>& character_ends) {
  if (title.size() <= doc_name_size - 1) return std::string(title);
  std::size_t kept = 0;
  for (std::size_t end : character_ends) {
    // The ends must be in ascending order, since the loop stops at the first one over 28, the room
    // left beside three dots in 31 bytes. With ends at 27 and 30, it keeps 27 bytes and returns
    // 30. If no end fits, only the dots remain.
    if (end > doc_name_size - 4) break;
    kept = end;
  }
  return std::string(title.substr(0, kept)) + "...";
}

}  // namespace palmdoc
