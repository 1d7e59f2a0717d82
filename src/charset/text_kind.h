// Telling a text from a file that is no text at all, before a character set
// is guessed for it. A guess (uchardet) names some character set for any
// bytes, so a picture or an archive handed over as a text would become a
// book of garbage "in IBM852". Where palmdoc guesses what a file is (a run
// over many files, --charset=auto, --book), a file whose start is not text
// is refused instead. Two signs are enough, and neither occurs in a text:
// a NUL byte in its first block, and the opening bytes of a known binary
// format, for the compressed ones (gzip, a ZIP archive, a PDF's streams)
// may show no NUL early. A text in UTF-16 or UTF-32 holds NUL bytes beside
// every ASCII character; one that opens with its byte order mark is text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

// How much of the start of a file starts_like_text looks at.
inline constexpr std::size_t text_check_bytes = 4096;

// Whether `length` bytes at the start of a file (at most the first
// text_check_bytes of them are looked at) can open a text. An empty file
// is text.
bool starts_like_text(const std::uint8_t* head, std::size_t length);

}  // namespace palmdoc
