// The title a Project Gutenberg text gives itself. Its header, before the
// text, holds a line "Title: NAME", whose long names go on over indented
// lines; a book made from such a text takes that name when no other is
// given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace palmdoc {

// How far into a text its Project Gutenberg header is looked for.
constexpr std::size_t title_search_bytes = 32 * 1024;

// The "Title:" line of a Project Gutenberg header among `head` (the start
// of the text, a UTF-8 byte-order mark allowed), with its indented
// continuation lines joined by single spaces, in the text's own bytes;
// empty when there is none.
std::string title_from_text(std::string_view head);

}  // namespace palmdoc
