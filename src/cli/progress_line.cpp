// The progress line. Sizes are given in decimal megabytes with one decimal,
// as a rate is easiest to read in the same unit. The line is cleared with a
// carriage return and "erase to the end of the line" (ESC [ K), which every
// terminal but a dumb one understands.
#include "cli/progress_line.h"

#include <sys/ioctl.h>

namespace palmdoc::cli {

namespace {

constexpr std::string_view clear_line = "\r\033[K";

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

// The longest start of `text` that takes fewer than `width` columns, cut
// between characters (a UTF-8 character counts one column). The last
// column stays free: writing into it makes some terminals wrap at once.
std::string_view fitted(std::string_view text, std::size_t width) {
  if (width == 0) return text;
  std::size_t columns = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const bool starts_character = (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    if (starts_character && ++columns == width) return text.substr(0, k);
  }
  return text;
}

}  // namespace

std::string progress_text(const std::string& program_name, const ProgressCounts& counts, double seconds) {
  std::string line = program_name + ": " + std::to_string(counts.done) + "/" + std::to_string(counts.total) +
                     " files, " + megabytes(static_cast<double>(counts.bytes));
  if (seconds > 0) line += ", " + megabytes(static_cast<double>(counts.bytes) / seconds) + "/s";
  if (counts.failed > 0) line += ", " + std::to_string(counts.failed) + " failed";
  return line;
}

bool shows_progress(bool standard_error_is_terminal, bool verbose, std::string_view term) {
  return standard_error_is_terminal && !verbose && term != "dumb";
}

std::size_t terminal_width(int fd) {
  struct winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void ProgressLine::draw(std::string_view text) {
  const std::string_view shown = fitted(text, width_);
  std::fwrite(clear_line.data(), 1, clear_line.size(), out_);
  std::fwrite(shown.data(), 1, shown.size(), out_);
  std::fflush(out_);
  drawn_ = true;
}

void ProgressLine::message(std::string_view lines) {
  if (drawn_) std::fwrite(clear_line.data(), 1, clear_line.size(), out_);
  drawn_ = false;
  std::fwrite(lines.data(), 1, lines.size(), out_);
}

void ProgressLine::finish() {
  if (drawn_) std::fwrite(clear_line.data(), 1, clear_line.size(), out_);
  drawn_ = false;
}

}  // namespace palmdoc::cli
