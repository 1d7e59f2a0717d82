// The reflow stage; see reflow_text.h.
//
// The bytes are copied twice on their way: from the source's pieces into
// the held lines, and from there, joined, into what the stage hands out;
// the second copy is also what the decisions are checked on.
#include "convert/reflow_text.h"

#include <algorithm>
#include <cstring>

namespace palmdoc {

namespace {

constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::size_t line_limit = 1024 * 1024;

// Where sections end, in bytes that are not white space (see reflow_text.h).
constexpr std::uint64_t section_solid = 64 * 1024;
constexpr std::uint64_t tail_solid = 16 * 1024;
constexpr std::uint64_t section_most = 1024 * 1024;

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank_byte(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view without_indent(std::string_view s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
  return s;
}

// A line a section may start at: a blank one, or one that begins with
// white space.
bool opens_section(const ReflowLine& line) { return line.blank || line.indent_bytes > 0; }

}  // namespace

ReflowTextSource::ReflowTextSource(TextSource& inner, bool utf8)
    : TextStage(inner, read_chunk), utf8_(utf8) {}

ConversionResult ReflowTextSource::make(const std::uint8_t* bytes, std::size_t length, bool last) {
  take(bytes, length);
  if (last) {
    // CRs at the very end end no line: they are bytes of the last one.
    if (crs_ > 0) {
      append_to_line(std::string(crs_, '\r'));
      crs_ = 0;
    }
    if (!passing_ && line_start_ < held_.size()) end_line(false);
    pass_all();
  }
  return {};
}

// Bytes of the line being read: held, or passed on as they come.
void ReflowTextSource::append_to_line(std::string_view bytes) {
  if (passing_) {
    emit(bytes.data(), bytes.size());
    return;
  }
  held_ += bytes;
  if (held_.size() - line_start_ > line_limit) start_passing();
}

void ReflowTextSource::take(const std::uint8_t* bytes, std::size_t length) {
  const char* text = reinterpret_cast<const char*>(bytes);
  std::size_t i = 0;
  while (i < length) {
    const void* lf = std::memchr(text + i, '\n', length - i);
    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text) : length;
    // The CRs at the end of the piece: before a LF they are part of the
    // line end, otherwise they wait to see what follows them.
    std::size_t content = end;
    while (content > i && text[content - 1] == '\r') --content;
    if (content > i) {
      if (crs_ > 0) append_to_line(std::string(crs_, '\r'));
      crs_ = 0;
      append_to_line(std::string_view(text + i, content - i));
    }
    crs_ += end - content;
    if (lf == nullptr) break;
    crs_ = 0;
    end_line(true);
    i = end + 1;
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
  const std::string_view line(held_.data() + line_start_, held_.size() - line_start_);
  const std::uint64_t before = held_solid_.empty() ? 0 : held_solid_.back();
  held_lines_.push_back(describe_reflow_line(line, utf8_));
  held_ends_.push_back(held_.size());
  held_solid_.push_back(before + held_lines_.back().solid);
  held_last_terminated_ = terminated;
  line_start_ = held_.size();
  // Where the section ends, once the lines after that place say it.
  const std::size_t k = held_ends_.size() - 1;
  if (cut_ == 0 && k > 0) {
    if (before >= section_solid && opens_section(held_lines_[k])) {
      cut_ = k;
    } else if (before >= section_most && k >= 2) {
      pass_section(k, true);
      return;
    }
  }
  if (cut_ != 0 && held_solid_.back() - held_solid_[cut_ - 1] >= tail_solid) pass_section(cut_, false);
}

// Writes the first `count` held lines with the breaks decided into made_,
// each line joined to the one above keeping no indent of its own; sets
// `last_start` to where the last line's own bytes start.
void ReflowTextSource::write_section(std::size_t count, std::size_t& last_start) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view line = joined_above(i) ? without_indent(views_[i]) : views_[i];
    if (i + 1 == count) last_start = made_.size();
    if (i + 1 < count && breaks_[i] != ReflowBreak::keep) {
      const std::string_view part = trim_right(line);
      emit(part.data(), part.size());
      if (breaks_[i] == ReflowBreak::space) emit(" ", 1);
      continue;
    }
    emit(line.data(), line.size());
    if (i + 1 < count || count < held_ends_.size() || held_last_terminated_) emit("\n", 1);
  }
}

