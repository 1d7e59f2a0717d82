// JSON text for scripts: strings escaped by RFC 8259, and a writer of one
// object on one line (a line is what `jq` and line-by-line readers take
// one record from, so the same writer serves a single object and a file of
// JSON lines).
//
// The strings come from files (titles, bookmark names, paths) and may hold
// any bytes, yet the output must always parse and must not move a terminal
// it is printed on:
// - the control characters U+0000-U+001F, DEL, the C1 controls
//   U+0080-U+009F and the line separators U+2028 and U+2029 are written as
//   \uXXXX (\n, \r, \t, \b and \f in their short forms), '"' and '\' as \"
//   and \\;
// - every other well-formed UTF-8 character is kept as it is;
// - each byte that is not part of a well-formed UTF-8 character (a stray
//   continuation byte, a sequence cut short, an overlong form, a surrogate,
//   a value past U+10FFFF) becomes U+FFFD, one per byte, so the length of
//   what was lost shows. JSON strings hold characters, not bytes: a byte
//   cannot be written in one losslessly (\u00XX is the character U+00XX).
//   A caller that must keep such bytes adds them in hexadecimal beside the
//   string (hex_text), when utf8_valid (charset/utf8.h) says the string
//   needs it.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace palmdoc::cli {

// `bytes` as a JSON string, quotes included.
std::string json_string(std::string_view bytes);

// Bytes as upper-case hexadecimal digits, two per byte ("4D6F").
std::string hex_text(std::string_view bytes);

// One JSON object, built field by field in the order they are added and
// written on one line by text(). Names are the caller's own ASCII words.
// Field kinds have their own names (no overloads), so that a string literal
// never turns into a bool.
class JsonObject {
 public:
  JsonObject& add_string(std::string_view name, std::string_view bytes);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonObject& add_number(std::string_view name, T value) {
    return add_json(name, std::to_string(value));
  }
  // A number with `digits` decimals (seconds, ratios); null when it is not
  // finite, which JSON cannot write.
  JsonObject& add_decimal(std::string_view name, double value, int digits);
  JsonObject& add_bool(std::string_view name, bool value);
  JsonObject& add_null(std::string_view name);
  // A value already written as JSON: an object's text(), a JsonArray's.
  JsonObject& add_json(std::string_view name, std::string_view json);

  // "{...}", without a line end.
  std::string text() const { return body_ + "}"; }

 private:
  std::string body_ = "{";
};

// A JSON array of values already written as JSON (an object's text(), or
// json_string of a string), in the order they are added.
class JsonArray {
 public:
  JsonArray& add_json(std::string_view json);
  std::string text() const { return body_ + "]"; }

 private:
  std::string body_ = "[";
};

}  // namespace palmdoc::cli
