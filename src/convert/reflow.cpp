// The decisions of the reflow; see reflow.h.
#include "convert/reflow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset/charset_convert.h"
#include "charset/utf8.h"

namespace palmdoc {

namespace {

// Lines longer than this are far longer than any screen (four of a Palm's):
// a text whose characters lie mostly in them was not hard-wrapped.
constexpr std::size_t unwrapped_line = 160;

// Followed lines shorter than this are verse, lists, headings: they say
// nothing of the wrap width.
constexpr std::size_t shortest_measured = 20;

// Widths beyond this count as this in the statistics.
constexpr std::size_t width_bins = 1024;

// The wrap width is this percentile of the measured widths: the widest
// lines a text was wrapped to, less the few that ran past its width (a
// word too long to break, a line mended by hand), so that a stray long
// line does not widen the text.
constexpr unsigned wrap_percentile = 95;

// A text's long lines are those of three quarters of its wrap width or
// more. A text wrapped at two widths (65 and 75 columns in one book) keeps
// the lines of the narrower among them, while the short last lines of
// paragraphs, which say nothing of the width, mostly fall below.
constexpr std::size_t long_line_quarters = 3;

// The floor is this percentile of the long lines: their low end, past the
// few short lines that crossed the cut (a wrap before a very long word).
constexpr unsigned floor_percentile = 5;

// A line longer than the wrap width by more than a quarter of it, and by
// more than ten columns, was not wrapped (a line kept whole on purpose, a
// table row). The wrap width leaves out the widest few lines of the text,
// which may still be wrapped ones; in a narrow text a quarter is only a
// word or two, so at least ten columns are allowed.
constexpr std::size_t longest_wrapped_quarters = 5;
constexpr std::size_t longest_wrapped_margin = 10;

// A text is hard-wrapped when at most half of its characters lie in lines
// longer than unwrapped_line, and at least half of the lines that another
// follows reach the floor: "mostly", as the reflow rules say it.
constexpr std::uint64_t wrapped_half = 2;

// A line and the next one's first word are joined by a space, and a text
// that ends its sentences with two spaces counts one column more: a break
// is a wrap when the line, these columns and the first word pass the floor.
constexpr std::size_t joining_columns = 2;

// A block whose breaks are more than half kept anyway is kept whole (verse,
// a list, drama that the rules above did not tell apart).
constexpr std::size_t kept_half = 2;

// Verse or a list: "nearly all" of the lines after the first begin with a
// capital (four in five), and "mostly" the lines before the last end in
// punctuation or a dash (three in five); or, with every line after the
// first beginning with a capital, four lines or more (three breaks). In
// prose about one wrapped line in seven begins with a capital, after the
// end of a sentence.
constexpr std::size_t verse_capitals_in_five = 4;
constexpr std::size_t verse_punctuated_in_five = 3;
constexpr std::size_t verse_breaks_all_capital = 3;

// The paragraph indent: indents of up to 16 columns are counted (two tabs);
// one opens paragraphs when at least four of its lines are followed by a
// flush line, and at least half as often as by a line of the same indent
// (an indented block of its own).
constexpr std::size_t paragraph_indents = 17;
constexpr std::uint32_t fewest_paragraph_openings = 4;

bool is_white(char c) { return c == ' ' || c == '\t'; }

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || is_upper(c) || static_cast<unsigned char>(c) >= 0x80; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A small letter: ASCII, or in a single-byte set (CP1252 and ISO 8859-1,
// CP1251 alike) the small letters from 0xDF on.
bool is_small(char c, bool utf8) {
  const auto u = static_cast<unsigned char>(c);
  if (c >= 'a' && c <= 'z') return true;
  return !utf8 && u >= 0xDF && u != 0xF7;
}

// A capital letter at the start of `s`: ASCII; in UTF-8 the capitals of
// Latin-1, Greek and Cyrillic; in a single-byte set 0xC0-0xDE, where
// CP1252 and CP1251 both keep their capitals.
bool starts_with_capital(std::string_view s, bool utf8) {
  if (s.empty()) return false;
  if (is_upper(s[0])) return true;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (!utf8) return b0 >= 0xC0 && b0 <= 0xDE && b0 != 0xD7;
  if (s.size() < 2) return false;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b0 == 0xC3) return b1 >= 0x80 && b1 <= 0x9E && b1 != 0x97;  // À-Þ
  if (b0 == 0xCE) return b1 >= 0x91 && b1 <= 0xA9;                 // Α-Ω
  if (b0 == 0xD0) return b1 >= 0x80 && b1 <= 0xAF;                 // Ѐ-Я
  return false;
}

// A small letter at the start of `s`, in the same sets.
bool starts_with_small(std::string_view s, bool utf8) {
  if (s.empty()) return false;
  if (s[0] >= 'a' && s[0] <= 'z') return true;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (!utf8) return b0 >= 0xDF && b0 != 0xF7;
  if (s.size() < 2) return false;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b0 == 0xC3) return b1 >= 0x9F && b1 != 0xB7;  // ß-ÿ
  if (b0 == 0xCE) return b1 >= 0xAC;                // ά-ο
  if (b0 == 0xCF) return b1 <= 0x8E;                // π-ώ
  if (b0 == 0xD0) return b1 >= 0xB0;                // а-п
  if (b0 == 0xD1) return b1 <= 0x9F;                // р-џ
  return false;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank_byte(s.back())) s.remove_suffix(1);
  return s;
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

// A page number at the end of a contents entry: 1 to 4 digits, or a roman
// numeral in one case. Returns where it starts, or npos.
std::size_t page_number_start(std::string_view body) {
  std::size_t start = body.size();
  while (start > 0 && is_digit(body[start - 1])) --start;
  if (start < body.size()) return body.size() - start <= 4 ? start : std::string_view::npos;
  auto roman_lower = [](char c) {
    return c == 'i' || c == 'v' || c == 'x' || c == 'l' || c == 'c' || c == 'd' || c == 'm';
  };
  auto roman_upper = [](char c) {
    return c == 'I' || c == 'V' || c == 'X' || c == 'L' || c == 'C' || c == 'D' || c == 'M';
  };
  while (start > 0 && roman_lower(body[start - 1])) --start;
  if (start == body.size()) {
    while (start > 0 && roman_upper(body[start - 1])) --start;
  }
  if (start == body.size() || body.size() - start > 7) return std::string_view::npos;
  return start;
}

// Leaders: a run of dots or spaces between an entry and a page number at
// the end of the line ("The Harbour ........ 12", "Preface . . . . iv").
// An ellipsis inside prose ("He paused.... Then") is not one.
bool has_leaders(std::string_view body) {
  const std::size_t number = page_number_start(body);
  if (number == std::string_view::npos || number == 0) return false;
  std::size_t run = number;
  std::size_t dots = 0;
  while (run > 0 && (body[run - 1] == '.' || body[run - 1] == ' ')) {
    if (body[run - 1] == '.') ++dots;
    --run;
  }
  if (run == 0) return false;  // no entry before the run
  return dots >= 3 || (dots >= 2 && number - run >= 4);
}

// Skips opening quotes and brackets (and emphasis marks) at the start.
std::string_view after_openers(std::string_view line) {
  std::size_t i = 0;
  for (;;) {
    if (i < line.size() && (line[i] == '"' || line[i] == '\'' || line[i] == '(' || line[i] == '[' || line[i] == '_')) {
      ++i;
    } else if (line.substr(i, 2) == "\xE2\x80" && i + 2 < line.size() &&
               (static_cast<unsigned char>(line[i + 2]) == 0x98 || static_cast<unsigned char>(line[i + 2]) == 0x9C)) {
      i += 3;  // an opening curly quote in UTF-8
    } else if (line.substr(i, 2) == "\xC2\xAB") {
      i += 2;  // a guillemet in UTF-8
    } else if (i < line.size() &&
               (static_cast<unsigned char>(line[i]) == 0x91 || static_cast<unsigned char>(line[i]) == 0x93 ||
                static_cast<unsigned char>(line[i]) == 0xAB)) {
      ++i;  // and in CP1252
    } else {
      break;
    }
  }
  return line.substr(i);
}

// Whether a line ends in punctuation or a dash, before closing quotes and
// brackets.
bool ends_punctuated(std::string_view line) {
  for (;;) {
    if (!line.empty() && (line.back() == '"' || line.back() == '\'' || line.back() == ')' || line.back() == ']' ||
                          line.back() == '_')) {
      line.remove_suffix(1);
    } else if (line.size() >= 3 && line.substr(line.size() - 3, 2) == "\xE2\x80" &&
               (static_cast<unsigned char>(line.back()) == 0x99 || static_cast<unsigned char>(line.back()) == 0x9D)) {
      line.remove_suffix(3);
    } else if (line.size() >= 2 && line.substr(line.size() - 2) == "\xC2\xBB") {
      line.remove_suffix(2);
    } else if (!line.empty() &&
               (static_cast<unsigned char>(line.back()) == 0x92 || static_cast<unsigned char>(line.back()) == 0x94 ||
                static_cast<unsigned char>(line.back()) == 0xBB)) {
      line.remove_suffix(1);
    } else {
      break;
    }
  }
  if (line.empty()) return false;
  const char end = line.back();
  if (end == '.' || end == ',' || end == ';' || end == ':' || end == '!' || end == '?') return true;
  if (line.size() >= 2 && line.substr(line.size() - 2) == "--") return true;
  if (line.size() >= 3 && line.substr(line.size() - 3, 2) == "\xE2\x80" &&
      (static_cast<unsigned char>(line.back()) == 0x94 || static_cast<unsigned char>(line.back()) == 0xA6)) {
    return true;  // an em dash or an ellipsis in UTF-8
  }
  const auto last = static_cast<unsigned char>(line.back());
  return last == 0x97 || last == 0x85;  // and in CP1252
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

// The text of a line after its indent.
std::string_view body_of(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white(text[i])) ++i;
  return text.substr(i);
}

// Lines first..last (inclusive) shaped like verse or a list: the lines after
// the first nearly all begin with a capital, and the lines before the last
// mostly end in punctuation or a dash; or four lines or more, each after the
// first beginning with a capital. (In prose a wrapped line begins with a
// capital mostly after the end of a sentence, about one line in seven: three
// in a row, at a paragraph's every break, are rare.)
bool verse_shaped(std::span<const ReflowLine> lines, std::size_t first, std::size_t last) {
  const std::size_t n = last - first;
  if (n < 2) return false;
  std::size_t capitals = 0;
  std::size_t punctuated = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (lines[i + 1].capital) ++capitals;
    if (lines[i].punctuated) ++punctuated;
  }
  if (capitals * 5 < n * verse_capitals_in_five) return false;
  return punctuated * 5 >= n * verse_punctuated_in_five || (capitals == n && n >= verse_breaks_all_capital);
}

