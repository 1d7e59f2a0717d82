// Decodes arbitrary bytes as a whole Doc file, through the same converter
// the program runs for -d --bookmarks, with the text going to /dev/null, and
// reads what --info shows of them. The seeds include files with bookmark
// records (sound and damaged) after the text records.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/doc_front.h"
#include "format/doc_info.h"
#include "convert/doc_to_text.h"

using namespace palmdoc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("doc", 0);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  RunSettings settings;
  settings.bookmarks = true;
  ConversionReport quiet;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  doc_to_text(settings, path, std::string("/dev/null"), quiet);
  DocFileInfo info;
  read_doc_file_info(path, info);
  close(fd);
  return 0;
}
