// Text cleanup: drops the control bytes 0x00-0x08 and turns every line end
// (CR LF, a lone CR, a form feed) into a single line feed. Each record is
// cleaned on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/record_buffer.h"

// Cleans `length` bytes from `in` into `out` and returns the number of bytes
// kept (never more than `length`). `out` may equal `in`: the write position
// never passes the read position.
std::size_t clean_text(const std::uint8_t* in, std::size_t length, std::uint8_t* out);

// Cleans the bytes in use of `record`.
void clean_text(RecordBuffer& record);
