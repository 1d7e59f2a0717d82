// The reflow stage; see reflow_text.h.
#include "convert/reflow_text.h"

#include <algorithm>
#include <cstring>

namespace palmdoc {

namespace {

constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::size_t window_limit = 256 * 1024;
constexpr std::size_t block_line_limit = 4096;
constexpr std::size_t block_byte_limit = 1024 * 1024;
constexpr std::size_t line_limit = 1024 * 1024;

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\f' ||
                        s.back() == '\v')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

ReflowTextSource::ReflowTextSource(TextSource& inner, bool utf8)
    : inner_(inner), utf8_(utf8), chunk_(read_chunk) {}

ConversionResult ReflowTextSource::read_some(std::uint8_t* out, std::size_t length, std::size_t& got) {
  got = 0;
  while (got < length) {
    if (taken_ == out_.size()) {
      out_.clear();
      taken_ = 0;
      if (ended_) break;
      if (ConversionResult r = pull(); !r.ok()) return r;
      continue;
    }
    const std::size_t n = std::min(length - got, out_.size() - taken_);
    std::memcpy(out + got, out_.data() + taken_, n);
    taken_ += n;
    got += n;
  }
  return {};
}

ConversionResult ReflowTextSource::pull() {
  std::size_t got = 0;
  if (ConversionResult r = inner_.read_some(chunk_.data(), chunk_.size(), got); !r.ok()) return r;
  take(chunk_.data(), got);
  if (got < chunk_.size()) {
    ended_ = true;
    // CRs at the very end end no line: they are bytes of the last one.
    if (crs_ > 0) {
      const std::string crs(crs_, '\r');
      crs_ = 0;
      if (passing_) {
        emit(crs.data(), crs.size());
      } else {
        line_ += crs;
      }
    }
    if (!passing_ && !line_.empty()) end_line(false);
    if (previous_open_) note_width(0, true);
    if (!primed_) prime();
    decide_block(true);
  }
  return {};
}

void ReflowTextSource::take(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t c = bytes[i];
    if (c == '\r') {
      ++crs_;
      ++i;
      continue;
    }
    if (c == '\n') {
      crs_ = 0;
      end_line(true);
      ++i;
      continue;
    }
    if (crs_ > 0) {
      // CRs that no LF follows are bytes of the line.
      if (passing_) {
        out_.insert(out_.end(), crs_, '\r');
        passed_ += crs_;
      } else {
        line_.append(crs_, '\r');
      }
      crs_ = 0;
    }
    std::size_t end = i;
    while (end < length && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const auto* run = reinterpret_cast<const char*>(bytes + i);
    if (passing_) {
      emit(run, end - i);
      passed_ += end - i;
    } else {
      line_.append(run, end - i);
      if (line_.size() > line_limit) start_passing();
    }
    i = end;
  }
}

// Keeps the statistics: a non-blank line's width is added once the next
// line shows whether it is followed within its block.
void ReflowTextSource::note_width(std::size_t width, bool blank) {
  if (previous_open_) widths_.add(previous_width_, !blank);
  previous_open_ = !blank;
  previous_width_ = width;
}

void ReflowTextSource::end_line(bool terminated) {
  if (passing_) {
    // The end of a line too long to hold: it was not wrapped, and the next
    // line starts a block of its own.
    emit("\n", 1);
    passing_ = false;
    widths_.add(passed_, false);
    previous_open_ = false;
    passed_ = 0;
    return;
  }
  const bool blank = reflow_blank(line_);
  note_width(blank ? 0 : reflow_width(trim_right(line_), utf8_), blank);
  if (!primed_) {
    window_bytes_ += line_.size() + 1;
    window_.push_back(std::move(line_));
    line_.clear();
    if (!terminated) last_terminated_ = false;
    if (window_bytes_ >= window_limit) prime();
    return;
  }
  place_line(line_, terminated);
  line_.clear();
}

// The wrap width is known: the held lines go their way.
void ReflowTextSource::prime() {
  primed_ = true;
  const bool terminated = last_terminated_;
  last_terminated_ = true;
  for (std::size_t i = 0; i < window_.size(); ++i) {
    place_line(window_[i], i + 1 < window_.size() || terminated);
  }
  window_.clear();
  window_.shrink_to_fit();
}

void ReflowTextSource::place_line(const std::string& line, bool terminated) {
  if (reflow_blank(line)) {
    decide_block(true);
    emit(line.data(), line.size());
    if (terminated) emit("\n", 1);
    return;
  }
  block_ += line;
  ends_.push_back(block_.size());
  block_widths_.push_back(reflow_width(trim_right(line), utf8_));
  last_terminated_ = terminated;
  if (ends_.size() >= block_line_limit || block_.size() >= block_byte_limit) decide_block(false);
}

// Decides the breaks of the block and passes it on: all of it, or (a block
// too long to hold) all but its last line, which the rest continues.
void ReflowTextSource::decide_block(bool all) {
  if (ends_.empty()) return;
  views_.clear();
  std::size_t start = 0;
  for (const std::size_t end : ends_) {
    views_.emplace_back(block_.data() + start, end - start);
    start = end;
  }
  reflow_block(views_, block_widths_, widths_, utf8_, breaks_);
  const std::size_t lines = all ? views_.size() : views_.size() - 1;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string_view line = views_[i];
    const ReflowBreak b = i < breaks_.size() ? breaks_[i] : ReflowBreak::keep;
    if (b == ReflowBreak::keep) {
      emit(line.data(), line.size());
      if (i + 1 < views_.size() || last_terminated_) emit("\n", 1);
      if (i + 1 < views_.size()) ++kept_;
    } else {
      const std::string_view kept_part = trim_right(line);
      emit(kept_part.data(), kept_part.size());
      if (b == ReflowBreak::space) emit(" ", 1);
      ++joined_;
    }
  }
  if (all) {
    block_.clear();
    ends_.clear();
    block_widths_.clear();
    last_terminated_ = true;
    return;
  }
  const std::size_t last_start = ends_.size() >= 2 ? ends_[ends_.size() - 2] : 0;
  block_.erase(0, last_start);
  ends_.assign(1, block_.size());
  block_widths_.erase(block_widths_.begin(), block_widths_.end() - 1);
}

// A line too long to hold: what came before it goes its way, with its line
// end kept, and the line is passed on as it comes.
void ReflowTextSource::start_passing() {
  if (!primed_) prime();
  if (!ends_.empty()) {
    ++kept_;
    last_terminated_ = true;
  }
  decide_block(true);
  emit(line_.data(), line_.size());
  passed_ = line_.size();
  line_.clear();
  passing_ = true;
  // Its width is added when it ends; the line before it is not followed
  // within a block.
  if (previous_open_) widths_.add(previous_width_, false);
  previous_open_ = false;
}

}  // namespace palmdoc
