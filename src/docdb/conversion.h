// What the two converters report: how a run ended, and the events along the
// way that the front end turns into progress lines and diagnostics. The
// converters never print and never end the process themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

enum class Failure {
  none,
  open_input,            // subject: the path
  open_output,           // subject: the path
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
  needs_password,        // a password-encrypted document opened with a Hotsync name
  needs_hotsync_name,    // a Hotsync-encrypted document opened with a password
};

struct ConversionResult {
  Failure failure = Failure::none;
  std::string subject;
  std::uint32_t code = 0;

  bool ok() const { return failure == Failure::none; }
};

// The result of a run that stopped for `failure`.
inline ConversionResult failed(Failure failure, std::string subject = {}, std::uint32_t code = 0) {
  return ConversionResult{failure, std::move(subject), code};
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

  // Decoding: the title once the file is accepted, one call per record, the end.
  virtual void decoding_started(std::string_view /*title*/) {}
  virtual void record_decoded(std::uint32_t /*countdown*/) {}
  virtual void decoding_done() {}

  // A record whose bytes do not decode; `zlib` tells a zlib record from a Doc one.
  virtual void record_damaged(std::uint32_t /*index*/, bool /*zlib*/) {}

  // Record 0 counts `count` more text records than the file holds.
  virtual void text_records_missing(std::uint32_t /*count*/) {}
};
