// The decisions of the reflow; see reflow.h.
#include "convert/reflow.h"

#include <algorithm>

#include "charset/charset_convert.h"
#include "charset/utf8.h"

namespace palmdoc {

namespace {

// Lines longer than this are far longer than any screen (four of a Palm's):
// a text whose characters lie mostly in them was not hard-wrapped.
constexpr std::size_t unwrapped_line = 160;

// Fewer followed lines than this give no wrap width: nothing is joined.
constexpr std::size_t fewest_followed = 6;

// The statistics are worked out again after this many lines.
constexpr std::size_t refresh_every = 64;

bool is_white(char c) { return c == ' ' || c == '\t'; }

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || is_upper(c) || static_cast<unsigned char>(c) >= 0x80; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A small letter: ASCII, or in a single-byte Latin set (CP1252 and ISO
// 8859-1 alike) the small letters from 0xDF on.
bool is_small(char c, bool utf8) {
  const auto u = static_cast<unsigned char>(c);
  if (c >= 'a' && c <= 'z') return true;
  return !utf8 && u >= 0xDF && u != 0xF7;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank_byte(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t first_word_width(std::string_view line, bool utf8) {
  std::size_t end = 0;
  while (end < line.size() && !is_white(line[end])) ++end;
  return reflow_width(line.substr(0, end), utf8);
}

// "- item", "* item", "+ item", "• item", "12. item", "3) item", "b) item",
// "(iv) item".
bool is_list_item(std::string_view line) {
  auto followed_by_space = [&](std::size_t at) { return at < line.size() && is_white(line[at]); };
  if (line.empty()) return false;
  if (line[0] == '-' || line[0] == '*' || line[0] == '+') return followed_by_space(1);
  if (line.substr(0, 3) == "\xE2\x80\xA2") return followed_by_space(3);  // a bullet in UTF-8
  if (static_cast<unsigned char>(line[0]) == 0x95) return followed_by_space(1);  // and in CP1252
  std::size_t digits = 0;
  while (digits < line.size() && is_digit(line[digits])) ++digits;
  if (digits >= 1 && digits <= 3 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
    return followed_by_space(digits + 1);
  }
  if (line.size() >= 2 && ((line[0] >= 'a' && line[0] <= 'z') || is_upper(line[0])) && line[1] == ')') {
    return followed_by_space(2);
  }
  if (line[0] == '(') {
    std::size_t close = 1;
    while (close < line.size() && close <= 5 && (is_digit(line[close]) || (line[close] >= 'a' && line[close] <= 'z'))) {
      ++close;
    }
    if (close > 1 && close < line.size() && line[close] == ')') return followed_by_space(close + 1);
  }
  return false;
}

// A line with columns: a tab or three spaces between its words, or dot
// leaders ("....", ". . .") as a contents page has them.
bool has_columns(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_white(line[start])) ++start;
  const std::string_view body = trim_right(line.substr(start));
  if (body.find('\t') != std::string_view::npos) return true;
  if (body.find("   ") != std::string_view::npos) return true;
  return body.find("....") != std::string_view::npos || body.find(". . .") != std::string_view::npos;
}

// Whether a line begins with a capital letter, after opening quotes and
// brackets.
bool starts_capital(std::string_view line) {
  std::size_t i = 0;
  for (;;) {
    if (i < line.size() && (line[i] == '"' || line[i] == '\'' || line[i] == '(' || line[i] == '[' || line[i] == '_')) {
      ++i;
    } else if (line.substr(i, 2) == "\xE2\x80" && i + 2 < line.size() &&
               (static_cast<unsigned char>(line[i + 2]) == 0x98 || static_cast<unsigned char>(line[i + 2]) == 0x9C)) {
      i += 3;  // an opening curly quote in UTF-8
    } else if (i < line.size() &&
               (static_cast<unsigned char>(line[i]) == 0x91 || static_cast<unsigned char>(line[i]) == 0x93)) {
      ++i;  // and in CP1252
    } else {
      break;
    }
  }
  return i < line.size() && is_upper(line[i]);
}

// Whether a line ends in punctuation, before closing quotes and brackets.
bool ends_punctuated(std::string_view line) {
  line = trim_right(line);
  for (;;) {
    if (!line.empty() && (line.back() == '"' || line.back() == '\'' || line.back() == ')' || line.back() == ']' ||
                          line.back() == '_')) {
      line.remove_suffix(1);
    } else if (line.size() >= 3 && line.substr(line.size() - 3, 2) == "\xE2\x80" &&
               (static_cast<unsigned char>(line.back()) == 0x99 || static_cast<unsigned char>(line.back()) == 0x9D)) {
      line.remove_suffix(3);
    } else if (!line.empty() &&
               (static_cast<unsigned char>(line.back()) == 0x92 || static_cast<unsigned char>(line.back()) == 0x94)) {
      line.remove_suffix(1);
    } else {
      break;
    }
  }
  return !line.empty() && std::string_view(".,;:!?").find(line.back()) != std::string_view::npos;
}

// A word cut at the end of the line: "well-" before "known", or a dash
// "word--" before the next word.
bool joins_tight(std::string_view a, std::string_view b, bool utf8) {
  a = trim_right(a);
  if (a.size() < 2 || a.back() != '-' || b.empty()) return false;
  const char before = a[a.size() - 2];
  if (is_letter(before)) return is_small(b[0], utf8);
  return before == '-' && a.size() >= 3 && is_letter(a[a.size() - 3]) && is_letter(b[0]);
}

}  // namespace

std::size_t reflow_width(std::string_view line, bool utf8) {
  if (!utf8 || !utf8_valid(line)) return line.size();
  std::size_t n = 0;
  for (const char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool reflow_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), is_blank_byte);
}

ReflowWidths::ReflowWidths()
    : ring_(recent_lines), counts_(width_bins + 1), all_ring_(recent_lines), all_long_(recent_lines) {}

void ReflowWidths::add(std::size_t width, bool followed) {
  const std::size_t w = std::min(width, width_bins);
  if (followed) {
    if (ring_filled_ == ring_.size()) {
      --counts_[ring_[ring_next_]];
    } else {
      ++ring_filled_;
    }
    ring_[ring_next_] = static_cast<std::uint16_t>(w);
    ++counts_[w];
    ring_next_ = (ring_next_ + 1) % ring_.size();
  }
  const auto chars = static_cast<std::uint32_t>(std::min<std::size_t>(width, UINT32_MAX));
  if (all_filled_ == all_ring_.size()) {
    characters_ -= all_ring_[all_next_];
    if (all_long_[all_next_] != 0) long_characters_ -= all_ring_[all_next_];
  } else {
    ++all_filled_;
  }
  all_ring_[all_next_] = chars;
  all_long_[all_next_] = width > unwrapped_line ? 1 : 0;
  characters_ += chars;
  if (width > unwrapped_line) long_characters_ += chars;
  all_next_ = (all_next_ + 1) % all_ring_.size();
  if (++since_refresh_ >= refresh_every) stale_ = true;
}

void ReflowWidths::refresh() const {
  stale_ = false;
  since_refresh_ = 0;
  // The wrap width: the 95th percentile of the followed lines of 20
  // characters or more (shorter ones are verse, lists, headings).
  constexpr std::size_t shortest = 20;
  std::uint64_t total = 0;
  for (std::size_t w = shortest; w <= width_bins; ++w) total += counts_[w];
  enough_ = total >= fewest_followed;
  if (!enough_) return;
  std::size_t wrap = shortest;
  std::uint64_t seen = 0;
  for (std::size_t w = shortest; w <= width_bins; ++w) {
    seen += counts_[w];
    if (seen * 100 >= total * 95) {
      wrap = w;
      break;
    }
  }
  // The long lines, and the low end of them.
  const std::size_t cut = wrap * 3 / 4;
  std::uint64_t long_total = 0;
  for (std::size_t w = cut; w <= width_bins; ++w) long_total += counts_[w];
  std::size_t low = cut;
  seen = 0;
  for (std::size_t w = cut; w <= width_bins; ++w) {
    seen += counts_[w];
    if (seen * 100 >= long_total * 5) {
      low = w;
      break;
    }
  }
  floor_ = low;
  longest_ = std::max(wrap * 5 / 4, wrap + 10);
  enough_ = wrap <= unwrapped_line;
}

bool ReflowWidths::wrapped() const {
  if (stale_) refresh();
  return enough_ && long_characters_ * 2 <= characters_;
}

std::size_t ReflowWidths::floor() const {
  if (stale_) refresh();
  return floor_;
}

std::size_t ReflowWidths::longest_wrapped() const {
  if (stale_) refresh();
  return longest_;
}

void reflow_block(const std::vector<std::string_view>& lines, const std::vector<std::size_t>& line_widths,
                  const ReflowWidths& widths, bool utf8, std::vector<ReflowBreak>& breaks) {
  breaks.assign(lines.empty() ? 0 : lines.size() - 1, ReflowBreak::keep);
  if (breaks.empty() || !widths.wrapped()) return;
  const std::size_t floor = widths.floor();
  const std::size_t longest = widths.longest_wrapped();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    const std::string_view a = lines[i];
    const std::string_view b = lines[i + 1];
    const bool wrap = !is_white(b[0]) && !is_list_item(b) && !has_columns(a) && !has_columns(b) &&
                      line_widths[i] <= longest && line_widths[i] + 2 + first_word_width(b, utf8) > floor;
    if (!wrap) {
      ++kept;
      continue;
    }
    breaks[i] = joins_tight(a, b, utf8) ? ReflowBreak::tight : ReflowBreak::space;
  }
  if (breaks.size() < 2) return;
  // The shape of the block: mostly kept breaks, or lines that each begin
  // with a capital and mostly end in punctuation, are verse or a list.
  std::size_t capitals = 0;
  std::size_t punctuated = 0;
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    if (starts_capital(lines[i + 1])) ++capitals;
    if (ends_punctuated(lines[i])) ++punctuated;
  }
  const std::size_t n = breaks.size();
  if (kept * 2 > n || (capitals * 5 >= n * 4 && punctuated * 5 >= n * 3)) {
    breaks.assign(n, ReflowBreak::keep);
  }
}

}  // namespace palmdoc
