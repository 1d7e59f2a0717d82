// Where the encoder's text comes from. The encoder measures the text before
// it writes anything (record 0 holds its length and record count), then
// reads it front to back in pieces of whole records. A stage that prepares
// the text on its way to the records (a character set, say) wraps another
// source and yields its own bytes and size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "docdb/conversion.h"
#include "docdb/input_file.h"

class TextSource {
 public:
  virtual ~TextSource() = default;

  // The number of bytes the source yields in all.
  virtual std::uint64_t size() const = 0;

  // Reads the next `length` bytes into `out`; false when the source yields
  // fewer (the text changed since it was measured) or cannot be read.
  virtual bool read(std::uint8_t* out, std::size_t length) = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The text of a file, a pipe or a terminal. Input without a known size is
// first copied into an unnamed temporary file, so it can be measured.
class FileTextSource final : public TextSource {
 public:
  // Opens `path`; fails with open_input, or with reading when unsized input
  // cannot be copied aside.
  ConversionResult open(const std::string& path);

  std::uint64_t size() const override { return size_; }
  bool read(std::uint8_t* out, std::size_t length) override;

 private:
  InputFile input_;
  OwnedFile spool_;
  std::FILE* stream_ = nullptr;
  std::uint64_t size_ = 0;
};
