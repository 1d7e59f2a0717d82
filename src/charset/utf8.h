// The one UTF-8 decoder of the library: which byte sequences are characters.
// It follows Unicode's table of well-formed sequences, so overlong forms,
// surrogates (U+D800-U+DFFF) and values past U+10FFFF are not characters,
// exactly as iconv refuses them. Every part of palmdoc that asks "is this
// UTF-8" or "how long is this character" asks here, so that a JSON report,
// a terminal line, a bookmark name and the converter never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace palmdoc {

// The bytes of the UTF-8 character at `p`, of which `available` can be read:
// 1 to 4 for a whole well-formed character, 0 when the bytes are the valid
// start of a character cut off by the end of `available`, -1 when they are
// not UTF-8 at all.
int utf8_sequence(const std::uint8_t* p, std::size_t available);

// The length of the whole well-formed character at `at` in `bytes`, or 0
// when none starts there (invalid, or cut off by the end).
inline std::size_t utf8_character_length(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return 0;
  const int n = utf8_sequence(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, bytes.size() - at);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Whether all of `bytes` is UTF-8 text that does not end inside a character.
bool utf8_valid(std::string_view bytes);

// The character that starts at byte `at` of `text` (at < text.size()), and
// in `length` how many bytes it takes. A byte that does not start a whole
// well-formed character is taken alone, as the code point of its value.
char32_t utf8_character(std::string_view text, std::size_t at, std::size_t& length);

// The code point of the well-formed character of `length` bytes at `p`
// (a length that utf8_sequence gave).
char32_t utf8_code_point(const std::uint8_t* p, int length);

}  // namespace palmdoc
