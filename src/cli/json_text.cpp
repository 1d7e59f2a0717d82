// The JSON writer; see json_text.h.
#include "cli/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "charset/utf8.h"

namespace palmdoc::cli {

namespace {

// Takes codes up to 0xFFFF: the escape is then six characters, which with the terminator fit the
// buffer.
void append_u_escape(std::string& out, unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", code);
  out += text;
}

// The body starts as "{", so a size above 1 means a field is already there and a comma is due.
// Repeated names are not detected.
void append_name(std::string& body, std::string_view name) {
  if (body.size() > 1) body += ',';
  body += json_string(name);
  body += ':';
}

}  // namespace

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // A length of 0 marks a byte that starts no well-formed character. Only that byte is replaced
    // and the scan resumes at the next one, so "A", 0xFF, "B" keeps both letters.
    const std::size_t length = utf8_character_length(bytes, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    if (length == 1) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (b < 0x20 || b == 0x7F) append_u_escape(out, b);
          else out += static_cast<char>(b);
      }
    } else if (length == 2 && b == 0xC2 && static_cast<std::uint8_t>(bytes[i + 1]) <= 0x9F) {
      append_u_escape(out, static_cast<std::uint8_t>(bytes[i + 1]));  // C1 control
    } else if (length == 3 && b == 0xE2 && static_cast<std::uint8_t>(bytes[i + 1]) == 0x80 &&
               (static_cast<std::uint8_t>(bytes[i + 2]) == 0xA8 || static_cast<std::uint8_t>(bytes[i + 2]) == 0xA9)) {
      // For the last byte 0xA8 this is 0x2000 + 0xA8 - 0x80 = 0x2028.
      append_u_escape(out, 0x2000u + static_cast<std::uint8_t>(bytes[i + 2]) - 0x80u);  // U+2028, U+2029
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string hex_text(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Made unsigned first, since a negative char would shift to a negative index into the digits.
    const auto b = static_cast<std::uint8_t>(c);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

JsonObject& JsonObject::add_string(std::string_view name, std::string_view bytes) {
  return add_json(name, json_string(bytes));
}

JsonObject& JsonObject::add_decimal(std::string_view name, double value, int digits) {
  if (!std::isfinite(value)) return add_null(name);
  // to_chars, not printf: a locale's decimal comma would not be JSON.
  char text[400];
  // The largest double has 309 digits before the point, which leaves room for some 90 decimals; a
  // result that does not fit becomes null.
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  if (written.ec != std::errc()) return add_null(name);
  // to_chars writes no terminator, so the length comes from its end pointer.
  return add_json(name, std::string_view(text, static_cast<std::size_t>(written.ptr - text)));
}

JsonObject& JsonObject::add_bool(std::string_view name, bool value) { return add_json(name, value ? "true" : "false"); }

JsonObject& JsonObject::add_null(std::string_view name) { return add_json(name, "null"); }

// The other add functions all end here. The value is appended unchecked, so it must already be
// valid JSON.
JsonObject& JsonObject::add_json(std::string_view name, std::string_view json) {
  append_name(body_, name);
  body_ += json;
  return *this;
}

JsonArray& JsonArray::add_json(std::string_view json) {
  if (body_.size() > 1) body_ += ',';
  body_ += json;
  return *this;
}

}  // namespace palmdoc::cli
