// A chapter pattern a user gives (--chapters=PATTERN, or a caller of the
// library): a POSIX extended regular expression that a heading line
// matches. A caller of the library may pass any user's pattern and cannot
// interrupt the call, so the pattern goes to RE2, whose matching takes time
// linear in the line and whose compiled form stays within a memory budget;
// what RE2 cannot bound (back-references) or would read with another
// meaning than POSIX gives it (\< and \>, collating elements) is refused
// with a reason, as is a pattern too large for the budget.
//
// Lines are matched as text: the characters of the line in UTF-8, however
// the text is stored, so that a pattern written in the user's terminal
// ("^DEUXIÈME PARTIE$") matches the text's own characters. A line that is
// not UTF-8 (a text stored as it came, in some single-byte set) is matched
// byte by byte, each byte a character.
//
// A pattern is compiled once, where the settings are made, and carried in
// them; the compiled form is shared read-only by every run that uses it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/conversion_result.h"

namespace re2 {
class RE2;
}

namespace palmdoc {

class ChapterPattern {
 public:
  // The pattern `text` compiled, or null with `reason` saying why not: a
  // phrase that completes "does not compile: ...". A `text` that starts
  // with '+' keeps the built-in heading rule and adds the lines that the
  // rest of it matches (a POSIX pattern never starts with a repetition).
  static std::shared_ptr<const ChapterPattern> compile(std::string_view text, std::string& reason);

 private:
  struct Made {};

 public:
  // Made by compile() only.
  explicit ChapterPattern(Made);
  ~ChapterPattern();
  ChapterPattern(const ChapterPattern&) = delete;
  ChapterPattern& operator=(const ChapterPattern&) = delete;

  // The pattern as it was given, a leading '+' included.
  const std::string& text() const { return text_; }
  // The built-in rule stays, and the pattern's lines are added to it.
  bool adds_to_rule() const { return adds_; }

  // Whether the pattern matches somewhere in `line` (no line end in it).
  bool matches(std::string_view line) const;

 private:
  std::string text_;
  bool adds_ = false;
  std::unique_ptr<re2::RE2> utf8_;    // for lines that are UTF-8
  std::unique_ptr<re2::RE2> bytes_;   // for lines that are not: each byte a character
};

// Compiles `text` into `pattern`; a pattern that does not compile is the
// failure chapter_pattern, with the pattern as its subject and the reason
// as its detail.
ConversionResult compile_chapter_pattern(std::string_view text, std::shared_ptr<const ChapterPattern>& pattern);

// The memory the compiled form of one pattern may take, for both of its
// forms together; RE2 refuses a pattern that needs more, and its matching
// stays inside the budget however long the line. Matching takes time in
// proportion to the line and to the size of the compiled pattern, so the
// budget bounds the time too: 2 MiB holds any pattern that describes a
// heading many times over (".{1000}" compiles to well under it), while
// eight ".{999}" in a row are refused rather than matched at seconds per
// page.
inline constexpr long chapter_pattern_memory = 2L << 20;

}  // namespace palmdoc
