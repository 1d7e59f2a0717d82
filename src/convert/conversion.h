// What the two converters report: how a run ended, and the events along the
// way that the front end turns into progress lines and diagnostics. The
// converters never print and never end the process themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "charset/charset_convert.h"
#include "common/conversion_result.h"

namespace palmdoc {

// Receives the progress of a run. Every method has an empty default, so a
// caller overrides only what it shows.
class ConversionReport {
 public:
  virtual ~ConversionReport() = default;

  // Encoding: one call per record after it is stored, then one at the end.
  virtual void record_encoded(std::uint32_t /*index*/, std::uint32_t /*countdown*/,
                              std::size_t /*source_bytes*/, std::size_t /*stored_bytes*/) {}
  virtual void encoding_done(std::uint64_t /*source_total*/, std::uint64_t /*stored_total*/) {}
  // Encoding: the book is in place, with `text_records` text records and
  // `bookmarks` bookmark records after them (what a reader of the file
  // would count), so that a caller need not read it back.
  virtual void book_written(std::uint32_t /*text_records*/, std::uint32_t /*bookmarks*/) {}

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
  // Decoding with --palm-charset=auto: the Palm character set guessed from
  // the start of the text, before any of it is written.
  virtual void palm_charset_guessed(std::string_view /*name*/) {}
  // Encoding with --palm-charset=auto (and --book): the Palm character set
  // chosen from the script of the text's letters, before any of it is
  // converted.
  virtual void palm_charset_chosen(std::string_view /*name*/) {}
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

}  // namespace palmdoc
