// Escaping text for the terminal; see terminal_text.h.
#include "cli/terminal_text.h"

#include <cstddef>
#include <cstdio>

#include "charset/utf8.h"

namespace palmdoc::cli {

namespace {

// The cast keeps bytes from 0x80 up positive where char is signed, so the range tests in escaped()
// hold.
unsigned byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }


void append_code(std::string& out, unsigned b) {
  // Four characters and the terminating null: 0x1B gives \x1B.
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
      const std::size_t n = utf8_character_length(bytes, i);
      // Testing n == 2 first keeps the read at i + 1 inside the text; C2 9B is escaped, while C2
      // A0 is kept.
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
      // A length of 0 still advances one byte, so the loop ends and the next byte is judged
      // afresh.
      i += n > 0 ? n : 1;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      append_code(out, b);
    } else if (b == '\\' || (quote && b == '"')) {
      // Doubling the backslash keeps a literal \x1B in the input distinct from an escaped control
      // byte.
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
