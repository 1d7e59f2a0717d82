// Bookmarks of a Doc file. A bookmark is a record of 20 bytes after the
// text records: a name of at most 15 bytes, padded with zero bytes to 16,
// then a 4-byte big-endian offset into the stored text (counted from 0).
// Record 0's record count never counts them. Doc readers show the
// bookmarks as the book's table of contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/doc_index.h"

namespace palmdoc {

inline constexpr std::size_t bookmark_record_size = 20;
inline constexpr std::size_t bookmark_name_room = 16;
inline constexpr std::size_t bookmark_name_max = 15;

struct Bookmark {
  std::string name;
  std::uint32_t offset = 0;
};

// A record after the text, read as a bookmark as far as it goes: files in
// circulation hold other records there too (notes, a reader's state), and
// damaged bookmarks, which are shown as they are.
struct BookmarkRecordView {
  std::uint32_t number = 0;  // the record's number in the file
  bool readable = false;     // its offsets lie in the file and it could be read
  std::uint64_t size = 0;
  std::string name;          // the bytes before the first zero, of the first 16
  bool terminated = false;   // a zero byte ends the name within its 16 bytes
  bool has_offset = false;   // the record reaches the offset field
  std::uint32_t offset = 0;

  // A bookmark as Doc readers take one: a record of exactly 20 bytes.
  bool sound_size() const { return readable && size == bookmark_record_size; }
};

BookmarkRecordView view_bookmark_record(const TrailingRecord& record);

// The bookmarks of the records of exactly 20 bytes, in file order.
std::vector<Bookmark> bookmarks_of(const std::vector<BookmarkRecordView>& views);

// The bookmarks of a Doc file: its records of exactly 20 bytes after the
// text records, in file order. Records that cannot be read are passed over.
std::vector<Bookmark> read_bookmarks(const ByteReader& input, const DocIndex& index);

// The 20 bytes of a bookmark record; a name longer than 15 bytes keeps its
// first 15.
void store_bookmark_record(const Bookmark& bookmark, std::uint8_t* out);

}  // namespace palmdoc
