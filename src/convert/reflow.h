// Reflow: joining the lines of hard-wrapped paragraphs into one line each,
// so that a reader wraps them to its own screen, and keeping every line
// break that was made on purpose (verse, lists, tables, a contents page, the
// short last line of a paragraph).
//
// A line break inside a block (a run of non-blank lines) is a wrap when the
// next line's first word would not have fitted at the end of the line. Texts
// are wrapped by hand or by many tools, at widths that differ within one
// text (65 to 75 columns in one book, two widths in one file), some counting
// two spaces after a full stop; so "would have fitted" is judged against the
// low end of the text's long lines, not against its longest line:
//
// - ReflowWidths keeps the widths of the recent lines that another line
//   follows within their block. The longest of them, as the 95th
//   percentile (a stray long line does not count), gives the text's wrap
//   width; the lines longer than three quarters of it are its long lines,
//   and their 5th percentile is the floor. A break is a wrap when the line,
//   a space, the next line's first word and one column more (a second space
//   after a full stop) pass the floor.
// - A line far longer than the wrap width was not wrapped, nor was a text
//   whose characters lie mostly in lines of more than 160 characters (one
//   line per paragraph, or an already reflowed text): that text passes
//   through unchanged, which is also why reflowing a reflowed text changes
//   nothing.
// - Fixed rules: blank lines stay; a line that begins with white space, or
//   with a list mark ("- ", "* ", "12. ", "a) "), starts a new line; so do
//   the lines around a line with columns (a tab or three spaces inside it,
//   or dot leaders); a line ending in a hyphen after a letter, followed by
//   a line starting with a small letter, joins without a space and keeps
//   the hyphen (so does a dash "--" after a letter before a letter).
// - The shape of the block: when most of its breaks are kept anyway, or
//   when its lines (three or more) nearly all begin with a capital letter
//   and mostly end in punctuation, it is verse or a list and every break
//   stays, even after a long line that looks like a wrap.
//
// Widths count characters: the stage is told whether the text is UTF-8, and
// then a line that is valid UTF-8 counts its characters, not its bytes (a
// line that is not counts bytes). A text in a single-byte character set
// counts bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palmdoc {

// The number of characters of `line` (see above).
std::size_t reflow_width(std::string_view line, bool utf8);

// Whether a line holds only spaces, tabs and other blank control bytes.
bool reflow_blank(std::string_view line);

// The statistics of the recent lines that the decisions use.
class ReflowWidths {
 public:
  ReflowWidths();

  // Adds a line of `width` characters; `followed` when the next line of its
  // block follows it (the lines that may have been wrapped).
  void add(std::size_t width, bool followed);

  // Whether the recent text looks hard-wrapped at all.
  bool wrapped() const;
  // The floor a wrap passes (see above), and the longest line that may
  // have been wrapped.
  std::size_t floor() const;
  std::size_t longest_wrapped() const;

 private:
  static constexpr std::size_t width_bins = 1024;  // widths beyond this count as this
  static constexpr std::size_t recent_lines = 4096;

  void refresh() const;

  // The widths of the recent followed lines, as a ring and as counts.
  std::vector<std::uint16_t> ring_;
  std::size_t ring_next_ = 0;
  std::size_t ring_filled_ = 0;
  std::vector<std::uint32_t> counts_;
  // All recent lines: their characters, and those in lines over 160.
  std::vector<std::uint32_t> all_ring_;
  std::vector<std::uint8_t> all_long_;
  std::size_t all_next_ = 0;
  std::size_t all_filled_ = 0;
  std::uint64_t characters_ = 0;
  std::uint64_t long_characters_ = 0;

  mutable bool stale_ = true;
  mutable std::size_t since_refresh_ = 0;
  mutable std::size_t floor_ = 0;
  mutable std::size_t longest_ = 0;
  mutable bool enough_ = false;
};

// What happens at one line break of a block.
enum class ReflowBreak : std::uint8_t {
  keep,   // a line end
  space,  // joined with one space
  tight,  // joined without one (after a hyphen)
};

// Decides the breaks between the lines of one block (lines.size() - 1 of
// them, into `breaks`), with the statistics `widths` and the widths of the
// lines, trailing white space left out, in `line_widths`. `utf8` as for
// reflow_width.
void reflow_block(const std::vector<std::string_view>& lines, const std::vector<std::size_t>& line_widths,
                  const ReflowWidths& widths, bool utf8, std::vector<ReflowBreak>& breaks);

}  // namespace palmdoc
