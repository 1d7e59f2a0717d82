// The progress line of a run over many files: one line on a terminal,
// redrawn in place as files finish, at most ten times a second, so that a
// run of thousands of small files does not spend its time drawing. Nothing
// is drawn when standard error is not a terminal (a log file would fill
// with carriage returns) or when -v prints each record's own lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace palmdoc::cli {

struct ProgressCounts {
  std::size_t done = 0;    // files finished, whatever their outcome
  std::size_t total = 0;   // files of the run
  std::size_t failed = 0;  // files that failed or were skipped so far
  std::uint64_t bytes = 0;  // bytes read from the finished files
};

// "palmdoc: 120/2000 files, 23.4 MB, 11.2 MB/s, 2 failed" (the failures
// only when there are some), without a line end.
std::string progress_text(const std::string& program_name, const ProgressCounts& counts, double seconds);

// Whether the progress line is drawn.
bool shows_progress(bool standard_error_is_terminal, bool verbose);

// Allows a redraw when the last one is at least a tenth of a second old.
class RedrawClock {
 public:
  using Clock = std::chrono::steady_clock;

  bool due(Clock::time_point now) {
    if (drawn_ && now - last_ < interval) return false;
    drawn_ = true;
    last_ = now;
    return true;
  }

  static constexpr std::chrono::milliseconds interval{100};

 private:
  bool drawn_ = false;
  Clock::time_point last_{};
};

}  // namespace palmdoc::cli
