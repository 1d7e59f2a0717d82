// Reading what --info shows: the index, the clear fields of the first
// encrypted record, and every record after the text as a bookmark.
#include "format/doc_info.h"

#include "common/byte_order.h"
#include "crypt/encryption_state.h"

namespace palmdoc {

namespace {

// An encrypted record opens with the clear two-byte length prefix, the
// format byte, the flags byte and the iteration count.
constexpr std::size_t encrypted_front = 6;

EncryptionFacts read_encryption_facts(const ByteReader& input, const DocIndex& index) {
  EncryptionFacts facts;
  if (index.records == 0 || index.length(1) < encrypted_front) return facts;
  std::uint8_t front[encrypted_front];
  if (!input.read_at(index.start(1), front, sizeof front)) return facts;
  facts.known = true;
  facts.format = front[2];
  facts.flags = front[3];
  facts.iterations = load_be16(front + 4);
  facts.password_check = facts.iterations >= verifier_iteration_threshold;
  return facts;
}

}  // namespace

ConversionResult read_doc_file_info(const ByteReader& input, DocFileInfo& info) {
  DocIndex& index = info.index;
  if (ConversionResult r = locate_text_records(input, index); !r.ok()) return r;
  std::vector<TrailingRecord> trailing;
  if (!read_trailing_records(input, index, bookmark_record_size, trailing)) return failed(Failure::reading);
  if (index.encrypted) info.encryption = read_encryption_facts(input, index);
  info.bookmarks.clear();
  for (const TrailingRecord& t : trailing) info.bookmarks.push_back(view_bookmark_record(t));
  return {};
}

}  // namespace palmdoc
