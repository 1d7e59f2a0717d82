#include "io/batch_buffer.h"

#include <sys/mman.h>

namespace palmdoc {

namespace {
constexpr std::size_t populate_limit = 8 << 20;
}

BatchBuffer::~BatchBuffer() {
  if (bytes_ != nullptr) munmap(bytes_, size_);
}

bool BatchBuffer::allocate(std::size_t size) {
  if (bytes_ != nullptr) munmap(bytes_, size_);
  bytes_ = nullptr;
  size_ = 0;
  if (size == 0) return true;
  // Only the usual few megabytes are put in place up front; room for a
  // freakishly large record is left to fill as it is touched.
  const int populate = size <= populate_limit ? MAP_POPULATE : 0;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
  if (p == MAP_FAILED) return false;
  bytes_ = static_cast<std::uint8_t*>(p);
  size_ = size;
  return true;
}

}  // namespace palmdoc
