// Where the encoder's text comes from. The encoder reads it front to back in
// pieces of whole records. A stage that prepares the text on its way to the
// records (a character set, say) wraps another source and yields its own
// bytes.
//
// Record 0 holds the record count, and the record list before it grows with
// that count, so the encoder would like the size before it writes anything.
// A file has one; a stage whose output is measured only by producing all of
// it does not, and says so with sized() == false: the encoder then reads it
// until it ends and learns the size at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/conversion_result.h"
#include "io/input_file.h"

namespace palmdoc {

class TextSource {
 public:
  virtual ~TextSource() = default;

  // Whether size() is known before the text is read.
  virtual bool sized() const { return true; }

  // The number of bytes the source yields in all; 0 when not sized().
  virtual std::uint64_t size() const = 0;

  // Reads up to `length` bytes into `out` and sets `got`; fewer than
  // `length` only at the end of the text. Fails with reading, or with what
  // a preparing stage found wrong in the text.
  virtual ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) = 0;

  // Reads `length` bytes at `offset` of the text without moving the read
  // position, for a stage that looks at the end of the text before its
  // front (the bookmark tags at the end of a text, say); false when they
  // cannot be read or the source cannot be read at an offset (one that
  // converts on the way).
  virtual bool read_at(std::uint64_t /*offset*/, std::uint8_t* /*out*/, std::size_t /*length*/) const {
    return false;
  }
  virtual bool can_read_at() const { return false; }

  // Reads the next `length` bytes into `out`; false when the source yields
  // fewer (the text changed since it was measured) or cannot be read. For
  // sized sources.
  virtual bool read(std::uint8_t* out, std::size_t length) {
    std::size_t got = 0;
    return read_some(out, length, got).ok() && got == length;
  }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The text of a file, a pipe or a terminal. Input without a known size is
// first copied into an unnamed temporary file, so it can be measured.
class FileTextSource final : public TextSource {
 public:
  // Opens `path`; fails with open_input, with reading when unsized input
  // cannot be read to its end, or with writing when the copy cannot be
  // written (in TMPDIR, or /tmp). Copying stops as soon as the input holds more
  // than `spool_limit` bytes, which fails with too_large (the path as its
  // subject): an endless pipe must not fill the disk before the record
  // limit is checked.
  ConversionResult open(const std::string& path, std::uint64_t spool_limit = UINT64_MAX);
  // Reads `size` bytes of memory that outlive the source, as they are.
  // Fails with out_of_memory when no stream can be made over them.
  ConversionResult open_memory(const std::uint8_t* data, std::size_t size);
  // Reads a stream without a size that the caller owns and keeps open
  // (a library caller's read function): it is drained into an unnamed
  // temporary file first, as unsized input is, with the same failures.
  ConversionResult open_stream(std::FILE* in, std::uint64_t spool_limit = UINT64_MAX);

  std::uint64_t size() const override { return size_; }
  bool read(std::uint8_t* out, std::size_t length) override;
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override;
  bool can_read_at() const override { return true; }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override;

  // Where reading stands, and going back there: a first pass over the text
  // (guessing its character set) and then the real one. -1 / false when the
  // stream cannot be repositioned.
  std::int64_t position() const;
  bool seek(std::int64_t position);

 private:
  InputFile input_;
  OwnedFile spool_;                       // unsized input drained, or the stream over memory
  const std::uint8_t* memory_ = nullptr;  // open_memory's bytes
  std::FILE* stream_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace palmdoc
