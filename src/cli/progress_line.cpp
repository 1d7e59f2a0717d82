// The text of the progress line. Sizes are given in decimal megabytes with
// one decimal, as a rate is easiest to read in the same unit.
#include "cli/progress_line.h"

#include <cstdio>

namespace palmdoc::cli {

namespace {

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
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

bool shows_progress(bool standard_error_is_terminal, bool verbose) { return standard_error_is_terminal && !verbose; }

}  // namespace palmdoc::cli
