// Bytes read at an offset: how the Doc container is read, whatever holds
// the file (a file on disk, a spooled pipe, a buffer in memory).
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads exactly `length` bytes at `offset` into `out`; false on any error
  // or when the bytes end first.
  virtual bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const = 0;
};

}  // namespace palmdoc
