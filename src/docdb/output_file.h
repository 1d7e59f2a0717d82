// All-or-nothing output. A regular file (or a path that does not exist yet)
// is written to a temporary file in the same directory, which is renamed over
// the target only when the run succeeds; on any failure, or when the process
// is interrupted by SIGINT, SIGTERM or SIGHUP, the temporary file is removed
// and whatever file had the target's name is left untouched. A symbolic link
// as the target is followed, so the file it points to is the one replaced.
// Anything that is not a regular file (a terminal, a pipe, /dev/null) is
// written directly, since it cannot be replaced.
#pragma once

#include <sys/uio.h>

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares writing to `path`; false when it cannot be opened or created.
  bool open(const std::string& path);

  // Writes to the process's standard output instead of a named file.
  void open_standard_output();

  std::FILE* stream() const { return stream_; }

  // Writes the pieces in order straight to the file, after whatever the
  // stream holds, without copying them through the stream's buffer; false
  // when not every byte could be written.
  bool write_pieces(const struct iovec* pieces, int count);

  // True when the stream can be repositioned (a regular file, /dev/null),
  // false for pipes and terminals.
  bool seekable() const { return seekable_; }

  // Flushes and closes the stream and puts the file in place; false when any
  // write failed, in which case nothing is put in place.
  bool commit();

  // Drops the output: closes it and removes the temporary file, if any.
  void abandon();

 private:
  std::FILE* stream_ = nullptr;
  std::string target_;     // the file the temporary one replaces
  std::string temporary_;  // empty when writing directly
  bool seekable_ = false;
  bool standard_output_ = false;
};
