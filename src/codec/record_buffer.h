// One record's bytes on their way through the codecs: an owned block and the
// number of bytes of it in use. A codec reads the bytes in use and leaves its
// result in the same buffer (usually in a new block), so the converters can
// chain cleanup, compression and encryption on one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace palmdoc {

// The size of the block a record starts in; it holds any record of text the
// converter reads (at most 8192 bytes) with room to spare.
inline constexpr std::size_t record_block_size = 9000;

struct RecordBuffer {
  std::vector<std::uint8_t> block;  // block.size() is the capacity
  std::size_t length = 0;           // bytes in use, from the start of block

  std::uint8_t* data() { return block.data(); }
  const std::uint8_t* data() const { return block.data(); }
};

}  // namespace palmdoc
