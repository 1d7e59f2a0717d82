// What the two converters report: how a run ended, and the events along the
// way that the front end turns into progress lines and diagnostics. The
// converters never print and never end the process themselves.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "codec/charset_convert.h"

enum class Failure {
  none,
  open_input,            // subject: the path
  open_output,           // subject: the path
  shared_link,           // subject: the output's symbolic link that is not followed (see OutputFile)
  reading,
  out_of_memory,         // no room for the records being decoded
  writing,
  not_doc_file,          // subject: the path of the Doc file
  encrypted_document,
  unknown_compression,   // code: the compression type
  too_large,             // subject: the path of the text
  zlib_compress,         // zlib could not pack a record
  damaged_records,       // the text was written, but some records were damaged
  key_text_refused,      // the password or Hotsync name is too short or too long
  wrong_key,             // an encrypted record did not check out: wrong key text or damage
  salts_differ,          // an encrypted record names another salt or iteration count than the first
  needs_password,        // a password-encrypted document opened with a Hotsync name
  needs_hotsync_name,    // a Hotsync-encrypted document opened with a password
  invalid_text,          // subject: the path or "the title"; detail: the character set; offset: the first bad byte
  unknown_charset,       // subject: the character set name iconv does not know
  charset_not_guessed,   // subject: the path of the text whose character set uchardet could not tell
  chapter_pattern,       // subject: the --chapters pattern; detail: the regular-expression library's message
};

struct ConversionResult {
  Failure failure = Failure::none;
  std::string subject;
  std::uint32_t code = 0;
  std::string detail;
  std::uint64_t offset = 0;
  int system_error = 0;  // open_input, open_output: the reason the system gave (an errno value), or 0

  bool ok() const { return failure == Failure::none; }
};

// The result of a run that stopped for `failure`.
inline ConversionResult failed(Failure failure, std::string subject = {}, std::uint32_t code = 0) {
  ConversionResult r;
  r.failure = failure;
  r.subject = std::move(subject);
  r.code = code;
  return r;
}

// The result of a run that could not open `path`, with the reason the
// system gave for the last call that failed.
inline ConversionResult failed_to_open(Failure failure, std::string path) {
  const int reason = errno;
  ConversionResult r = failed(failure, std::move(path));
  r.system_error = reason;
  return r;
}

// Receives the progress of a run. Every method has an empty default, so a
// caller overrides only what it shows.
class ConversionReport {
 public:
  virtual ~ConversionReport() = default;

  // Encoding: one call per record after it is stored, then one at the end.
  virtual void record_encoded(std::uint32_t /*index*/, std::uint32_t /*countdown*/,
                              std::size_t /*source_bytes*/, std::size_t /*stored_bytes*/) {}
  virtual void encoding_done(std::uint64_t /*source_total*/, std::uint64_t /*stored_total*/) {}

  // Decoding: the title once the file is accepted (in the text's character
  // set when one is named), one call per record, the end.
  virtual void decoding_started(std::string_view /*title*/) {}
  virtual void record_decoded(std::uint32_t /*countdown*/) {}
  virtual void decoding_done() {}

  // Decoding without a character set: a report that asks is told, after the
  // run, how many bytes of the text lie above 0x7F (what a terminal that
  // expects UTF-8 shows wrongly).
  virtual bool counts_high_bytes() const { return false; }
  virtual void high_bytes_decoded(std::uint64_t /*count*/) {}

  // Character sets: the guess of --charset=auto for the text at `path`, and
  // at the end of a run, what the target character set lacked. `counts`
  // covers the text and the title.
  virtual void charset_guessed(std::string_view /*path*/, std::string_view /*name*/) {}
  virtual void charset_summary(std::string_view /*target*/, const CharsetCounts& /*counts*/,
                               std::string_view /*source*/, bool /*undefined_as_fffd*/) {}

  // Encoding without a character set: the text at `path` is UTF-8 with
  // `non_ascii` characters beyond ASCII, which Palm readers will show as
  // other characters. Said once, after the conversion.
  virtual void text_is_utf8(std::string_view /*path*/, std::uint64_t /*non_ascii*/) {}

  // Reflowing (--reflow): of the line breaks between two non-blank lines,
  // `joined` were joined and `kept` stayed. Said once, after the conversion.
  virtual void reflow_done(std::uint64_t /*joined*/, std::uint64_t /*kept*/) {}

  // Encoding with --chapters: the number of chapter bookmarks found, once
  // the book is written.
  virtual void chapters_found(std::size_t /*count*/) {}

  // A record whose bytes do not decode; `zlib` tells a zlib record from a Doc one.
  virtual void record_damaged(std::uint32_t /*index*/, bool /*zlib*/) {}

  // Record 0 counts `count` more text records than the file holds.
  virtual void text_records_missing(std::uint32_t /*count*/) {}
};
