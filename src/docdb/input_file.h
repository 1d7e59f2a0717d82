// Opening a file for reading, refusing what cannot be read as a file of
// bytes (a directory opens on some systems but never yields data).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool open(const std::string& path);
  std::FILE* stream() const { return stream_; }

  // Reads exactly `length` bytes at `offset` straight into `out`, bypassing
  // the stream; false on any error or when the file ends first.
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;

  // The file's size when it is a regular file; -1 when it has none.
  std::int64_t size() const { return size_; }

 private:
  std::FILE* stream_ = nullptr;
  std::int64_t size_ = -1;
};
