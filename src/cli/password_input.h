// Reading a password that is not given on the command line (-p-), so that it
// never appears in the process list or the shell's history.
#pragma once

#include <cstddef>

namespace palmdoc::cli {

// The most bytes of the line kept; a longer line is still read to its end.
// Either is far more than any password may have, so the length rule still
// refuses it.
inline constexpr std::size_t password_line_limit = 256;

enum class PasswordLine {
  read,      // a line (perhaps empty) was read
  nothing,   // end of input before any byte, or an error
  mismatch,  // asked twice at a terminal, and the two lines differ
};

// Reads one line from standard input: from a terminal with the prompt on
// standard error and echo turned off (and on again, also when the process is
// interrupted meanwhile), otherwise the first line of whatever standard input
// is, taken byte by byte so that nothing after that line is consumed. The
// line end ("\n" or "\r\n") is not part of the password. The line's first
// `length` bytes are the password; the caller wipes `line`.
//
// With `confirm`, a terminal is asked a second time ("Retype password: "),
// since a typo that nobody saw would lock the user out of what the password
// protects; when the two lines differ, `length` is 0. A line that does not
// come from a terminal is read once, as no one typed it.
PasswordLine read_password_line(char (&line)[password_line_limit], std::size_t& length, bool confirm = false);

}  // namespace palmdoc::cli