// Decides the first `count` held lines as a section and passes them on; with
// `carry_last`, the last of them stays as the first line of the next
// section, the break after it undecided.
//
// The decisions are repeated on the section as written, read as a second
// reflow reads it, until they join nothing more (see reflow.h).
void ReflowTextSource::pass_section(std::size_t count, bool carry_last) {
  views_.clear();
  std::size_t start = held_base_;
  for (std::size_t i = 0; i < count; ++i) {
    views_.emplace_back(held_.data() + start, held_ends_[i] - start);
    held_lines_[i].text = views_.back();
    start = held_ends_[i];
  }
  const std::span<const ReflowLine> lines(held_lines_.data(), count);
  reflow_decide(lines, reflow_stats(lines), utf8_, breaks_);
  const std::size_t base = made_.size();
  std::size_t last_start = base;
  do {
    made_.resize(base);
    write_section(count, last_start);
  } while (decide_again(count, base));
  const std::size_t passed = carry_last ? count - 1 : count;
  if (carry_last) made_.resize(last_start);
  count_breaks(count, passed, carry_last);
  // A line carried into the next section may be joined to the one above.
  first_joined_ = carry_last && breaks_[count - 2] != ReflowBreak::keep;
  drop_passed(passed);
  // What stays may already hold the end of the next section.
  cut_ = 0;
  for (std::size_t k = 1; k < held_ends_.size() && cut_ == 0; ++k) {
    if (held_solid_[k - 1] >= section_solid && opens_section(held_lines_[k])) cut_ = k;
  }
  if (cut_ != 0 && held_solid_.back() - held_solid_[cut_ - 1] >= tail_solid) pass_section(cut_, false);
}

// Decides the section of `count` held lines again as a second reflow would
// read it from made_ (from `base`), and takes any break that decision
// joins; false when it joins nothing more.
bool ReflowTextSource::decide_again(std::size_t count, std::size_t base) {
  const std::span<const ReflowLine> lines(held_lines_.data(), count);
  if (std::all_of(breaks_.begin(), breaks_.end(), [](ReflowBreak b) { return b == ReflowBreak::keep; })) return false;
  // A written section with too few lines that another follows in their
  // block has no statistics, and joins nothing.
  std::size_t followed = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    followed += breaks_[i] == ReflowBreak::keep && !lines[i].blank && !lines[i + 1].blank ? 1u : 0u;
  }
  if (followed < reflow_fewest_followed) return false;
  describe_written(count, base);
  reflow_decide(written_, reflow_stats(written_), utf8_, written_breaks_);
  bool more = false;
  for (std::size_t j = 0; j < written_breaks_.size(); ++j) {
    if (written_breaks_[j] == ReflowBreak::keep) continue;
    breaks_[written_first_[j + 1] - 1] = written_breaks_[j];
    more = true;
  }
  return more;
}

