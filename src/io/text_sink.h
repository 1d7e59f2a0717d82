// Where the decoder's text goes. The decoder hands over the text of its
// records in record order, as pieces it owns only until the call returns;
// a stage that finishes the text on its way out (a character set, say)
// wraps another sink and passes on its own bytes, and flushes what it holds
// back when finish() is called after the last record.
#pragma once

#include <sys/uio.h>

#include "io/output_file.h"

namespace palmdoc {

class TextSink {
 public:
  virtual ~TextSink() = default;

  // Takes the pieces in order; false when they cannot be written.
  virtual bool write(const struct iovec* pieces, int count) = 0;

  // Called once after the last piece; false when what is held back cannot
  // be written.
  virtual bool finish() { return true; }
};

// Writes the text straight to the output file, gathering the pieces of a
// batch into one system call.
class OutputTextSink final : public TextSink {
 public:
  explicit OutputTextSink(OutputFile& output) : output_(output) {}
  bool write(const struct iovec* pieces, int count) override { return output_.write_pieces(pieces, count); }

 private:
  OutputFile& output_;
};

}  // namespace palmdoc
