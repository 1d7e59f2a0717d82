// The check that tells a text from a file that is none, before a character
// set is guessed for it: NUL bytes in the first block, known binary
// signatures, and the byte order marks that let UTF-16 and UTF-32 through.
#include <gtest/gtest.h>

#include <string>

#include "charset/text_kind.h"

using namespace palmdoc;

namespace {

// Passes the length along with the pointer, so NUL bytes inside the string reach the check instead
// of ending the text early.
bool text(const std::string& bytes) {
  return starts_like_text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(TextKind, BinaryFormatsAreNoTextAndTextsAre) {
  using namespace std::string_literals;
  const std::string words = "Call me Ishmael. Some years ago, never mind how long precisely.\n";
  const struct {
    const char* what;
    // Rows that hold a NUL need the s suffix: built from a plain literal, "text\0more text\n"
    // would stop at "text" and pass as a text. Literals are split where a hex digit follows an
    // escape, since \xBF directly before "caf" would take those letters as more digits.
    std::string bytes;
    // The gzip, ELF, ZIP and PDF rows hold no NUL, so their false must come from the signature.
    // The last two rows begin with BZh and PK, so those letters alone must not be enough to refuse
    // a file.
    bool is_text;
  } cases[] = {
      {"an empty file", "", true},
      {"ASCII", words, true},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" "caf\xC3\xA9\n", true},
      {"CP1252", "Gr\xFC\xDF" "e, caf\xE9\n", true},
      {"control bytes but no NUL", "page\x0C" "break\x1B[0m\n", true},
      {"UTF-16LE with its mark", "\xFF\xFEH\0i\0\n\0"s, true},
      {"UTF-16BE with its mark", "\xFE\xFF\0H\0i\0\n"s, true},
      {"UTF-32LE with its mark", "\xFF\xFE\0\0H\0\0\0"s, true},
      {"UTF-32BE with its mark", "\0\0\xFE\xFF\0\0\0H"s, true},
      {"a NUL byte", "text\0more text\n"s, false},
      {"UTF-16 without a mark", "H\0i\0\n\0"s, false},
      {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, false},
      {"gzip", "\x1F\x8B\x08\x08" "abcd" "\x02\x03" "notes.txt", false},
      {"ELF", "\x7F" "ELF\x02\x01\x01", false},
      {"ZIP", "PK\x03\x04\x14\x06\x08\x08", false},
      {"an empty ZIP", "PK\x05\x06", false},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", false},
      {"JPEG", "\xFF\xD8\xFF\xE1" "Exif", false},
      {"GIF", "GIF89a\x01\x01", false},
      {"bzip2", "BZh91AY&SY" "\x12\x34", false},
      {"xz", "\xFD" "7zXZ\x00\x00"s, false},
      {"Zstandard", "\x28\xB5\x2F\xFD\x24\x05", false},
      {"7-Zip", "7z\xBC\xAF\x27\x1C\x00\x04"s, false},
      {"RAR", "Rar!\x1A\x07\x01", false},
      {"a Java class", "\xCA\xFE\xBA\xBE\x00\x00\x00\x34"s, false},
      {"an old Word file", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", false},
      {"a text that begins like bzip2's name", "BZh, said the bee.\n", true},
      {"a text about PK files", "PKZIP was a program.\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.bytes), c.is_text) << c.what;
}

TEST(TextKind, OnlyTheFirstBlockIsLookedAt) {
  std::string late_nul(text_check_bytes, 'a');
  // The NUL lands at index text_check_bytes, the first byte past the block.
  late_nul += '\0';
  EXPECT_TRUE(text(late_nul));
  // Moved one place back, the NUL is the block's last byte, so the two checks together pin the
  // limit exactly.
  late_nul[text_check_bytes - 1] = '\0';
  EXPECT_FALSE(text(late_nul));
}

}  // namespace