// Describes the lines of the section as written in made_ from `base`: the
// held lines each one is made of, where it starts, and its description. A
// written line that is a block of its own is measured from its pieces (the
// decisions read only its width); the lines of longer blocks are read
// afresh from the bytes written.
void ReflowTextSource::describe_written(std::size_t count, std::size_t base) {
  const std::span<const ReflowLine> lines(held_lines_.data(), count);
  written_first_.clear();
  written_start_.clear();
  std::size_t at = base;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 || breaks_[i - 1] == ReflowBreak::keep) {
      written_first_.push_back(i);
      written_start_.push_back(at);
    }
    at += joined_above(i) ? views_[i].size() - lines[i].indent_bytes : views_[i].size();
    if (i + 1 < count && breaks_[i] != ReflowBreak::keep) {
      at -= views_[i].size() - lines[i].bytes;  // the trailing white space dropped
      if (breaks_[i] == ReflowBreak::space) ++at;
    } else {
      ++at;  // the line end
    }
  }
  written_first_.push_back(count);
  const std::size_t n = written_start_.size();
  written_.assign(n, ReflowLine{});
  const std::string_view written(made_.data(), made_.size());
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t first = written_first_[k];
    const std::size_t last = written_first_[k + 1] - 1;
    if (first == last && !joined_above(first)) {
      written_[k] = lines[first];  // the line as it came
      continue;
    }
    const bool alone = (k == 0 || written_[k - 1].blank) && (k + 1 == n || lines[written_first_[k + 1]].blank);
    if (alone) {
      std::size_t spaces = 0;
      for (std::size_t i = first; i < last; ++i) spaces += breaks_[i] == ReflowBreak::space ? 1u : 0u;
      written_[k].width = static_cast<std::uint32_t>(joined_reflow_width(lines, first, last, spaces, joined_above(first)));
      continue;
    }
    std::size_t end = k + 1 < n ? written_start_[k + 1] - 1 : written.size();
    if (k + 1 == n && end > written_start_[k] && written[end - 1] == '\n') --end;
    written_[k] = describe_reflow_line(written.substr(written_start_[k], end - written_start_[k]), utf8_);
  }
}

// The counts, of the breaks between two non-blank lines, among the first
// `passed` of a section of `count` held lines.
void ReflowTextSource::count_breaks(std::size_t count, std::size_t passed, bool carry_last) {
  for (std::size_t i = 0; i + 1 < count && i < passed; ++i) {
    if (breaks_[i] != ReflowBreak::keep) {
      ++joined_;
    } else if (!held_lines_[i].blank && !held_lines_[i + 1].blank) {
      ++kept_;
    }
  }
  if (!carry_last && count < held_ends_.size() && !held_lines_[count - 1].blank && !held_lines_[count].blank) {
    ++kept_;
  }
}

// The first `passed` held lines go; their bytes are given back once they
// are most of what is held, so that the lines that stay are seldom moved.
void ReflowTextSource::drop_passed(std::size_t passed) {
  held_base_ = passed == 0 ? held_base_ : held_ends_[passed - 1];
  const std::uint64_t solid = passed == 0 ? 0 : held_solid_[passed - 1];
  held_ends_.erase(held_ends_.begin(), held_ends_.begin() + static_cast<std::ptrdiff_t>(passed));
  held_lines_.erase(held_lines_.begin(), held_lines_.begin() + static_cast<std::ptrdiff_t>(passed));
  held_solid_.erase(held_solid_.begin(), held_solid_.begin() + static_cast<std::ptrdiff_t>(passed));
  for (std::uint64_t& s : held_solid_) s -= solid;
  if (held_base_ * 2 >= held_.size()) {
    held_.erase(0, held_base_);
    line_start_ -= held_base_;
    for (std::size_t& e : held_ends_) e -= held_base_;
    held_base_ = 0;
  }
}

void ReflowTextSource::pass_all() {
  if (!held_ends_.empty()) pass_section(held_ends_.size(), false);
}

// A line too long to hold: what came before it goes its way, with its line
// end kept, and the line is passed on as it comes.
void ReflowTextSource::start_passing() {
  if (!held_ends_.empty()) {
    if (!held_lines_.back().blank) ++kept_;
    held_last_terminated_ = true;
  }
  pass_all();
  passing_ = true;
  emit(held_.data() + line_start_, held_.size() - line_start_);
  held_.clear();
  held_base_ = 0;
  line_start_ = 0;
}

}  // namespace palmdoc
