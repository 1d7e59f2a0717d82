// All-or-nothing output. A regular file (or a path that does not exist yet)
// is written to a temporary file in the same directory, which is renamed over
// the target only when the run succeeds; on any failure, or when the process
// is ended by a signal it can catch (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...),
// the temporary file is removed and whatever file had the target's name is
// left untouched. SIGPIPE and SIGXFSZ are ignored once an output is open, so
// that a write into a pipe nobody reads or beyond the file size limit fails
// as a write. A symbolic link
// as the target is followed, so the file it points to is the one replaced,
// except a link in a sticky directory that everyone may write to, which is
// followed only when it belongs to the caller or to the directory's owner;
// a loop of links, or a chain longer than a lookup follows, cannot be opened.
// Anything that is not a regular file (a terminal, a pipe, /dev/null) is
// written directly, since it cannot be replaced; so is an open descriptor
// named as /dev/stdout or /dev/fd/N, without being truncated.
#pragma once

#include <sys/stat.h>
#include <sys/uio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace palmdoc {

// The number of an already open descriptor that a path names ("/dev/stdout",
// "/dev/fd/3", "/proc/self/fd/3"), or -1. Such a name is written through
// that descriptor, never replaced.
int descriptor_named(const std::string& path);

// Where a converter writes its file: a path, written all or nothing as
// OutputFile::open says; or an open descriptor that the caller keeps (a
// library call's unnamed temporary file), written from where it stands.
// Writing to a descriptor given here leaves the process's signal handling
// alone: a library call does not own the process it runs in. So does a
// path given by library_path: its file is still written whole or not at
// all, but a signal that ends the process may leave its temporary file.
struct OutputTarget {
  std::string path;     // the file to write; with a descriptor, only the name failures give
  int descriptor = -1;  // >= 0: the descriptor to write instead of the path
  bool handles_signals = true;  // a path: the process's ending signals remove the temporary file

  OutputTarget(std::string file) : path(std::move(file)) {}
  OutputTarget(const char* file) : path(file) {}
  static OutputTarget kept_descriptor(int fd, std::string name) {
    OutputTarget t(std::move(name));
    t.descriptor = fd;
    return t;
  }
  static OutputTarget library_path(std::string file) {
    OutputTarget t(std::move(file));
    t.handles_signals = false;
    return t;
  }
};

struct PendingTemporary;

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares writing to `path`; false when it cannot be opened or created,
  // or when a link on the way is not followed (see refused_link). With
  // `handle_signals` the process's ending signals get the handler that
  // removes the temporary file (and SIGPIPE, SIGXFSZ are ignored).
  bool open(const std::string& path, bool handle_signals = true);
  // Opens the path, or the kept descriptor, of `target`.
  bool open(const OutputTarget& target);

  // After a failed open: the symbolic link (as the chain reached it) that
  // was not followed because it sits in a shared directory and belongs
  // neither to the caller nor to the directory's owner; empty when the open
  // failed for another reason.
  const std::string& refused_link() const { return refused_link_; }

  // Writes to an open descriptor (standard output, say) as it stands:
  // nothing is truncated or replaced. False when it cannot be written to.
  bool open_descriptor(int descriptor);

  std::FILE* stream() const { return stream_; }

  // Writes the pieces in order straight to the file, after whatever the
  // stream holds, without copying them through the stream's buffer; false
  // when not every byte could be written.
  bool write_pieces(const struct iovec* pieces, int count);

  // Writes `length` bytes at `offset` from the start of the file, after
  // whatever the stream holds, and leaves the file offset where it was;
  // false when not every byte could be written. Only for a seekable output.
  bool write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t length);

  // True when what has been written can be rewritten in place: the output
  // is repositionable (a regular file, /dev/null) and was empty and not in
  // append mode when opened. False for pipes and terminals.
  bool seekable() const { return seekable_; }

  // Flushes and closes the stream and puts the file in place; false when any
  // write failed, in which case nothing is put in place.
  bool commit();

  // Drops the output: closes it and removes the temporary file, if any.
  void abandon();

 private:
  bool attach(int descriptor);
  bool open_special();
  bool open_temporary(const struct stat* replaced);

  std::unique_ptr<char[]> buffer_;  // the stream's buffer (see give_stream_buffer)
  std::FILE* stream_ = nullptr;
  std::string target_;     // the file the temporary one replaces
  std::string temporary_;  // empty when writing directly
  std::string refused_link_;
  PendingTemporary* pending_ = nullptr;  // where a signal handler finds the temporary file's name
  bool seekable_ = false;
};

}  // namespace palmdoc
