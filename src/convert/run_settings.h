// The options of one run, as the command line leaves them. The front end
// fills this record; the converters only read it.
#pragma once

#include <cstdint>
#include <string>

#include "common/secure_wipe.h"
#include "crypt/key_text.h"

namespace palmdoc {

struct RunSettings {
  bool strip_text = true;           // clean control bytes and line ends (-b turns off)
  bool compress = true;             // compress records (-c turns off)
  std::uint16_t iterations = 10;    // key-derivation iterations (-k)
  std::uint16_t record_size = 4096; // source bytes per record; 8192 with zlib
  KeyText password{};               // password (-p) or Hotsync name (-h), '+' already a blank
  std::string program_name;         // for messages
  bool verbose = false;             // -v
  bool encrypt = false;             // -p or -h
  bool use_zlib = false;            // -z, -p or -h
  bool best = false;                // --best: the smallest records, slower to write
  bool hotsync = false;             // -h
  std::uint8_t crypt_flags = 0;     // -s 1, -w 2, -h 4, -a 8
  std::uint16_t compression_type = 0;  // 0x0100, 0x0300 or 0x0500 once -z, -p or -h was given
  bool bookmarks = false;           // --bookmarks: bookmark tags in the text become bookmark records, and back
  bool chapters = false;             // --chapters: headings found in the text become bookmark records
  std::string chapter_pattern;      // --chapters=PATTERN: the POSIX extended expression a heading line matches; empty: the built-in rule
  std::string charset;              // --charset: the text file's character set; empty: bytes as they are; "auto": guessed
  std::string palm_charset = "CP1252";  // --palm-charset: the character set of the text in the Doc file
  std::string title_charset;        // the title's character set, the locale's; empty: UTF-8 (see text_to_doc)
  bool reflow = false;              // --reflow: the lines of hard-wrapped paragraphs are joined

  // The key text does not outlive the settings: it lives inside the object,
  // so every copy wipes all of its bytes when it goes.
  ~RunSettings() { secure_wipe(password); }
  RunSettings() = default;
  RunSettings(const RunSettings&) = default;
  RunSettings& operator=(const RunSettings&) = default;
};

}  // namespace palmdoc
