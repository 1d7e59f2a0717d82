// Text from a file: a regular file is read as it stands, anything without a
// size (a pipe, a terminal) is drained into an unnamed temporary file first.
#include "io/text_source.h"

#include <cstring>
#include <vector>

#include "io/temporary_file.h"

namespace palmdoc {

namespace {

constexpr std::size_t copy_chunk = 1 << 16;

// Copies a stream without a known size into an unnamed temporary file and
// leaves that file at its start. Stops with too_large as soon as the stream
// holds more than `limit` bytes. A failing input is a reading failure; a
// spool that cannot be made or filled (its directory is full, say) is a
// writing failure, so that the message points at the disk, not at the text.
Failure spool_unsized_input(std::FILE* in, std::uint64_t limit, OwnedFile& spool, std::uint64_t& size) {
  spool.reset(unnamed_temporary_file());
  if (!spool) return Failure::writing;
  std::vector<std::uint8_t> chunk(copy_chunk);
  size = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    if (got == 0) break;
    size += got;
    if (size > limit) return Failure::too_large;
    if (std::fwrite(chunk.data(), 1, got, spool.get()) != got) return Failure::writing;
  }
  if (std::ferror(in) != 0) return Failure::reading;
  if (std::fflush(spool.get()) != 0) return Failure::writing;
  std::rewind(spool.get());
  return Failure::none;
}

}  // namespace

ConversionResult FileTextSource::open(const std::string& path, std::uint64_t spool_limit) {
  if (!input_.open(path)) return failed_to_open(Failure::open_input, path);
  stream_ = input_.stream();
  if (input_.size() >= 0) {
    size_ = static_cast<std::uint64_t>(input_.size());
    return {};
  }
  if (const Failure failure = spool_unsized_input(stream_, spool_limit, spool_, size_); failure != Failure::none) {
    spool_.reset();
    return failed(failure, failure == Failure::too_large ? path : std::string());
  }
  stream_ = spool_.get();
  return {};
}

ConversionResult FileTextSource::open_memory(const std::uint8_t* data, std::size_t size) {
  static std::uint8_t none[1];
  // fmemopen reads the bytes in place; it never writes them in mode "rb".
  void* bytes = const_cast<std::uint8_t*>(size == 0 ? none : data);
  spool_.reset(fmemopen(bytes, size, "rb"));
  if (!spool_) return failed(Failure::out_of_memory);
  memory_ = static_cast<const std::uint8_t*>(bytes);
  stream_ = spool_.get();
  size_ = size;
  return {};
}

ConversionResult FileTextSource::open_stream(std::FILE* in, std::uint64_t spool_limit) {
  if (const Failure failure = spool_unsized_input(in, spool_limit, spool_, size_); failure != Failure::none) {
    spool_.reset();
    return failed(failure);
  }
  stream_ = spool_.get();
  return {};
}

bool FileTextSource::read(std::uint8_t* out, std::size_t length) {
  return std::fread(out, 1, length, stream_) == length;
}

ConversionResult FileTextSource::read_some(std::uint8_t* out, std::size_t length, std::size_t& got) {
  got = std::fread(out, 1, length, stream_);
  if (got < length && std::ferror(stream_) != 0) return failed(Failure::reading);
  return {};
}

std::int64_t FileTextSource::position() const { return static_cast<std::int64_t>(ftello(stream_)); }

bool FileTextSource::seek(std::int64_t position) {
  return position >= 0 && fseeko(stream_, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool FileTextSource::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
  if (memory_ != nullptr) {
    if (offset > size_ || length > size_ - offset) return false;
    std::memcpy(out, memory_ + offset, length);
    return true;
  }
  if (!spool_) return input_.read_at(offset, out, length);
  return read_whole_at(fileno(spool_.get()), offset, out, length);
}

}  // namespace palmdoc
