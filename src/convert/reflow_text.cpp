// The reflow stage; see reflow_text.h.
#include "convert/reflow_text.h"

#include <algorithm>
#include <cstring>

namespace palmdoc {

namespace {

constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::size_t line_limit = 1024 * 1024;

// Where sections end, in bytes that are not white space (see reflow_text.h).
constexpr std::uint64_t section_solid = 256 * 1024;
constexpr std::uint64_t tail_solid = 64 * 1024;
constexpr std::uint64_t section_most = 1024 * 1024;

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank_byte(s.back())) s.remove_suffix(1);
  return s;
}

std::uint64_t solid_bytes(std::string_view s) {
  std::uint64_t n = 0;
  for (const char c : s) n += (is_blank_byte(c) || c == '\n') ? 0u : 1u;
  return n;
}

std::string_view without_indent(std::string_view s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
  return s;
}

// A line a section may start at: a blank one, or one that begins with
// white space.
bool opens_section(std::string_view line) {
  return line.empty() || line[0] == ' ' || line[0] == '\t' || reflow_blank(line);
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
    pass_all();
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
    } else {
      line_.append(run, end - i);
      if (line_.size() > line_limit) start_passing();
    }
    i = end;
  }
}

void ReflowTextSource::end_line(bool terminated) {
  if (passing_) {
    // The end of a line too long to hold: it was not wrapped, and the next
    // line starts a section of its own.
    emit("\n", 1);
    passing_ = false;
    return;
  }
  hold_line(line_, terminated);
  line_.clear();
}

// Holds a line and passes the section on once its end is known.
void ReflowTextSource::hold_line(std::string_view line, bool terminated) {
  const std::uint64_t before = held_solid_.empty() ? 0 : held_solid_.back();
  held_ += line;
  held_ends_.push_back(held_.size());
  held_solid_.push_back(before + solid_bytes(line));
  held_last_terminated_ = terminated;
  const std::size_t k = held_ends_.size() - 1;
  if (cut_ == 0 && k > 0) {
    if (before >= section_solid && opens_section(line)) {
      cut_ = k;
    } else if (before >= section_most && k >= 2) {
      pass_section(k, true);
      return;
    }
  }
  if (cut_ != 0 && held_solid_.back() - held_solid_[cut_ - 1] >= tail_solid) pass_section(cut_, false);
}

// Decides the first `lines` held lines as a section and passes them on; with
// `carry_last`, the last of them stays as the first line of the next
// section, the break after it undecided.
void ReflowTextSource::pass_section(std::size_t lines, bool carry_last) {
  decide_section(lines);
  const std::size_t count = held_ends_.size();
  const std::size_t passed = carry_last ? lines - 1 : lines;
  for (std::size_t i = 0; i < passed; ++i) {
    // A line joined to the one above keeps no indent of its own.
    const std::string_view line = joined_above(i) ? without_indent(views_[i]) : views_[i];
    if (i + 1 < lines) {
      const bool both = !lines_[i].blank && !lines_[i + 1].blank;
      if (breaks_[i] == ReflowBreak::keep) {
        emit(line.data(), line.size());
        emit("\n", 1);
        if (both) ++kept_;
      } else {
        const std::string_view kept_part = trim_right(line);
        emit(kept_part.data(), kept_part.size());
        if (breaks_[i] == ReflowBreak::space) emit(" ", 1);
        ++joined_;
      }
      continue;
    }
    // The section's last line: the break after it is kept.
    emit(line.data(), line.size());
    if (lines < count || held_last_terminated_) emit("\n", 1);
    if (lines < count && !lines_[i].blank) {
      const std::size_t start = held_ends_[lines - 1];
      if (!reflow_blank(std::string_view(held_).substr(start, held_ends_[lines] - start))) ++kept_;
    }
  }
  // A line carried into the next section may be joined to the one above.
  first_joined_ = carry_last && breaks_[lines - 2] != ReflowBreak::keep;
  // The lines passed on go.
  const std::size_t bytes = passed == 0 ? 0 : held_ends_[passed - 1];
  const std::uint64_t solid = passed == 0 ? 0 : held_solid_[passed - 1];
  held_.erase(0, bytes);
  held_ends_.erase(held_ends_.begin(), held_ends_.begin() + static_cast<std::ptrdiff_t>(passed));
  held_solid_.erase(held_solid_.begin(), held_solid_.begin() + static_cast<std::ptrdiff_t>(passed));
  for (std::size_t& e : held_ends_) e -= bytes;
  for (std::uint64_t& s : held_solid_) s -= solid;
  cut_ = 0;
  // What stays may already hold the end of the next section.
  for (std::size_t k = 1; k < held_ends_.size() && cut_ == 0; ++k) {
    const std::string_view line(held_.data() + held_ends_[k - 1], held_ends_[k] - held_ends_[k - 1]);
    if (held_solid_[k - 1] >= section_solid && opens_section(line)) cut_ = k;
  }
  if (cut_ != 0 && held_solid_.back() - held_solid_[cut_ - 1] >= tail_solid) pass_section(cut_, false);
}

void ReflowTextSource::pass_all() {
  if (!held_ends_.empty()) pass_section(held_ends_.size(), false);
}

// The decisions for the first `count` held lines, repeated on their own
// result until they join nothing more (see reflow.h).
void ReflowTextSource::decide_section(std::size_t count) {
  views_.clear();
  lines_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    views_.emplace_back(held_.data() + start, held_ends_[i] - start);
    lines_.push_back(describe_reflow_line(views_.back(), utf8_));
    start = held_ends_[i];
  }
  reflow_decide(lines_, reflow_stats(lines_), utf8_, breaks_);
  for (;;) {
    if (std::all_of(breaks_.begin(), breaks_.end(), [](ReflowBreak b) { return b == ReflowBreak::keep; })) return;
    // The section as it would be passed on, read as a second reflow reads it.
    joined_text_.clear();
    joined_ends_.clear();
    joined_from_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view line = joined_above(i) ? without_indent(views_[i]) : views_[i];
      if (i + 1 < count && breaks_[i] != ReflowBreak::keep) {
        const std::string_view part = trim_right(line);
        joined_text_ += part;
        if (breaks_[i] == ReflowBreak::space) joined_text_ += ' ';
        continue;
      }
      joined_text_ += line;
      joined_ends_.push_back(joined_text_.size());
      if (i + 1 < count) joined_from_.push_back(i);
    }
    joined_lines_.clear();
    start = 0;
    for (const std::size_t end : joined_ends_) {
      joined_lines_.push_back(describe_reflow_line(std::string_view(joined_text_).substr(start, end - start), utf8_));
      start = end;
    }
    reflow_decide(joined_lines_, reflow_stats(joined_lines_), utf8_, joined_breaks_);
    bool more = false;
    for (std::size_t j = 0; j < joined_breaks_.size(); ++j) {
      if (joined_breaks_[j] == ReflowBreak::keep) continue;
      breaks_[joined_from_[j]] = joined_breaks_[j];
      more = true;
    }
    if (!more) return;
  }
}

// A line too long to hold: what came before it goes its way, with its line
// end kept, and the line is passed on as it comes.
void ReflowTextSource::start_passing() {
  if (!held_ends_.empty()) {
    const std::size_t start = held_ends_.size() >= 2 ? held_ends_[held_ends_.size() - 2] : 0;
    if (!reflow_blank(std::string_view(held_).substr(start))) ++kept_;
    held_last_terminated_ = true;
  }
  pass_all();
  emit(line_.data(), line_.size());
  line_.clear();
  passing_ = true;
}

}  // namespace palmdoc
