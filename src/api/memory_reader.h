// A Doc file held in the caller's memory, read at offsets like a file.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/byte_reader.h"

namespace palmdoc::api {

class MemoryReader final : public ByteReader {
 public:
  MemoryReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
    if (offset > size_ || length > size_ - offset) return false;
    if (length > 0) std::memcpy(out, data_ + offset, length);
    return true;
  }
  std::uint64_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace palmdoc::api
