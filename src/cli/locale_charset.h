// The character set of the words on the command line. They come from the
// user's terminal or script, so they are in the character set of the
// user's locale (LC_ALL, LC_CTYPE, LANG), whatever the character set of
// the files they name.
#pragma once

#include <string>

namespace palmdoc::cli {

// The codeset of the user's locale, as iconv names it; empty when the words
// are read as UTF-8: under a UTF-8 locale, under C or POSIX (whose ASCII
// UTF-8 extends, and in which most terminals write UTF-8), and when the
// locale cannot be loaded or its codeset is not one iconv converts with
// ASCII kept as ASCII.
std::string command_line_charset();

}  // namespace palmdoc::cli
