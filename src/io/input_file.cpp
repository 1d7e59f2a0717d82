// Input files are read in large sequential pieces through one big stream
// buffer; the size comes from the file system rather than by seeking.
#include "io/input_file.h"
#include "io/stream_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "io/temporary_file.h"

namespace palmdoc {

namespace {

constexpr std::size_t stream_buffer_size = 1 << 18;
constexpr std::size_t copy_chunk = 1 << 16;

bool names_standard_input(const std::string& path) {
  return path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

// Opens the path, or a duplicate of descriptor 0 for a name of standard
// input: the duplicate shares its position, and closing it leaves
// descriptor 0 open.
std::FILE* open_stream(const std::string& path) {
  if (!names_standard_input(path)) return std::fopen(path.c_str(), "rbe");
  // The duplicate gets number 3 or higher, so it cannot land on a standard descriptor that happens
  // to be closed.
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) close(fd);
  return f;
}

}  // namespace

InputFile::~InputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

bool InputFile::open(const std::string& path) {
  std::FILE* f = open_stream(path);
  if (f == nullptr) return false;
  struct stat st{};
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    // The reason is saved before fclose, which may overwrite errno. If fstat itself failed, st is
    // still zeroed, so the directory test is false and errno from fstat is kept.
    const int reason = S_ISDIR(st.st_mode) ? EISDIR : errno;
    std::fclose(f);
    errno = reason;
    return false;
  }
  stream_ = f;
  if (S_ISREG(st.st_mode)) {
    // For 1000 bytes of redirected input with 10 already taken, base_ becomes 10 and size_ 990. A
    // position at or past the end gives size 0, not a wrapped difference.
    const off_t at = lseek(fileno(f), 0, SEEK_CUR);
    base_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    const auto whole = static_cast<std::uint64_t>(st.st_size);
    size_ = static_cast<std::int64_t>(whole > base_ ? whole - base_ : 0);
  } else {
    size_ = -1;
  }
  give_stream_buffer(stream_, buffer_, stream_buffer_size);
  return true;
}

bool read_whole_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  while (length > 0) {
    const ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended while bytes were still wanted, so a partial read counts as
    // failure; out may then be partly filled.
    if (n <= 0) return false;
    out += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool InputFile::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
  return stream_ != nullptr && read_whole_at(fileno(stream_), base_ + offset, out, length);
}

bool InputFile::spool_unsized(const std::uint8_t* prefix, std::size_t prefix_length, std::uint64_t limit) {
  if (stream_ == nullptr) return false;
  if (size_ >= 0) return true;
  std::FILE* spool = unnamed_temporary_file();
  if (spool == nullptr) return false;
  std::uint64_t total = prefix_length;
  bool ok = total <= limit && std::fwrite(prefix, 1, prefix_length, spool) == prefix_length;
  std::vector<std::uint8_t> chunk(copy_chunk);
  while (ok) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stream_);
    if (got == 0) {
      // fread returns 0 both at the end and on an error; only ferror tells them apart.
      ok = std::ferror(stream_) == 0;
      break;
    }
    total += got;
    // The limit is tested before the chunk is written, so input of exactly limit bytes passes and
    // one byte more fails.
    ok = total <= limit && std::fwrite(chunk.data(), 1, got, spool) == got;
  }
  // The flush matters because read_at goes to the descriptor and would miss bytes still held in
  // the stream's buffer.
  if (!ok || std::fflush(spool) != 0 || std::fseek(spool, static_cast<long>(prefix_length), SEEK_SET) != 0) {
    std::fclose(spool);
    return false;
  }
  // The old stream is given up only once the copy is complete, and closed before buffer_ is handed
  // to the new one.
  std::fclose(stream_);
  stream_ = spool;
  base_ = 0;
  size_ = static_cast<std::int64_t>(total);
  give_stream_buffer(stream_, buffer_, stream_buffer_size);
  return true;
}

}  // namespace palmdoc
