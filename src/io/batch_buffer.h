// The byte buffers that hold a batch of records. They are mapped with all
// their pages in place from the start: touching fresh pages one at a time
// costs a fault each, which on a virtual machine is a good share of the time
// of converting a whole book. The bytes start out as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

class BatchBuffer {
 public:
  BatchBuffer() = default;
  ~BatchBuffer();
  BatchBuffer(const BatchBuffer&) = delete;
  BatchBuffer& operator=(const BatchBuffer&) = delete;

  // Makes room for `size` bytes (keeping none of the old ones); false when
  // the memory cannot be had.
  bool allocate(std::size_t size);

  std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace palmdoc
