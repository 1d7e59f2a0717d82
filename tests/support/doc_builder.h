// A small builder of Doc files laid out as other writers lay them out:
// any type and creator, a record 0 longer than 16 bytes, a record count of
// 0 or one that disagrees with the list, any record size and text length,
// and records after the text (bookmarks, a reader's state). It knows the
// layout on its own, byte by byte, so the tests never depend on the code
// under test to make their fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testsupport {

struct DocBuilder {
  std::string title = "Book";
  std::string type = "TEXt";
  std::string creator = "REAd";
  std::uint16_t attributes = 0;
  std::uint16_t version = 0;
  std::uint32_t creation_date = 0;
  std::uint32_t modification_date = 0;
  std::uint32_t last_backup_date = 0;
  std::uint16_t compression = 1;
  std::optional<std::uint16_t> record_count;  // default: the text records
  std::optional<std::uint32_t> text_length;   // default: the bytes of the text records
  std::uint16_t record_size = 4096;
  std::uint32_t position = 0;
  std::size_t record0_size = 16;  // bytes past 16 are zero
  std::vector<Bytes> text_records;
  std::vector<Bytes> trailing_records;  // after the text records

  Bytes build() const;
};

// A bookmark record: the name padded with zero bytes to 16, then the
// big-endian offset. The name is taken as it is (up to 16 bytes), so a
// test can leave out the terminating zero.
Bytes bookmark_record(const std::string& name, std::uint32_t offset);

void put_be16(Bytes& out, std::size_t at, std::uint16_t value);
void put_be32(Bytes& out, std::size_t at, std::uint32_t value);

}  // namespace testsupport
