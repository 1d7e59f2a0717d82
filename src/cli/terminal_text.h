// Text from a file or a file name, made safe to print on a terminal. A Doc
// file's title and bookmark names, and the names of files, are anybody's
// bytes: printed as they are, an escape sequence among them could set the
// window title, clear the screen or write the clipboard. Every such string
// the program prints goes through escaped().
#pragma once

#include <string>
#include <string_view>

namespace palmdoc::cli {

// Bytes as printable text on one line. Written as \xNN (two upper-case
// hexadecimal digits), byte by byte:
// - the C0 control bytes 0x00-0x1F and DEL 0x7F;
// - the C1 controls in both of their forms: a byte 0x80-0x9F that is not
//   part of a UTF-8 character (a terminal that reads bytes as ISO 8859 or
//   Windows code pages may take it as a control), and the UTF-8 characters
//   U+0080-U+009F, C2 80 to C2 9F (a UTF-8 terminal takes U+009B as CSI).
// A backslash becomes \\, and a double quote \" when `quote` is set. Every
// other byte is kept: a well-formed UTF-8 character whole, whatever bytes
// it holds, so that titles in UTF-8 read as they are; bytes 0xA0-0xFF
// outside one, which are letters in the 8-bit character sets.
std::string escaped(std::string_view bytes, bool quote);

}  // namespace palmdoc::cli
