// Escaping text for the terminal; see terminal_text.h.
#include "cli/terminal_text.h"

#include <cstddef>
#include <cstdio>

namespace palmdoc::cli {

namespace {

unsigned byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The length of the well-formed UTF-8 character at `at`, or 0 when the
// bytes there are not one. Overlong forms, surrogates and values past
// U+10FFFF are not characters: their bytes are taken one by one.
std::size_t utf8_character(std::string_view s, std::size_t at) {
  const unsigned lead = byte_at(s, at);
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte; the others take 0x80-0xBF
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // below: overlong
    if (lead == 0xED) high = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // below: overlong
    if (lead == 0xF4) high = 0x8F;  // above: past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned b = byte_at(s, at + k);
    if (b < (k == 1 ? low : 0x80u) || b > (k == 1 ? high : 0xBFu)) return 0;
  }
  return length;
}

void append_code(std::string& out, unsigned b) {
  char code[5];
  std::snprintf(code, sizeof code, "\\x%02X", b & 0xFFu);
  out += code;
}

}  // namespace

std::string escaped(std::string_view bytes, bool quote) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned b = byte_at(bytes, i);
    if (b >= 0x80) {
      const std::size_t n = utf8_character(bytes, i);
      const bool c1_in_utf8 = n == 2 && b == 0xC2 && byte_at(bytes, i + 1) < 0xA0;
      if (c1_in_utf8) {
        append_code(out, b);
        append_code(out, byte_at(bytes, i + 1));
      } else if (n > 0) {
        out.append(bytes.substr(i, n));
      } else if (b < 0xA0) {
        append_code(out, b);
      } else {
        out += static_cast<char>(b);
      }
      i += n > 0 ? n : 1;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      append_code(out, b);
    } else if (b == '\\' || (quote && b == '"')) {
      out += '\\';
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  return out;
}

}  // namespace palmdoc::cli
