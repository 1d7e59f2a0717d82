// Reflow: joining the lines of hard-wrapped paragraphs into one line each,
// so that a reader wraps them to its own screen, and keeping every line
// break that was made on purpose (verse, drama, lists, tables, a contents
// page, the short last line of a paragraph).
//
// A line break inside a block (a run of non-blank lines) is a wrap when the
// next line's first word would not have fitted at the end of the line. Texts
// are wrapped by hand or by many tools, at widths that differ within one
// text (65 to 75 columns in one book, two widths in one file), some counting
// two spaces after a full stop; so "would have fitted" is judged against the
// low end of the text's long lines, not against its longest line:
//
// - The widths of the lines that another line follows within their block
//   give the statistics, leaving out the blocks shaped like verse (so that a
//   book of long-lined poems takes its width from its prose). The longest
//   of them, as the 95th percentile (a stray long line does not count),
//   gives the text's wrap width; the lines longer than three quarters of it
//   are its long lines, and their 5th percentile is the floor. A break is a
//   wrap when the line, a space, the next line's first word and one column
//   more (a second space after a full stop) pass the floor.
// - A line far longer than the wrap width was not wrapped, nor was a text
//   whose characters lie mostly in lines of more than 160 characters (one
//   line per paragraph): that text passes through unchanged.
// - Fixed rules: blank lines stay; a line that begins with a list mark
//   ("- ", "* ", "12. ", "a) ") or a bracket (a stage direction) starts a
//   new line, and so does the line after a line wholly in brackets; so
//   do the lines around a line with columns (a tab or three spaces inside it, or leaders:
//   dots or spaces between an entry and a page number at its end); a line
//   ending in a hyphen after a letter, followed by a line starting with a
//   small letter, joins without a space and keeps the hyphen (so does a dash
//   "--" after a letter before a letter).
// - Indents: a line indented otherwise than the line above starts a new
//   line (a half-line continuing the verse line above, a quotation set in).
//   Lines with the same indent form an indented block (a footnote, a letter,
//   a quotation), joined as prose when its lines fill to the wrap width less
//   their indent; the joined line keeps the indent of its first line. A
//   paragraph's indented first line joins the flush lines below it.
// - The shape of the block (and of each indented block): when its lines
//   nearly all begin with a capital and mostly end in punctuation or a
//   dash, or when it has four lines or more that all begin with a capital,
//   or when most of its breaks are kept anyway, it is verse, drama or a
//   list: every break stays, even after a long line that looks like a wrap
//   (a poem of long lines keeps its breaks whatever the width), except a
//   wrap into a line that goes on with a small letter (a speech in prose).
// - In a text whose paragraphs open with an indent rather than a blank
//   line, a line with that indent opens a paragraph and is never joined to
//   the line above.
//
// Reflowing a reflowed text changes nothing. The decisions are made over a
// section of the text (see reflow_text.h for where sections end); the
// statistics of a reflowed section differ from those of its source, so a
// section's decisions are repeated on its own result, measured as a second
// reflow would measure it, until they join nothing more. Only then is the
// section passed on.
//
// Widths count characters: the stage is told whether the text is UTF-8, and
// then a line that is valid UTF-8 counts its characters, not its bytes (a
// line that is not counts bytes). A text in a single-byte character set
// counts bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palmdoc {

// The number of characters of `line` (see above).
std::size_t reflow_width(std::string_view line, bool utf8);

// Whether a line holds only spaces, tabs and other blank control bytes.
bool reflow_blank(std::string_view line);

// One line as the decisions see it.
// Its counts fit 32 bits: a line longer than 1 MB is never held (see
// reflow_text.h); joined lines are measured with joined_reflow_width.
struct ReflowLine {
  std::string_view text;       // without its line end
  std::uint32_t width = 0;     // characters, trailing white space left out
  std::uint32_t bytes = 0;     // bytes, trailing white space left out
  std::uint32_t indent = 0;    // columns of leading white space, a tab to the next multiple of 8
  std::uint32_t indent_bytes = 0;  // bytes of leading white space
  std::uint32_t first_word = 0;    // characters of the first word after the indent
  std::uint32_t solid = 0;     // bytes that are not white space (a space, or 0x09 to 0x0D)
  bool characters = false;     // the width counts the characters of a UTF-8 line
  bool blank = false;
  bool list_item = false;      // begins with a list mark
  bool columns = false;        // a tab or three spaces inside, or leaders before a page number
  bool capital = false;        // begins with a capital letter, after opening quotes and brackets
  bool small = false;          // begins with a small letter
  bool punctuated = false;     // ends in punctuation or a dash, before closing quotes and brackets
  bool bracket_opens = false;  // begins with "[": a stage direction
  bool bracket_closes = false; // ... that ends on this line
};

ReflowLine describe_reflow_line(std::string_view text, bool utf8);

// The width of the line that joining lines[first..last] (inclusive) makes,
// trailing white space left out, each line after the first without its
// indent: `spaces` is the count of breaks joined with a space. The same as
// describe_reflow_line gives for the joined line: the pieces are joined at
// ASCII bytes, so the joined line is valid UTF-8 exactly when each piece is.
std::size_t joined_reflow_width(std::span<const ReflowLine> lines, std::size_t first, std::size_t last,
                                std::size_t spaces, bool first_without_indent);

// The decisions (reflow_stats, reflow_decide) read nothing of a line that
// is a block of its own but `blank` and `width`.

// Fewer lines than this that another line follows within their block give
// no statistics: nothing is joined.
inline constexpr std::size_t reflow_fewest_followed = 6;

// What the decisions learn from a section's lines.
struct ReflowStats {
  bool wrapped = false;      // the section looks hard-wrapped at all
  std::size_t floor = 0;     // the width a wrap passes
  std::size_t longest = 0;   // the longest line that may have been wrapped
  std::size_t paragraph_indent = 0;  // the indent that opens a paragraph, where one does
};

ReflowStats reflow_stats(std::span<const ReflowLine> lines);

// What happens at one line break.
enum class ReflowBreak : std::uint8_t {
  keep,   // a line end
  space,  // joined with one space
  tight,  // joined without one (after a hyphen)
};

// Decides every break between lines[i] and lines[i + 1] (lines.size() - 1
// of them, into `breaks`) with the given statistics. A break next to a
// blank line is kept.
void reflow_decide(std::span<const ReflowLine> lines, const ReflowStats& stats, bool utf8,
                   std::vector<ReflowBreak>& breaks);

}  // namespace palmdoc
