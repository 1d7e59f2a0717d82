// Opening a file for reading, refusing what cannot be read as a file of
// bytes (a directory opens on some systems but never yields data).
//
// A path that names standard input (/dev/stdin, /dev/fd/0, /proc/self/fd/0)
// is read from descriptor 0 itself, from where it stands: opening the name
// again would start a redirected file at its beginning, before the bytes
// that -p- has already taken from it as the password. The file then starts,
// for every offset below, where descriptor 0 stood.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/byte_reader.h"

namespace palmdoc {

// Reads `length` bytes at `offset` of the descriptor without moving its
// offset, across short reads and interruptions; false on an error or when
// the file ends first.
bool read_whole_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t length);

class InputFile final : public ByteReader {
 public:
  InputFile() = default;
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool open(const std::string& path);
  std::FILE* stream() const { return stream_; }

  // Reads exactly `length` bytes at `offset` straight into `out`, bypassing
  // the stream; false on any error or when the file ends first.
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override;

  // The file's size when it is a regular file; -1 when it has none.
  std::int64_t size() const { return size_; }

  // Makes input without a size (a pipe, a terminal) readable at any offset:
  // the `prefix` already taken from the stream and the rest of the stream
  // are copied into an unnamed temporary file, which then stands in for the
  // input, its stream placed after the prefix. False, when the copy fails or
  // the input holds more than `limit` bytes. Input with a size is left alone.
  bool spool_unsized(const std::uint8_t* prefix, std::size_t prefix_length, std::uint64_t limit);

 private:
  std::unique_ptr<char[]> buffer_;  // the stream's buffer (see give_stream_buffer)
  std::FILE* stream_ = nullptr;
  std::int64_t size_ = -1;
  std::uint64_t base_ = 0;  // where the file starts in the descriptor: 0, or where standard input stood
};

}  // namespace palmdoc
