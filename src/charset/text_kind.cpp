// The text check: byte order marks first (they allow NUL bytes), then the
// binary signatures, then the NUL bytes of the first block.
#include "charset/text_kind.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace palmdoc {

namespace {

// Opening bytes of file formats that are never text, each as its format
// documents it. Formats that hold NUL bytes in their first block anyway
// need no entry; these are listed because their first bytes may not.
constexpr std::string_view binary_signatures[] = {
    {"\x89PNG\r\n\x1A\n", 8},           // PNG
    {"\x1F\x8B", 2},                    // gzip
    {"\x7F" "ELF", 4},                  // ELF programs and libraries
    {"PK\x03\x04", 4},                  // ZIP (and EPUB, ODF, OOXML, JAR)
    {"PK\x05\x06", 4},                  // an empty ZIP archive
    {"PK\x07\x08", 4},                  // a spanned ZIP archive
    {"%PDF-", 5},                       // PDF
    {"\xFF\xD8\xFF", 3},                // JPEG
    {"GIF87a", 6},                      // GIF
    {"GIF89a", 6},
    {"\xFD" "7zXZ", 5},                 // xz
    {"\x28\xB5\x2F\xFD", 4},            // Zstandard
    {"7z\xBC\xAF\x27\x1C", 6},          // 7-Zip
    {"Rar!\x1A\x07", 6},                // RAR
    {"\xCA\xFE\xBA\xBE", 4},            // Java classes, universal Mach-O
    {"\xFE\xED\xFA\xCE", 4},            // Mach-O, both byte orders and widths
    {"\xFE\xED\xFA\xCF", 4},
    {"\xCE\xFA\xED\xFE", 4},
    {"\xCF\xFA\xED\xFE", 4},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8},  // OLE2: old Word and Excel files
};

// A bzip2 stream: "BZh", the block size digit, then the block magic.
bool is_bzip2(std::string_view head) {
  return head.size() >= 10 && head.substr(0, 3) == "BZh" && head[3] >= '1' && head[3] <= '9' &&
         head.substr(4, 6) == "1AY&SY";
}

// UTF-32 before UTF-16: FF FE 00 00 is the UTF-32 little-endian mark.
bool opens_with_wide_byte_order_mark(std::string_view head) {
  constexpr std::string_view marks[] = {{"\xFF\xFE\x00\x00", 4}, {"\x00\x00\xFE\xFF", 4}, {"\xFF\xFE", 2},
                                        {"\xFE\xFF", 2}};
  return std::any_of(std::begin(marks), std::end(marks),
                     [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; });
}

}  // namespace

bool starts_like_text(const std::uint8_t* bytes, std::size_t length) {
  const std::string_view head(reinterpret_cast<const char*>(bytes), std::min(length, text_check_bytes));
  if (opens_with_wide_byte_order_mark(head)) return true;
  for (const std::string_view signature : binary_signatures) {
    if (head.substr(0, signature.size()) == signature) return false;
  }
  if (is_bzip2(head)) return false;
  return head.find('\0') == std::string_view::npos;
}

}  // namespace palmdoc