// The percentile `p` (0-100) of the counts from bin `from` on.
std::size_t percentile(const std::array<std::uint32_t, width_bins + 1>& counts, std::size_t from, std::uint64_t total,
                       unsigned p) {
  std::uint64_t seen = 0;
  for (std::size_t w = from; w <= width_bins; ++w) {
    seen += counts[w];
    if (seen * 100 >= total * p) return w;
  }
  return width_bins;
}

// The indent that marks the first line of a paragraph, in a text whose
// paragraphs are not set apart by blank lines: often a line of that indent
// is followed by flush lines, more often than by a line of the same indent.
// 0 when there is none.
std::size_t paragraph_indent(std::span<const ReflowLine> lines) {
  constexpr std::size_t indents = paragraph_indents;
  std::array<std::uint32_t, indents> to_flush{};
  std::array<std::uint32_t, indents> to_same{};
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const ReflowLine& a = lines[i];
    const ReflowLine& b = lines[i + 1];
    if (a.blank || b.blank || a.indent == 0 || a.indent >= indents) continue;
    if (b.indent == 0) ++to_flush[a.indent];
    if (b.indent == a.indent) ++to_same[a.indent];
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < indents; ++k) {
    if (to_flush[k] > to_flush[best]) best = k;
  }
  return best > 0 && to_flush[best] >= fewest_paragraph_openings && to_flush[best] * 2 >= to_same[best] ? best : 0;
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

