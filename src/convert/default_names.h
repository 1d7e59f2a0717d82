// What a book or a text is called when its caller names nothing: a book's
// title from the "Title:" line of a Project Gutenberg header at the start
// of its text, else from its file name; and the file an output gets from
// its input's name (the program's runs over many files, the library's file
// calls). Gutenberg editions open with a header of "Key: value" lines,
// where a long title goes on over indented lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace palmdoc {

// How far into a text its Project Gutenberg header is looked for.
inline constexpr std::size_t title_search_bytes = 32 * 1024;

// The title of the "Title:" line among `head` (the start of a text, a
// byte-order mark allowed), with its indented continuation lines joined by
// blanks; empty when there is none.
std::string title_from_text(std::string_view head);

// A file name without its folders and its last extension ("books/notes.txt"
// as "notes"); a name that starts with its only dot keeps it.
std::string title_from_file_name(std::string_view input_path);

// The output's name for an input path: its last component without ".pdb"
// or ".prc" (in any case) and with ".txt" when decoding; without its last
// extension and with ".pdb" when encoding.
std::string decoded_file_name(std::string_view input_path);
std::string encoded_file_name(std::string_view input_path);

// The text decoded from the book at `book_path` when no path is given for
// it: decoded_file_name in the book's own folder.
std::string decoded_path_beside(std::string_view book_path);

}  // namespace palmdoc
