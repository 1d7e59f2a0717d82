// A stage on the encoder's text's way that reads the source it wraps a
// chunk at a time and hands out what it makes of each chunk: the character
// set stage converts a chunk, the reflow stage joins the lines it
// completes. The loop that hands the made bytes out, and reads the next
// chunk when they are gone, is the same for every such stage, and lives
// here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/text_source.h"

namespace palmdoc {

// `Made` is the stage's buffer of bytes made and not yet handed out: a
// std::string or a std::vector<std::uint8_t>, whichever its own code
// appends to.
template <typename Made>
class TextStage : public TextSource {
 public:
  // A stage yields bytes whose count is known only once it has made them all.
  bool sized() const override { return false; }
  std::uint64_t size() const override { return 0; }

  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) final {
    got = 0;
    while (got < length) {
      if (taken_ == made_.size()) {
        made_.clear();
        taken_ = 0;
        if (ended_) break;
        if (ConversionResult r = make_more(); !r.ok()) return r;
        continue;
      }
      const std::size_t n = std::min(length - got, made_.size() - taken_);
      std::memcpy(out + got, made_.data() + taken_, n);
      taken_ += n;
      got += n;
    }
    return {};
  }

 protected:
  TextStage(TextSource& inner, std::size_t chunk_size) : inner_(inner), chunk_(chunk_size) {}

  // Makes what the next `length` bytes of the inner text give into made_;
  // `last` when they are the end of it.
  virtual ConversionResult make(const std::uint8_t* bytes, std::size_t length, bool last) = 0;

  Made made_;  // made and not yet handed out, from the front

 private:
  ConversionResult make_more() {
    std::size_t got = 0;
    if (ConversionResult r = inner_.read_some(chunk_.data(), chunk_.size(), got); !r.ok()) return r;
    ended_ = got < chunk_.size();
    return make(chunk_.data(), got, ended_);
  }

  TextSource& inner_;
  std::vector<std::uint8_t> chunk_;
  std::size_t taken_ = 0;  // bytes of made_ already handed out
  bool ended_ = false;     // the inner text has been read to its end
};

}  // namespace palmdoc