namespace {

// What one pass over a line's body finds, eight bytes at a time: where its
// first word ends, whether it holds a tab or three spaces in a row, and its
// bytes beyond ASCII and among them those that continue a UTF-8 character.
struct BodyScan {
  std::size_t word_end = 0;
  bool tab = false;
  bool three_spaces = false;
  bool high = false;
  std::size_t continuations = 0;
  std::size_t white = 0;  // spaces and bytes from 0x09 to 0x0D
};

#if defined(__SSE2__)

// Sixteen bytes at a time, with the SSE2 every x86-64 processor has: each
// comparison gives a byte of all ones where it holds, whose high bits make
// a mask of 16 bits, and counts are kept by subtracting those bytes (one
// each) and summed once at the end.
// The sum of the 16 byte counts of `counts`.
std::size_t sum_counts(__m128i counts) {
  const __m128i pairs = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(pairs)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(pairs, pairs)));
}

// The block of 16 bytes of `body` at `i`; `shift` is set to how many bytes
// at its front were already seen.
__m128i body_block(std::string_view body, std::size_t i, int& shift) {
  shift = 0;
  if (i + 16 <= body.size()) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(body.data() + i));
  if (body.size() >= 16) {
    // The last bytes: the 16 that end the body, those already seen set to
    // 0, which is none of the bytes sought, and shifted out of the masks.
    // Ones from byte 16 on: loaded from byte k, the first 16 - k bytes are 0.
    alignas(16) static constexpr unsigned char ones_after[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                                 0,    0,    0,    0,    0,    0,    0,    0,
                                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::size_t left = body.size() - i;
    shift = static_cast<int>(16 - left);
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(body.data() + body.size() - 16)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(ones_after + left)));
  }
  // A body shorter than a block, padded with zeros.
  alignas(16) char last[16] = {};
  std::memcpy(last, body.data(), body.size());
  return _mm_load_si128(reinterpret_cast<const __m128i*>(last));
}

