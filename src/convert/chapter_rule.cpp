// The built-in heading rule, one line at a time.
#include "convert/chapter_rule.h"

#include <array>
#include <cstdint>

namespace palmdoc {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return is_upper(c) || is_lower(c); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_ignoring_case(a, b);
}

struct Keyword {
  const char* word;
  int rank;
};

constexpr std::array<Keyword, 9> keywords{{
    {"volume", 1},
    {"book", 2},
    {"part", 3},
    {"act", 4},
    {"chapter", 5},
    {"letter", 5},
    {"stave", 5},
    {"scene", 6},
    {"section", 6},
}};

// The rank of a lone roman numeral: a chapter's.
constexpr int numeral_rank = 5;

constexpr std::array<const char*, 20> units{{"zero", "one", "two", "three", "four", "five", "six", "seven",
                                             "eight", "nine", "ten", "eleven", "twelve", "thirteen", "fourteen",
                                             "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"}};
constexpr std::array<const char*, 20> unit_ordinals{
    {"zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
     "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth",
     "nineteenth"}};
constexpr std::array<const char*, 9> tens{
    {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred"}};
constexpr std::array<const char*, 9> tens_ordinals{{"twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth",
                                                    "seventieth", "eightieth", "ninetieth", "hundredth"}};

template <std::size_t N>
bool in_list(std::string_view word, const std::array<const char*, N>& list) {
  for (const char* w : list) {
    if (equals_ignoring_case(word, w)) return true;
  }
  return false;
}

// "one", "twelfth", "twenty", "twenty-one", "thirty-first".
bool is_number_word(std::string_view word, bool& ordinal) {
  const std::size_t hyphen = word.find('-');
  if (hyphen != std::string_view::npos) {
    const std::string_view first = word.substr(0, hyphen);
    const std::string_view second = word.substr(hyphen + 1);
    if (!in_list(first, tens) || second.find('-') != std::string_view::npos) return false;
    ordinal = in_list(second, unit_ordinals);
    return ordinal || in_list(second, units);
  }
  ordinal = in_list(word, unit_ordinals) || in_list(word, tens_ordinals);
  return ordinal || in_list(word, units) || in_list(word, tens);
}

bool is_number(std::string_view word, bool allow_numeral) {
  if (word.empty()) return false;
  bool digits = word.size() <= 4;
  for (char c : word) digits = digits && is_digit(c);
  if (digits) return true;
  if (allow_numeral && is_roman_numeral(word)) return true;
  bool ordinal = false;
  return is_number_word(word, ordinal);
}

// The word at the start of `text`: letters, digits and hyphens.
std::string_view leading_word(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && (is_letter(text[n]) || is_digit(text[n]) || text[n] == '-')) ++n;
  return text.substr(0, n);
}

// What may follow a heading's number: nothing, punctuation and anything, or
// blanks and a title that does not start with a small letter ("Part one of
// his plan" is prose).
bool acceptable_rest(std::string_view rest) {
  if (rest.empty()) return true;
  const char c = rest[0];
  if (is_letter(c) || is_digit(c)) return false;
  if (!is_blank(c)) return true;
  const std::string_view title = trim_blanks(rest);
  return title.empty() || !is_lower(title[0]);
}

// The number after a keyword, and what follows it: a roman numeral, digits,
// a number in words, or "the" and an ordinal in words ("Book the First").
bool number_then_rest(std::string_view text) {
  const std::string_view word = leading_word(text);
  if (word.empty()) return false;
  if (equals_ignoring_case(word, "the")) {
    std::string_view after = text.substr(word.size());
    if (after.empty() || !is_blank(after[0])) return false;
    after = trim_blanks(after);
    const std::string_view next = leading_word(after);
    bool ordinal = false;
    return is_number_word(next, ordinal) && ordinal && acceptable_rest(after.substr(next.size()));
  }
  if (is_number(word, true) && acceptable_rest(text.substr(word.size()))) return true;
  // "1-The Start": the number ends at the hyphen.
  const std::size_t hyphen = word.find('-');
  if (hyphen == std::string_view::npos || hyphen == 0) return false;
  return is_number(word.substr(0, hyphen), true) && acceptable_rest(text.substr(hyphen));
}

int roman_value(char c) {
  switch (lower(c)) {
    case 'i': return 1;
    case 'v': return 5;
    case 'x': return 10;
    case 'l': return 50;
    case 'c': return 100;
    case 'd': return 500;
    case 'm': return 1000;
    default: return 0;
  }
}

}  // namespace

std::string_view trim_blanks(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  return line;
}

std::size_t line_characters(std::string_view line) {
  std::size_t n = 0;
  for (char c : line) n += (static_cast<std::uint8_t>(c) & 0xC0) == 0x80 ? 0 : 1;
  return n;
}

