// The UTF-8 decoder; see utf8.h.
#include "charset/utf8.h"

namespace palmdoc {

// A positive answer is the character's length, 0 means the bytes so far are good but end too soon,
// and -1 means no character starts here. E2 82 alone gives 0, while E2 41 gives -1 at once.
int utf8_sequence(const std::uint8_t* p, std::size_t available) {
  if (available == 0) return 0;
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return 1;
  if (lead < 0xC2 || lead > 0xF4) return -1;  // a continuation byte, or an overlong or too large lead
  const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= available) return 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // Only the second byte has a narrowed range: ED A0 would begin U+D800, so it fails here.
    if (k == 1) {
      if (lead == 0xE0) low = 0xA0;   // below: overlong
      if (lead == 0xED) high = 0x9F;  // above: surrogates
      if (lead == 0xF0) low = 0x90;   // below: overlong
      if (lead == 0xF4) high = 0x8F;  // above: past U+10FFFF
    }
    if (p[k] < low || p[k] > high) return -1;
  }
  return length;
}

bool utf8_valid(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const int n = utf8_sequence(p, left);
    // A character cut off at the end makes the text invalid too; empty text is valid.
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Checks nothing itself: `length` must be a positive answer of utf8_sequence for these bytes. E2
// 82 AC gives 0x2000 + 0x80 + 0x2C = U+20AC.
char32_t utf8_code_point(const std::uint8_t* p, int length) {
  switch (length) {
    case 1: return p[0];
    case 2: return (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    case 3: return (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    default:
      return (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) | (char32_t{p[2] & 0x3Fu} << 6) |
             (p[3] & 0x3Fu);
  }
}

char32_t utf8_character(std::string_view text, std::size_t at, std::size_t& length) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data()) + at;
  const int n = utf8_sequence(p, text.size() - at);
  // A malformed or cut-off byte is returned as its own value with length 1, so a caller stepping
  // by `length` still advances. `at` must lie inside the text, as p[0] is read regardless.
  if (n <= 1) {
    length = 1;
    return p[0];
  }
  length = static_cast<std::size_t>(n);
  return utf8_code_point(p, n);
}

}  // namespace palmdoc