BodyScan scan_body(std::string_view body) {
  BodyScan s;
  s.word_end = body.size();
  bool word_found = false;
  unsigned previous_spaces = 0;
  unsigned tabs_seen = 0;
  unsigned runs_of_three = 0;
  __m128i white = _mm_setzero_si128();
  __m128i continuations = _mm_setzero_si128();
  const auto add_up = [&] {
    s.white += sum_counts(white);
    s.continuations += sum_counts(continuations);
    white = _mm_setzero_si128();
    continuations = _mm_setzero_si128();
  };
  // The byte counts hold 255 blocks; they are added up after every 255.
  std::size_t add_up_at = 255 * 16;
  for (std::size_t i = 0; i < body.size(); i += 16) {
    if (i == add_up_at) {
      add_up();
      add_up_at += 255 * 16;
    }
    int shift = 0;  // the bytes at the front of the block already seen
    const __m128i v = body_block(body, i, shift);
    const __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    const __m128i tabs = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
    // 0x09 to 0x0D; bytes beyond ASCII compare as negative and stay out.
    const __m128i controls = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x08)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x0E)));
    const auto space_mask = static_cast<unsigned>(_mm_movemask_epi8(spaces)) >> shift;
    const auto tab_mask = static_cast<unsigned>(_mm_movemask_epi8(tabs)) >> shift;
    if (!word_found && (space_mask | tab_mask) != 0) {
      s.word_end = i + static_cast<std::size_t>(std::countr_zero(space_mask | tab_mask));
      word_found = true;
    }
    tabs_seen |= tab_mask;
    // Three spaces in a row, the last two bytes before included.
    const unsigned run = (space_mask << 2) | (previous_spaces >> 14);
    runs_of_three |= run & (run >> 1) & (run >> 2);
    previous_spaces = space_mask;
    white = _mm_sub_epi8(white, _mm_or_si128(spaces, controls));
    if (_mm_movemask_epi8(v) != 0) {
      s.high = true;
      // 0x80 to 0xBF, which continue a UTF-8 character.
      continuations = _mm_sub_epi8(continuations, _mm_cmplt_epi8(v, _mm_set1_epi8(-0x40)));
    }
  }
  add_up();
  s.tab = tabs_seen != 0;
  s.three_spaces = runs_of_three != 0;
  return s;
}

#else

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// The high bit of each byte of `w` that equals `c`, and no other bit.
std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t v = w ^ (ones * c);
  return ~(((v & ~highs) + ~highs) | v | ~highs);
}

