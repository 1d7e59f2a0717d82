// Input files are read in large sequential pieces through one big stream
// buffer; the size comes from the file system rather than by seeking.
#include "docdb/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr std::size_t stream_buffer_size = 1 << 18;
}

InputFile::~InputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

bool InputFile::open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return false;
  struct stat st{};
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return false;
  }
  stream_ = f;
  size_ = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
  std::setvbuf(stream_, nullptr, _IOFBF, stream_buffer_size);
  return true;
}

bool InputFile::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
  if (stream_ == nullptr) return false;
  const int fd = fileno(stream_);
  while (length > 0) {
    const ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}
