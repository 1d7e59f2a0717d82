// How a run ended: the failure, what it concerns, and the reason the
// system gave. Every layer that can stop a run returns one of these; the
// library never prints and never ends the process itself.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace palmdoc {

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
  settings_refused,      // settings that do not go together; code: the rule (settings_rules.h); detail: why
  palm_charset_refused,  // subject: a Palm character set that does not keep ASCII; detail: why
  not_text,              // subject: the path of a file given as a text whose start is no text (text_kind.h)
};

// How many failures there are. A new failure goes last in the list above,
// is named here in place of the one before it, and gets its row in
// src/api/failure_table.h, whose checks count on this number.
inline constexpr std::size_t failure_count = static_cast<std::size_t>(Failure::not_text) + 1;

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

}  // namespace palmdoc