BodyScan scan_body(std::string_view body) {
  BodyScan s;
  s.word_end = body.size();
  bool word_found = false;
  std::uint64_t previous_spaces = 0;
  std::size_t i = 0;
  for (; i + 8 <= body.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, body.data() + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    const std::uint64_t spaces = bytes_equal(w, ' ');
    const std::uint64_t tabs = bytes_equal(w, '\t');
    // Bytes from 0x09 to 0x0D: the sums stay within their byte, so each
    // byte's high bit answers for that byte alone.
    const std::uint64_t low = w & ~highs;
    const std::uint64_t controls = (low + ones * (0x80 - 0x09)) & ~(low + ones * (0x80 - 0x0E)) & ~w & highs;
    // The bytes whose high bit is set, added up by one multiplication.
    s.white += static_cast<std::size_t>((((spaces | controls) >> 7) * ones) >> 56);
    if (!word_found && (spaces | tabs) != 0) {
      s.word_end = i + static_cast<std::size_t>(std::countr_zero(spaces | tabs)) / 8;
      word_found = true;
    }
    s.tab = s.tab || tabs != 0;
    s.three_spaces = s.three_spaces ||
                     (spaces & ((spaces << 8) | (previous_spaces >> 56)) & ((spaces << 16) | (previous_spaces >> 48))) != 0;
    previous_spaces = spaces;
    if ((w & highs) != 0) {
      s.high = true;
      s.continuations += static_cast<std::size_t>((((w & (~w << 1) & highs) >> 7) * ones) >> 56);
    }
  }
  std::size_t run = previous_spaces >> 56 != 0 ? (previous_spaces >> 48 & 0x80) != 0 ? 2 : 1 : 0;
  for (; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == ' ' || c == '\t') {
      if (!word_found) {
        s.word_end = i;
        word_found = true;
      }
      if (c == '\t') s.tab = true;
    }
    run = c == ' ' ? run + 1 : 0;
    if (run >= 3) s.three_spaces = true;
    if (c == ' ' || (c >= 9 && c <= 13)) ++s.white;
    if (c >= 0x80) {
      s.high = true;
      if ((c & 0xC0) == 0x80) ++s.continuations;
    }
  }
  return s;
}

#endif

}  // namespace

ReflowLine describe_reflow_line(std::string_view text, bool utf8) {
  ReflowLine l;
  l.text = text;
  const std::string_view trimmed = trim_right(text);
  if (trimmed.empty()) {
    l.blank = true;
    return l;
  }
  const auto count = [](std::size_t n) { return static_cast<std::uint32_t>(n); };
  std::size_t i = 0;
  std::size_t indent = 0;
  for (; i < trimmed.size() && is_white(trimmed[i]); ++i) indent = trimmed[i] == '\t' ? (indent / 8 + 1) * 8 : indent + 1;
  l.indent = count(indent);
  l.indent_bytes = count(i);
  l.bytes = count(trimmed.size());
  const std::string_view body = trimmed.substr(i);
  const BodyScan scan = scan_body(body);
  l.solid = count(body.size() - scan.white);
  // Widths count characters when the line is UTF-8 (see reflow_width).
  l.characters = utf8 && (!scan.high || utf8_valid(trimmed));
  if (l.characters && scan.high) {
    l.width = count(trimmed.size() - scan.continuations);
    l.first_word = count(reflow_width(body.substr(0, scan.word_end), true));
  } else {
    l.width = count(trimmed.size());
    l.first_word = count(scan.word_end);
  }
  l.list_item = is_list_item(body);
  l.columns = scan.tab || scan.three_spaces || has_leaders(body);
  l.capital = starts_with_capital(after_openers(body), utf8);
  l.small = starts_with_small(body, utf8);
  l.punctuated = ends_punctuated(body);
  l.bracket_opens = body[0] == '[';
  l.bracket_closes = l.bracket_opens && (body.back() == ']' || (body.size() >= 2 && body.substr(body.size() - 2) == "]."));
  return l;
}

std::size_t joined_reflow_width(std::span<const ReflowLine> lines, std::size_t first, std::size_t last,
                                std::size_t spaces, bool first_without_indent) {
  bool characters = true;
  for (std::size_t i = first; i <= last; ++i) characters = characters && lines[i].characters;
  std::size_t width = spaces;
  for (std::size_t i = first; i <= last; ++i) {
    const std::size_t indent = i > first || first_without_indent ? lines[i].indent_bytes : 0;
    width += (characters ? lines[i].width : lines[i].bytes) - indent;
  }
  return width;
}

namespace {

// Calls `visit(start, end)` for each block of non-blank lines, from its
// first line to its last.
template <typename Visit>
void for_each_block(std::span<const ReflowLine> lines, Visit&& visit) {
  std::size_t start = 0;
  while (start < lines.size()) {
    if (lines[start].blank) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end + 1 < lines.size() && !lines[end + 1].blank) ++end;
    visit(start, end);
    start = end + 1;
  }
}

}  // namespace

