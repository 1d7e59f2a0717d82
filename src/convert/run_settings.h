// The options of one run, as the command line leaves them. The front end
// fills this record; the converters only read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/secure_wipe.h"
#include "crypt/key_text.h"
#include "format/doc_layout.h"

namespace palmdoc {

class ChapterPattern;

struct RunSettings {
  bool clean = true;                // clean control bytes and line ends (-b turns off)
  // How the records are stored: stored (-c), Doc (the default), zlib (-z),
  // or encrypted zlib keyed by a password (-p) or a Hotsync name (-h).
  // Decoding, the encrypted kinds say which kind of key text was given.
  CompressionType compression = CompressionType::doc;
  std::uint16_t iterations = 10;    // key-derivation iterations (-k)
  std::uint16_t record_size = text_record_size;  // source bytes per record; zlib_text_record_size with zlib
  KeyText key_text{};               // password (-p) or Hotsync name (-h), '+' already a blank
  bool best = false;                // --best: the smallest records, slower to write
  std::uint8_t crypt_flags = 0;     // the crypt_flag_ bits of -s, -w, -h and -a
  bool bookmarks = false;           // --bookmarks: bookmark tags in the text become bookmark records, and back
  bool chapters = false;             // --chapters: headings found in the text become bookmark records
  // --chapters=PATTERN, compiled (chapter_pattern.h): the lines a heading
  // line matches, instead of the built-in rule or ("+PATTERN") besides it;
  // null: the built-in rule alone.
  std::shared_ptr<const ChapterPattern> chapter_pattern;
  // --book: a Project Gutenberg edition opens at the first line of its
  // work (record 0's reading position), with bookmarks at the start of the
  // work and of its licence. Needs chapters.
  bool open_at_work = false;
  std::string charset;              // --charset: the text file's character set; empty: bytes as they are; "auto": guessed
  std::string palm_charset = "CP1252";  // --palm-charset: the character set of the text in the Doc file
  bool palm_charset_given = false;  // the caller named palm_charset (the default serves only with charset)
  std::string title_charset;        // the title's character set, the locale's; empty: UTF-8 (see text_to_doc)
  bool reflow = false;              // --reflow: the lines of hard-wrapped paragraphs are joined
  bool book = false;                // --book: apply_book (settings_rules.h) has set what a book needs
  // The threads a run may use on its records: 0 or 1, the calling thread
  // only; N, up to N, at most max_record_threads (record_batch.h): the same
  // rule as palmdoc_options.threads. The program gives a run of one file one
  // per processor (record_threads_available); a caller that runs many files
  // side by side gives each 1, so that a small file does not start a pool
  // of its own.
  unsigned threads = 1;

  // The key text does not outlive the settings: it lives inside the object,
  // so every copy wipes all of its bytes when it goes.
  ~RunSettings() { secure_wipe(key_text); }
  RunSettings() = default;
  RunSettings(const RunSettings&) = default;
  RunSettings& operator=(const RunSettings&) = default;

  bool compresses() const { return is_compressed(compression); }
  bool uses_zlib() const { return is_zlib(compression); }
  bool encrypts() const { return is_encrypted(compression); }
  bool hotsync() const { return compression == CompressionType::zlib_hotsync; }
};

}  // namespace palmdoc
