// Reading and writing bookmark records.
#include "format/bookmark.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace palmdoc {

// Turns the records after the text into bookmarks, and a bookmark back into record bytes.
// read_bookmarks fetches the head of each such record, view_bookmark_record decodes as much as
// those bytes hold, and bookmarks_of keeps the views of sound size. store_bookmark_record goes the
// other way, for one record.
BookmarkRecordView view_bookmark_record(const TrailingRecord& record) {
  BookmarkRecordView v;
  v.number = record.number;
  v.readable = record.readable;
  v.size = record.size;
  if (!record.readable) return v;
  const std::size_t room = std::min(record.head.size(), bookmark_name_room);
  const auto* begin = reinterpret_cast<const char*>(record.head.data());
  const auto* zero = room > 0 ? static_cast<const char*>(std::memchr(begin, 0, room)) : nullptr;
  v.terminated = zero != nullptr;
  v.name.assign(begin, zero != nullptr ? static_cast<std::size_t>(zero - begin) : room);
  if (record.head.size() >= bookmark_record_size) {
    v.has_offset = true;
    v.offset = load_be32(record.head.data() + bookmark_name_room);
  }
  return v;
}

std::vector<Bookmark> bookmarks_of(const std::vector<BookmarkRecordView>& views) {
  std::vector<Bookmark> bookmarks;
  for (const BookmarkRecordView& v : views) {
    if (v.sound_size()) bookmarks.push_back({v.name, v.offset});
  }
  return bookmarks;
}

std::vector<Bookmark> read_bookmarks(const ByteReader& input, const DocIndex& index) {
  std::vector<TrailingRecord> trailing;
  // A head of 20 bytes reaches past the offset field, so a view that passes sound_size has its
  // offset. If the list is cut short, trailing stays empty and so does the result.
  read_trailing_records(input, index, bookmark_record_size, trailing);
  std::vector<BookmarkRecordView> views;
  for (const TrailingRecord& t : trailing) views.push_back(view_bookmark_record(t));
  return bookmarks_of(views);
}

void store_bookmark_record(const Bookmark& bookmark, std::uint8_t* out) {
  // Zeroing all 16 bytes pads short names; as the copy stops at 15, the last byte stays zero.
  std::memset(out, 0, bookmark_name_room);
  std::memcpy(out, bookmark.name.data(), std::min(bookmark.name.size(), bookmark_name_max));
  store_be32(out + bookmark_name_room, bookmark.offset);
}

}  // namespace palmdoc