ReflowStats reflow_stats(std::span<const ReflowLine> lines) {
  std::array<std::uint32_t, width_bins + 1> counts{};
  std::uint64_t characters = 0;
  std::uint64_t long_characters = 0;
  for_each_block(lines, [&](std::size_t start, std::size_t end) {
    const bool verse = verse_shaped(lines, start, end);
    for (std::size_t i = start; i <= end; ++i) {
      const std::size_t w = lines[i].width;
      characters += w;
      if (w > unwrapped_line) long_characters += w;
      if (i < end && !verse && w >= shortest_measured) ++counts[std::min(w, width_bins)];
    }
  });
  ReflowStats s;
  s.paragraph_indent = paragraph_indent(lines);
  std::uint64_t total = 0;
  for (std::size_t w = shortest_measured; w <= width_bins; ++w) total += counts[w];
  if (total < reflow_fewest_followed) return s;
  // The wrap width, the long lines, and the low end of them.
  const std::size_t wrap = percentile(counts, shortest_measured, total, wrap_percentile);
  if (wrap > unwrapped_line) return s;
  const std::size_t cut = wrap * long_line_quarters / 4;
  std::uint64_t long_total = 0;
  for (std::size_t w = cut; w <= width_bins; ++w) long_total += counts[w];
  s.floor = percentile(counts, cut, long_total, floor_percentile);
  s.longest = std::max(wrap * longest_wrapped_quarters / 4, wrap + longest_wrapped_margin);
  // Most lines that another follows reach the floor in a wrapped text; in
  // one already reflowed they are the kept ones, of every width.
  std::uint64_t reaching = 0;
  for (std::size_t w = s.floor; w <= width_bins; ++w) reaching += counts[w];
  s.wrapped = long_characters * wrapped_half <= characters && reaching * wrapped_half >= total;
  return s;
}

void reflow_decide(std::span<const ReflowLine> lines, const ReflowStats& stats, bool utf8,
                   std::vector<ReflowBreak>& breaks) {
  breaks.assign(lines.empty() ? 0 : lines.size() - 1, ReflowBreak::keep);
  if (!stats.wrapped) return;
  for_each_block(lines, [&](std::size_t start, std::size_t end) {
    const std::size_t n = end - start;
    std::size_t kept = 0;
    for (std::size_t i = start; i < end; ++i) {
      const ReflowLine& a = lines[i];
      const ReflowLine& b = lines[i + 1];
      bool wrap = !b.list_item && !a.columns && !b.columns && !b.bracket_opens && !(a.bracket_opens && a.bracket_closes);
      // A line indented otherwise than the one above starts a line of its
      // own; a flush line after an indented one continues it only when that
      // one is a paragraph's indented first line, not the last line of an
      // indented block that the line above wrapped into.
      if (b.indent > 0 && (b.indent != a.indent || b.indent == stats.paragraph_indent)) wrap = false;
      if (b.indent == 0 && a.indent > 0 && i > start && lines[i - 1].indent == a.indent &&
          breaks[i - 1] != ReflowBreak::keep) {
        wrap = false;
      }
      if (wrap) wrap = a.width <= stats.longest && a.width + joining_columns + b.first_word > stats.floor;
      if (!wrap) {
        ++kept;
        continue;
      }
      breaks[i] = joins_tight(a.text, body_of(b.text), utf8) ? ReflowBreak::tight : ReflowBreak::space;
    }
    // The shape of the block, and of each indented block in it. Where it
    // keeps every line, a wrap into a line that goes on with a small letter
    // (a speech in prose among verse) is still one.
    auto keep_lines = [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) {
        if (!lines[i + 1].small) breaks[i] = ReflowBreak::keep;
      }
    };
    if (n >= 2 && (kept * kept_half > n || verse_shaped(lines, start, end))) {
      keep_lines(start, end);
    } else {
      std::size_t run = start;
      while (run < end) {
        std::size_t run_end = run;
        while (run_end < end && lines[run_end + 1].indent == lines[run].indent) ++run_end;
        if (lines[run].indent > 0 && verse_shaped(lines, run, run_end)) keep_lines(run, run_end);
        run = run_end + 1;
      }
    }
  });
}

}  // namespace palmdoc