BodyMarker body_marker(std::string_view trimmed) {
  if (starts_ignoring_case(trimmed, "*END*THE SMALL PRINT")) return BodyMarker::body_starts;
  if (starts_ignoring_case(trimmed, "End of the Project Gutenberg") ||
      starts_ignoring_case(trimmed, "End of Project Gutenberg")) {
    return BodyMarker::body_ends;
  }
  if (!starts_ignoring_case(trimmed, "***")) return BodyMarker::none;
  std::string_view rest = trimmed;
  while (!rest.empty() && (rest.front() == '*' || is_blank(rest.front()))) rest.remove_prefix(1);
  if (starts_ignoring_case(rest, "START OF")) return BodyMarker::body_starts;
  if (starts_ignoring_case(rest, "END OF")) return BodyMarker::body_ends;
  return BodyMarker::none;
}

// The standard form: up to four M, then the hundreds, tens and units, each
// written as one of 1-3 ones, one-five, five and 0-3 ones, or one-ten
// (for the units: I, II, III, IV, V, VI, VII, VIII, IX).
bool is_roman_numeral(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  const bool upper = is_upper(text[0]);
  std::string s;
  for (char c : text) {
    if (roman_value(c) == 0 || is_upper(c) != upper) return false;
    s.push_back(lower(c));
  }
  std::size_t i = 0;
  std::size_t thousands = 0;
  while (i < s.size() && s[i] == 'm' && thousands < 4) {
    ++i;
    ++thousands;
  }
  const char places[3][3] = {{'c', 'd', 'm'}, {'x', 'l', 'c'}, {'i', 'v', 'x'}};
  for (const auto& place : places) {
    const char one = place[0];
    const char five = place[1];
    const char ten = place[2];
    if (i + 1 < s.size() && s[i] == one && (s[i + 1] == five || s[i + 1] == ten)) {
      i += 2;
      continue;
    }
    if (i < s.size() && s[i] == five) ++i;
    std::size_t ones = 0;
    while (i < s.size() && s[i] == one && ones < 3) {
      ++i;
      ++ones;
    }
  }
  return i == s.size();
}

int heading_rank(std::string_view trimmed) {
  if (trimmed.empty() || line_characters(trimmed) > heading_line_limit) return 0;
  // A roman numeral alone, in capitals.
  std::string_view alone = trimmed;
  if (alone.back() == '.') alone.remove_suffix(1);
  if (!alone.empty() && is_upper(alone[0]) && is_roman_numeral(alone)) return numeral_rank;
  for (const Keyword& k : keywords) {
    const std::string_view word(k.word);
    if (!starts_ignoring_case(trimmed, word)) continue;
    std::string_view rest = trimmed.substr(word.size());
    if (rest.empty() || !is_blank(rest[0])) return 0;
    if (number_then_rest(trim_blanks(rest))) return k.rank;
    return 0;
  }
  return 0;
}

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

enum class Family { single, utf8, shift_jis, double_byte, gb18030 };

bool name_has(std::string_view name, std::string_view part) {
  for (std::size_t i = 0; i + part.size() <= name.size(); ++i) {
    if (starts_ignoring_case(name.substr(i), part)) return true;
  }
  return false;
}

Family family_of(std::string_view charset) {
  if (name_has(charset, "UTF-8") || name_has(charset, "UTF8")) return Family::utf8;
  if (name_has(charset, "SJIS") || name_has(charset, "SHIFT") || name_has(charset, "932") ||
      name_has(charset, "31J")) {
    return Family::shift_jis;
  }
  if (name_has(charset, "18030")) return Family::gb18030;
  if (name_has(charset, "EUC") || name_has(charset, "GB") || name_has(charset, "BIG5") ||
      name_has(charset, "BIG-5") || name_has(charset, "936") || name_has(charset, "949") ||
      name_has(charset, "950") || name_has(charset, "UHC") || name_has(charset, "JOHAB")) {
    return Family::double_byte;
  }
  return Family::single;
}

// The length of the character at `s[i]` in the family.
std::size_t character_length(std::string_view s, std::size_t i, Family family) {
  const auto c = static_cast<std::uint8_t>(s[i]);
  switch (family) {
    case Family::utf8:
      return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    case Family::shift_jis:
      return ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
    case Family::gb18030:
      if (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) {
        const auto d = static_cast<std::uint8_t>(s[i + 1]);
        return d >= 0x30 && d <= 0x39 ? 4 : 2;
      }
      return 1;
    case Family::double_byte:
      return c >= 0x81 && c <= 0xFE ? 2 : 1;
    case Family::single:
      break;
  }
  return 1;
}

}  // namespace

std::string heading_bookmark_name(std::string_view trimmed, std::string_view palm_charset) {
  constexpr std::size_t limit = 15;
  Family family = family_of(palm_charset);
  if (family == Family::single && valid_utf8(trimmed)) family = Family::utf8;
  std::size_t end = 0;
  while (end < trimmed.size()) {
    const std::size_t n = character_length(trimmed, end, family);
    if (end + n > limit) break;
    end += n;
  }
  return std::string(trim_blanks(trimmed.substr(0, end)));
}

}  // namespace palmdoc
