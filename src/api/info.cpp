// palmdoc_info: what a Doc file in memory says about itself, read through
// the same index as the decoder and the program's --info, so all three
// agree on what is text. No record is decoded and no key is needed.
#include <cstdlib>
#include <cstring>

#include "api/api_support.h"
#include "api/memory_reader.h"
#include "format/bookmark.h"
#include "format/doc_info.h"

namespace {

// palmdoc_info wraps the caller's bytes in a MemoryReader and goes through its steps in a fixed
// order: the header is read and its type checked, read_doc_front builds the index, and
// read_doc_file_info works on the same DocFileInfo. Only then does fill copy the facts over, so a
// failure up to that point leaves the struct all zero. The bookmark array comes last and belongs
// to the caller, who gives it back through palmdoc_book_info_free.
template <std::size_t N, std::size_t M>
void copy_field(char (&to)[N], const std::array<std::uint8_t, M>& from) {
  // The field must be exactly one byte longer than its source: 4 bytes need a char[5], with the
  // terminator at index 4.
  static_assert(N == M + 1);
  std::memcpy(to, from.data(), M);
  to[M] = '\0';
}

void fill(const palmdoc::DocFileInfo& file, palmdoc_book_info& info) {
  const palmdoc::DocIndex& index = file.index;
  const palmdoc::DocHeader& h = index.header;
  const std::string_view name = palmdoc::doc_name_text(h);
  std::memcpy(info.name, name.data(), name.size());
  info.name[name.size()] = '\0';
  copy_field(info.type, h.type);
  copy_field(info.creator, h.creator);
  info.attributes = h.attributes;
  info.version = h.version;
  info.creation_date = h.creation_date;
  info.modification_date = h.modification_date;
  info.backup_date = h.last_backup_date;
  info.record_list_count = h.num_records;
  info.compression = index.info.compression_type;
  info.text_length = index.info.text_length;
  info.record_count = index.info.record_count;
  info.record_size = index.info.record_size;
  info.position = index.info.position;
  info.text_records = index.records;
  info.missing_records = index.missing;
  info.encrypted = index.encrypted ? 1 : 0;
  // Otherwise both fields keep the zeros palmdoc_info wrote at its start.
  if (index.encrypted && file.encryption.known) {
    info.iterations = file.encryption.iterations;
    info.crypt_flags = file.encryption.flags;
  }
}

}  // namespace

extern "C" {

palmdoc_status palmdoc_info(const uint8_t* pdb, size_t size, palmdoc_book_info* info) {
  // This runs ahead of every check, so after any failure bookmarks is null or valid to free. It
  // also overwrites an old bookmarks pointer: free a reused struct first.
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  return palmdoc::api::guarded([&] {
    if (info == nullptr) return PALMDOC_ERR_ARGUMENT;
    // A null pdb of size 0 passes here and ends as PALMDOC_ERR_NOT_DOC, since no header can be
    // read.
    if (pdb == nullptr && size > 0) return PALMDOC_ERR_ARGUMENT;
    const palmdoc::api::MemoryReader reader(pdb, size);
    std::uint8_t header_bytes[palmdoc::doc_header_size];
    if (!reader.read_at(0, header_bytes, sizeof header_bytes)) return PALMDOC_ERR_NOT_DOC;
    const palmdoc::DocHeader header = palmdoc::load_doc_header(header_bytes);
    if (!palmdoc::is_doc_database_type(header)) return PALMDOC_ERR_NOT_DOC;
    palmdoc::DocFileInfo file;
    if (palmdoc::ConversionResult r = palmdoc::read_doc_front(header, reader, size, std::string(), file.index);
        !r.ok()) {
      return palmdoc::api::status_of(r.failure);
    }
    if (palmdoc::ConversionResult r = palmdoc::read_doc_file_info(reader, file); !r.ok()) {
      return palmdoc::api::status_of(r.failure);
    }
    fill(file, *info);
    if (!file.bookmarks.empty()) {
      auto* marks = static_cast<palmdoc_bookmark*>(std::calloc(file.bookmarks.size(), sizeof(palmdoc_bookmark)));
      if (marks == nullptr) return PALMDOC_ERR_NO_MEMORY;
      for (std::size_t k = 0; k < file.bookmarks.size(); ++k) {
        const palmdoc::BookmarkRecordView& view = file.bookmarks[k];
        // One byte of the field stays unwritten, and calloc's zero there ends the name: in a field
        // of 16, a name of 20 bytes is cut to 15.
        const std::size_t n = std::min(view.name.size(), sizeof marks[k].name - 1);
        std::memcpy(marks[k].name, view.name.data(), n);
        marks[k].offset = view.has_offset ? view.offset : 0;
        marks[k].record = view.number;
        marks[k].sound = view.sound_size() ? 1 : 0;
      }
      info->bookmarks = marks;
      info->bookmark_count = file.bookmarks.size();
    }
    return PALMDOC_OK;
  });
}

// Clearing the pointer and count makes a second call harmless; the other fields stay.
void palmdoc_book_info_free(palmdoc_book_info* info) {
  if (info == nullptr) return;
  std::free(info->bookmarks);
  info->bookmarks = nullptr;
  info->bookmark_count = 0;
}

}  // extern "C"
