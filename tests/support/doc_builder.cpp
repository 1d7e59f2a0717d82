/*
 * Assembles a whole Doc file in memory from the fields of a DocBuilder: a 78-byte header, an
 * 8-byte list entry per record, then the records themselves. The header and list are sized and
 * zeroed first, so the big-endian writers can fill fields at fixed offsets while record bytes are
 * appended behind them. Those writers never grow the buffer, so their callers size it beforehand.
 */
#include "support/doc_builder.h"

#include <algorithm>
#include <cstring>


namespace testsupport {

void put_be16(Bytes& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}

void put_be32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}

Bytes DocBuilder::build() const {
  const std::size_t records = 1 + text_records.size() + trailing_records.size();
  Bytes doc(78 + 8 * records, 0);
  // Stopping at 31 bytes leaves byte 31 zero, so even a long title stays terminated.
  std::memcpy(doc.data(), title.data(), std::min<std::size_t>(title.size(), 31));
  put_be16(doc, 32, attributes);
  put_be16(doc, 34, version);
  put_be32(doc, 36, creation_date);
  put_be32(doc, 40, modification_date);
  put_be32(doc, 44, last_backup_date);
  std::memcpy(doc.data() + 60, type.data(), 4);
  std::memcpy(doc.data() + 64, creator.data(), 4);
  put_be16(doc, 76, static_cast<std::uint16_t>(records));

  std::uint32_t text_bytes = 0;
  for (const Bytes& r : text_records) text_bytes += static_cast<std::uint32_t>(r.size());
  Bytes info(std::max<std::size_t>(record0_size, 16), 0);
  put_be16(info, 0, compression);
  put_be32(info, 4, text_length.value_or(text_bytes));
  put_be16(info, 8, record_count.value_or(static_cast<std::uint16_t>(text_records.size())));
  put_be16(info, 10, record_size);
  put_be32(info, 12, position);

  std::vector<const Bytes*> all{&info};
  for (const Bytes& r : text_records) all.push_back(&r);
  for (const Bytes& r : trailing_records) all.push_back(&r);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The current size is where this record will start, so it must be stored before the insert.
    // With two records, record 0 starts at 78 + 16 = 94 and record 1 at 110.
    put_be32(doc, 78 + 8 * i, static_cast<std::uint32_t>(doc.size()));
    put_be32(doc, 82 + 8 * i, 0x40000000u | static_cast<std::uint32_t>(0x1000 + i));
    doc.insert(doc.end(), all[i]->begin(), all[i]->end());
  }
  return doc;
}

Bytes bookmark_record(const std::string& name, std::uint32_t offset) {
  Bytes r(20, 0);
  std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 16));
  put_be32(r, 16, offset);
  return r;
}

}  // namespace testsupport
