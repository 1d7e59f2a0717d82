// Chapter patterns through RE2, in its POSIX syntax.
#include "convert/chapter_pattern.h"

#include <re2/re2.h>

#include "charset/charset_convert.h"

namespace palmdoc {

namespace {

bool is_digit(char c) { return c >= '1' && c <= '9'; }

// What RE2 would accept but read otherwise than a POSIX matcher does, and
// what it cannot match in bounded time: refused before it is compiled.
// Outside brackets: back-references (\1 to \9) and the GNU word anchors
// \< \> \` \' (RE2 takes them for the characters themselves). Inside
// brackets: collating elements and equivalence classes ([. .] and [= =]).
// RE2 reads a backslash inside brackets as an escape, so this scan does too,
// to find where the brackets end as RE2 will.
std::string posix_refusal(std::string_view p) {
  bool in_brackets = false;
  std::size_t bracket_start = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return {};  // RE2 says "trailing backslash"
      const char next = p[++i];
      if (in_brackets) continue;
      if (is_digit(next)) {
        return "Back-references (\\1 to \\9) are not supported: they cannot be matched in time proportional "
               "to the line";
      }
      if (next == '<' || next == '>' || next == '`' || next == '\'') {
        return std::string("\\") + next + " is not supported (\\b matches at the edge of a word)";
      }
      continue;
    }
    if (!in_brackets) {
      if (c == '[') {
        in_brackets = true;
        bracket_start = i + 1;
        if (bracket_start < p.size() && p[bracket_start] == '^') ++bracket_start;
      }
      continue;
    }
    if (c == ']' && i > bracket_start) {
      in_brackets = false;
    } else if (c == '[' && i + 1 < p.size()) {
      const char kind = p[i + 1];
      if (kind == '.' || kind == '=') {
        return std::string("Collating elements and equivalence classes ([") + kind + " " + kind +
               "]) are not supported";
      }
      if (kind == ':') {
        // A character class name runs to ":]".
        const std::size_t end = p.find(":]", i + 2);
        if (end != std::string_view::npos) i = end + 1;
      }
    }
  }
  return {};
}

// RE2's failure, in the words of the C library's POSIX matcher where it has
// them, since those are the messages palmdoc has always given.
std::string compile_failure(const re2::RE2& re) {
  switch (re.error_code()) {
    case re2::RE2::ErrorMissingParen: return "Unmatched ( or \\(";
    case re2::RE2::ErrorUnexpectedParen: return "Unmatched ) or \\)";
    case re2::RE2::ErrorMissingBracket: return "Unmatched [, [^, [:, [., or [=";
    case re2::RE2::ErrorBadCharRange:
      // RE2 names a class it does not know ("[:letter:]") a bad range too.
      return re.error_arg().rfind("[:", 0) == 0 ? "Invalid character class name" : "Invalid range end";
    case re2::RE2::ErrorBadCharClass: return "Invalid character class name";
    case re2::RE2::ErrorTrailingBackslash: return "Trailing backslash";
    case re2::RE2::ErrorRepeatArgument:
    case re2::RE2::ErrorRepeatOp: return "Invalid preceding regular expression";
    case re2::RE2::ErrorRepeatSize:
      return "Invalid repetition " + re.error_arg() + " (a count is at most 1000, and repetitions inside "
             "repetitions may not multiply past it)";
    case re2::RE2::ErrorBadEscape: return "Invalid escape " + re.error_arg();
    case re2::RE2::ErrorBadUTF8: return "The pattern is not UTF-8";
    case re2::RE2::ErrorPatternTooLarge:
      return "The pattern is too large: its compiled form would need more than " +
             std::to_string(chapter_pattern_memory >> 20) + " MiB";
    default: return re.error();
  }
}

re2::RE2::Options pattern_options(re2::RE2::Options::Encoding encoding) {
  re2::RE2::Options o;
  o.set_encoding(encoding);
  // POSIX egrep syntax. The whole line is the text, so ^ and $ are its
  // ends (one_line); \d \s \w and \b are allowed as the C library's
  // matcher allowed its GNU escapes.
  o.set_posix_syntax(true);
  o.set_one_line(true);
  o.set_perl_classes(true);
  o.set_word_boundary(true);
  // Only whether a line matches counts: the first match will do, and
  // nothing is captured.
  o.set_longest_match(false);
  o.set_never_capture(true);
  o.set_log_errors(false);
  o.set_max_mem(chapter_pattern_memory / 2);
  return o;
}

}  // namespace

ChapterPattern::ChapterPattern(Made) {}
ChapterPattern::~ChapterPattern() = default;

std::shared_ptr<const ChapterPattern> ChapterPattern::compile(std::string_view text, std::string& reason) {
  auto p = std::make_shared<ChapterPattern>(Made{});
  p->text_ = std::string(text);
  std::string_view expression = text;
  if (!expression.empty() && expression.front() == '+') {
    p->adds_ = true;
    expression.remove_prefix(1);
  }
  if (expression.empty()) {
    reason = "The pattern is empty";
    return nullptr;
  }
  if (reason = posix_refusal(expression); !reason.empty()) return nullptr;
  const re2::StringPiece piece(expression.data(), expression.size());
  p->utf8_ = std::make_unique<re2::RE2>(piece, pattern_options(re2::RE2::Options::EncodingUTF8));
  if (!p->utf8_->ok()) {
    reason = compile_failure(*p->utf8_);
    return nullptr;
  }
  p->bytes_ = std::make_unique<re2::RE2>(piece, pattern_options(re2::RE2::Options::EncodingLatin1));
  if (!p->bytes_->ok()) {
    reason = compile_failure(*p->bytes_);
    return nullptr;
  }
  return p;
}

ConversionResult compile_chapter_pattern(std::string_view text, std::shared_ptr<const ChapterPattern>& pattern) {
  std::string reason;
  pattern = ChapterPattern::compile(text, reason);
  if (pattern != nullptr) return {};
  ConversionResult r = failed(Failure::chapter_pattern, std::string(text));
  r.detail = std::move(reason);
  return r;
}

bool ChapterPattern::matches(std::string_view line) const {
  const re2::StringPiece piece(line.data(), line.size());
  return re2::RE2::PartialMatch(piece, utf8_valid(line) ? *utf8_ : *bytes_);
}

}  // namespace palmdoc
