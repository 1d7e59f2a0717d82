// The path guards. Two paths name the same file when they lead to the same
// device and inode; a file is taken for a Doc file when it starts with a
// whole database header whose type is "TEXt" or "zDoc", whatever its creator,
// since other readers' Doc files carry creators of their own.
#include "cli/path_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "format/doc_layout.h"
#include "io/output_file.h"

namespace palmdoc::cli {

namespace {

// What a path leads to, following symbolic links.
struct PathFacts {
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
};

PathFacts facts_of(const std::string& path) {
  PathFacts facts;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.regular = S_ISREG(st.st_mode);
  facts.device = st.st_dev;
  facts.inode = st.st_ino;
  facts.size = st.st_size;
  return facts;
}

bool same_file(const PathFacts& a, const PathFacts& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

enum class FileKind { doc, other, unknown };

// Reads the header of a regular file without moving any offset that another
// descriptor shares. A file that cannot be opened or read is of unknown kind,
// and no guard refuses what it cannot tell.
FileKind kind_of_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return FileKind::unknown;
  struct stat st{};
  std::uint8_t bytes[doc_header_size];
  ssize_t got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = pread(fd, bytes, sizeof bytes, 0);
  close(fd);
  if (got < 0) return FileKind::unknown;
  if (static_cast<std::size_t>(got) < sizeof bytes) return FileKind::other;
  const DocHeader header = load_doc_header(bytes);
  constexpr std::array<std::uint8_t, 4> text_type{'T', 'E', 'X', 't'};
  constexpr std::array<std::uint8_t, 4> zlib_type{'z', 'D', 'o', 'c'};
  return header.type == text_type || header.type == zlib_type ? FileKind::doc : FileKind::other;
}

// An output that the converter writes as it stands instead of replacing it.
bool written_in_place(const std::string& path, const PathFacts& facts) {
  return descriptor_named(path) >= 0 || !facts.exists || !facts.regular;
}

PathCheck refused(PathRefusal refusal, const std::string& input, const std::string& output) {
  return PathCheck{refusal, input, output};
}

}  // namespace

PathCheck check_encoding_paths(const std::string& text_path, const std::string& doc_path, bool force) {
  const PathFacts input = facts_of(text_path);
  // A text that cannot be found is reported by the converter, which opens
  // it before anything else.
  if (!input.exists) return {};
  const PathFacts output = facts_of(doc_path);
  const bool in_place = written_in_place(doc_path, output);
  if (!in_place && same_file(input, output)) return refused(PathRefusal::same_file, text_path, doc_path);
  if (force) return {};
  if (input.regular && kind_of_file(text_path) == FileKind::doc) {
    return refused(PathRefusal::text_is_doc_file, text_path, doc_path);
  }
  if (!in_place && output.size > 0 && kind_of_file(doc_path) == FileKind::other) {
    return refused(PathRefusal::output_is_not_doc, text_path, doc_path);
  }
  return {};
}

PathCheck check_decoding_paths(const std::string& doc_path, const std::optional<std::string>& text_path,
                               bool force) {
  if (!text_path) return {};  // standard output
  const PathFacts input = facts_of(doc_path);
  if (!input.exists) return {};
  const PathFacts output = facts_of(*text_path);
  if (written_in_place(*text_path, output)) return {};
  if (same_file(input, output)) return refused(PathRefusal::same_file, doc_path, *text_path);
  if (force) return {};
  if (kind_of_file(*text_path) == FileKind::doc) return refused(PathRefusal::output_is_doc_file, doc_path, *text_path);
  return {};
}

}  // namespace palmdoc::cli
