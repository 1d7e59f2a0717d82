// A text in memory for the stages of the converters: a source that reads it
// as a file would be read (or as a pipe, without a size), a sink that keeps
// what a decoder writes, and cleanup written out plainly, to check offsets
// in the stored text against.
#pragma once

#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "io/text_sink.h"
#include "io/text_source.h"

namespace testsupport {

using namespace palmdoc;

class MemoryTextSource final : public TextSource {
 public:
  // `sized`: the size is known and the text can be read at an offset, as a
  // regular file's; otherwise it comes as from a pipe.
  MemoryTextSource(const std::string& text, bool sized) : text_(text), sized_(sized) {}
  bool sized() const override { return sized_; }
  std::uint64_t size() const override { return sized_ ? text_.size() : 0; }
  bool can_read_at() const override { return sized_; }
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
    if (!sized_ || offset + length > text_.size()) return false;
    if (length > 0) std::memcpy(out, text_.data() + offset, length);
    return true;
  }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override {
    got = std::min(length, text_.size() - at_);
    if (got > 0) std::memcpy(out, text_.data() + at_, got);
    at_ += got;
    return {};
  }
  // The bytes read so far.
  std::size_t taken() const { return at_; }

 private:
  const std::string& text_;
  bool sized_;
  std::size_t at_ = 0;
};

// Cleanup of a whole text, written out plainly: bytes 0x00-0x08 go, a CR
// before an LF goes, and a lone CR or a form feed becomes an LF.
inline std::string plainly_cleaned(const std::string& t) {
  std::string out;
  for (std::size_t j = 0; j < t.size(); ++j) {
    const auto b = static_cast<std::uint8_t>(t[j]);
    if (b <= 0x08) continue;
    if (b == 0x0D && j + 1 < t.size() && t[j + 1] == '\n') continue;
    out += (b == 0x0C || b == 0x0D) ? '\n' : t[j];
  }
  return out;
}

struct StringTextSink final : TextSink {
  std::string text;
  bool finished = false;
  bool write(const struct iovec* pieces, int count) override {
    for (int k = 0; k < count; ++k) text.append(static_cast<const char*>(pieces[k].iov_base), pieces[k].iov_len);
    return true;
  }
  bool finish() override {
    finished = true;
    return true;
  }
};

}  // namespace testsupport
