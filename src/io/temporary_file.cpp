// Unnamed temporary files. Where the system can (Linux's O_TMPFILE) the file
// never has a name; elsewhere it is created under a unique name and unlinked
// at once. TMPDIR is honoured as the C library's tmpfile() does not, so that a
// user whose /tmp is small can point palmdoc elsewhere.
#include "io/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace palmdoc {

std::FILE* unnamed_temporary_file() {
  const char* named = std::getenv("TMPDIR");
  const std::string directory = named != nullptr && *named != '\0' ? named : "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    std::string pattern = directory + "/palmdoc.XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(pattern.c_str());
  }
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace palmdoc
