// The built-in rule for chapter headings, line by line: which lines read
// like a heading ("CHAPTER IV.", "Letter 4", "STAVE ONE", "Book the First",
// a roman numeral alone), how large a part of the book each names, which
// lines mark the body of a Project Gutenberg text, and how a heading line
// becomes a bookmark's name. Whether a line that reads like a heading is one
// depends on the lines around it too; chapter_finder.h looks at those.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace palmdoc {

// A line that ends a Project Gutenberg header ("*** START OF ..." or an
// older "*END*THE SMALL PRINT!...") or begins its licence ("*** END OF ..."
// or "End of the Project Gutenberg EBook of ...").
enum class BodyMarker { none, body_starts, body_ends };
BodyMarker body_marker(std::string_view trimmed);

// The longest line, in characters, that can be a heading or its title.
inline constexpr std::size_t heading_line_limit = 80;

// The part of the book a heading line names, larger parts first: volume 1,
// book 2, part 3, act 4, chapter, letter, stave or a roman numeral alone 5,
// scene or section 6. 0 when the line does not read like a heading: a
// keyword in any case followed by a number (digits, roman numerals or
// English words, cardinal or ordinal, "the first" too) and then nothing, or
// punctuation, or a blank and a title that does not start with a small
// letter; or a roman numeral in capitals alone, a full stop after it
// allowed. `trimmed` has no blanks at either end.
int heading_rank(std::string_view trimmed);

// Whether `text` (no line break in it) is a valid roman numeral, in capitals
// or in small letters but not mixed.
bool is_roman_numeral(std::string_view text);

// `line` without the blanks (spaces, tabs) at either end.
std::string_view trim_blanks(std::string_view line);

// The characters of a line: its bytes less the continuation bytes of UTF-8,
// which counts a UTF-8 text's characters and a single-byte text's bytes.
std::size_t line_characters(std::string_view line);

// A bookmark's name for a heading line: the trimmed line, at most 15 bytes,
// cut only between characters of the Palm character set `palm_charset`:
// double-byte sets (Shift_JIS, the EUC sets, GBK, GB18030, Big5, UHC) by
// their lead bytes, and anything else between UTF-8 characters when the line
// is valid UTF-8 (a text stored as it came, or a UTF-8 Palm set) and between
// any bytes otherwise. Blanks the cut leaves at the end go too.
std::string heading_bookmark_name(std::string_view trimmed, std::string_view palm_charset);

}  // namespace palmdoc
