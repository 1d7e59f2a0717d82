// The progress line of a run over many files: one line on a terminal,
// redrawn in place as files finish, at most ten times a second, so that a
// run of thousands of small files does not spend its time drawing. Nothing
// is drawn when standard error is not a terminal (a log file would fill
// with carriage returns), when the terminal is a dumb one (TERM=dumb: it
// cannot clear a line, so a redraw would leave the old line's end behind),
// or when -v prints each record's own lines.
//
// ProgressLine owns the drawing: it redraws the line in place, trims it to
// the terminal's width (a line that wraps cannot be redrawn in place), and
// steps aside for a message, which it writes on a cleared line; the next
// update draws the progress line again below it. It is not for threads to
// share without a lock: the run draws under its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// Whether the progress line is drawn: on a terminal, not a dumb one (the
// value of TERM, empty when unset), without -v.
bool shows_progress(bool standard_error_is_terminal, bool verbose, std::string_view term = {});

// The width of the terminal on `fd`, in columns; 0 when it does not say.
std::size_t terminal_width(int fd);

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

class ProgressLine {
 public:
  // Draws on `out` when `shown`, in lines of at most `width` columns (0: as
  // long as the text).
  ProgressLine(std::FILE* out, bool shown, std::size_t width) : out_(out), shown_(shown), width_(width) {}

  // Redraws the line with the text that `text()` makes, unless the last
  // drawing is too recent (the text is then not made at all).
  template <typename Text>
  void update(RedrawClock::Clock::time_point now, Text&& text) {
    if (shown_ && clock_.due(now)) draw(text());
  }

  // Writes `lines` (whole lines, each with its line end) where the progress
  // line stands, after clearing it.
  void message(std::string_view lines);

  // Clears the line, for what is written after the run.
  void finish();

 private:
  void draw(std::string_view text);

  std::FILE* out_;
  bool shown_;
  std::size_t width_;
  bool drawn_ = false;  // the line is on the screen
  RedrawClock clock_;
};

}  // namespace palmdoc::cli
