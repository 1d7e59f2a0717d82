// The program's messages. Diagnostics that name the program go to standard
// error; so does the verbose progress, so that decoded text on standard
// output stays clean. Every title and file name in a message goes through
// escaped() (terminal_text.h): a file's bytes must not reach the terminal as
// control sequences.
#include "cli/report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/terminal_text.h"

namespace palmdoc::cli {

namespace {

int percent(std::uint64_t stored, std::uint64_t source) {
  if (source == 0) return 0;
  return static_cast<int>(static_cast<double>(stored) * 100.0 / static_cast<double>(source));
}

}  // namespace

void StderrReport::record_encoded(std::uint32_t index, std::uint32_t countdown, std::size_t source_bytes,
                                  std::size_t stored_bytes) {
  if (!verbose_) return;
  if (settings_.compresses()) {
    std::fprintf(out_, "  record %2d: %5d bytes -> %5d (%2d%%)\n", static_cast<int>(index),
                 static_cast<int>(source_bytes), static_cast<int>(stored_bytes),
                 percent(stored_bytes, source_bytes));
  } else {
    std::fprintf(out_, " %d", static_cast<int>(countdown));
  }
}

void StderrReport::encoding_done(std::uint64_t source_total, std::uint64_t stored_total) {
  if (!verbose_) return;
  if (settings_.compresses()) {
    std::fprintf(out_, "                                  -----\n\t        total compression: %2d%%\n",
                 percent(stored_total, source_total));
  } else {
    std::fputc('\n', out_);
  }
}

void StderrReport::decoding_started(std::string_view title) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: decoding \"%s\":", program_name_.c_str(), escaped(title, true).c_str());
}

void StderrReport::record_decoded(std::uint32_t countdown) {
  if (verbose_) std::fprintf(out_, " %d", static_cast<int>(countdown));
}

void StderrReport::decoding_done() {
  if (verbose_) std::fputc('\n', out_);
}

void StderrReport::record_damaged(std::uint32_t index, bool zlib) {
  if (zlib) std::fputs("error decompressing buffer with zlib.\n", out_);
  std::fprintf(out_, "%s: record %d is damaged\n", program_name_.c_str(), static_cast<int>(index));
}

void StderrReport::text_records_missing(std::uint32_t count) {
  std::fprintf(out_, "%s: %u text record%s missing\n", program_name_.c_str(),
               static_cast<unsigned>(count), count == 1 ? " is" : "s are");
}

void StderrReport::chapters_found(std::size_t count) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: %zu chapter bookmark%s\n", program_name_.c_str(), count, count == 1 ? "" : "s");
}

void StderrReport::charset_guessed(std::string_view path, std::string_view name) {
  std::fprintf(out_, "%s: %s: the character set looks like %s\n", program_name_.c_str(),
               escaped(path, false).c_str(), escaped(name, false).c_str());
}

void StderrReport::palm_charset_guessed(std::string_view name) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: the Palm character set looks like %s\n", program_name_.c_str(),
               escaped(name, false).c_str());
}

namespace {

// 1204 as "1,204".
std::string with_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

}  // namespace

void StderrReport::text_is_utf8(std::string_view path, std::uint64_t non_ascii) {
  std::fprintf(out_,
               "%s: note: %s is UTF-8 text; Palm readers will show its %s non-ASCII character%s wrongly. "
               "Convert them with --charset=UTF-8 (or --book).\n",
               program_name_.c_str(), escaped(path, false).c_str(), with_thousands(non_ascii).c_str(),
               non_ascii == 1 ? "" : "s");
}

void StderrReport::high_bytes_decoded(std::uint64_t count) {
  if (count == 0) return;
  std::fprintf(out_,
               "%s: note: the text holds %s byte%s above 0x7F, which this terminal does not show as the Palm "
               "characters they are; --charset=UTF-8 converts them.\n",
               program_name_.c_str(), with_thousands(count).c_str(), count == 1 ? "" : "s");
}

void StderrReport::reflow_done(std::uint64_t joined, std::uint64_t kept) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: reflow: %llu line break%s joined, %llu kept\n", program_name_.c_str(),
               static_cast<unsigned long long>(joined), joined == 1 ? "" : "s", static_cast<unsigned long long>(kept));
}

// One line at the end of a run: what the target character set lacked, and
// (decoding) the Palm bytes that are no character at all.
void StderrReport::charset_summary(std::string_view target, const CharsetCounts& counts, std::string_view source,
                                   bool undefined_as_fffd) {
  if (counts.lacking() == 0 && counts.undefined == 0) return;
  std::string line = program_name_ + ": ";
  if (counts.lacking() > 0) {
    const unsigned long long n = counts.lacking();
    line += std::to_string(n) + (n == 1 ? " character has" : " characters have") + " no equivalent in " +
            std::string(target) + ": " + std::to_string(counts.transliterated) + " transliterated, " +
            std::to_string(counts.replaced) + " replaced by '?'";
  }
  if (counts.undefined > 0) {
    if (counts.lacking() > 0) line += "; ";
    const unsigned long long n = counts.undefined;
    line += std::to_string(n) + (n == 1 ? " byte sequence has" : " byte sequences have") + " no character in " +
            std::string(source) + ": replaced by " + (undefined_as_fffd ? "U+FFFD" : "'?'");
  }
  line += '\n';
  std::fputs(line.c_str(), out_);
}

namespace {

// The second line of an open failure: why, in the system's words
// ("palmdoc: /tmp: Is a directory").
void say_system_reason(const char* name, const char* subject, int system_error, std::FILE* out) {
  if (system_error != 0) std::fprintf(out, "%s: %s: %s\n", name, subject, std::strerror(system_error));
}

}  // namespace

// The pattern is the user's own, from the command line, and is shown as it
// was typed: its backslashes are the pattern's, not escapes.
std::string chapter_pattern_message(const ConversionResult& result) {
  return "The --chapters pattern " + result.subject + " does not compile: " + result.detail + ".\n";
}

int report_result(const std::string& program_name, const ConversionResult& result, std::FILE* out) {
  const char* name = program_name.c_str();
  const std::string subject_text = escaped(result.subject, false);
  const char* subject = subject_text.c_str();
  switch (result.failure) {
    case Failure::none:
      return exit_ok;
    case Failure::open_input:
      std::fprintf(out, "%s: can not open %s for input\n", name, subject);
      say_system_reason(name, subject, result.system_error, out);
      return exit_open_input;
    case Failure::open_output:
      std::fprintf(out, "%s: can not open %s for output\n", name, subject);
      say_system_reason(name, subject, result.system_error, out);
      return exit_open_output;
    case Failure::shared_link:
      std::fprintf(out, "%s: %s is a symbolic link in a shared directory; not following it\n", name, subject);
      return exit_open_output;
    case Failure::reading:
      std::fprintf(out, "%s: reading failed\n", name);
      return exit_reading;
    case Failure::out_of_memory:
      std::fprintf(out, "%s: not enough memory\n", name);
      return exit_reading;
    case Failure::writing:
      std::fprintf(out, "%s: writing failed\n", name);
      return exit_writing;
    case Failure::zlib_compress:
      std::fputs("error compressing buffer with zlib.\n", stdout);
      std::fflush(stdout);
      std::fprintf(out, "%s: writing failed\n", name);
      return exit_writing;
    case Failure::not_doc_file:
      std::fprintf(out, "%s: %s is not a Doc file\n", name, subject);
      return exit_not_doc;
    case Failure::encrypted_document:
      std::fprintf(out, "%s: error: Cannot open encrypted document!\n", name);
      // The historical line alone does not say how to give the key.
      std::fprintf(out, "%s: open it with its key: -pPASSWORD, -p- (to type the password) or -hNAME (a Hotsync name)\n",
                   name);
      return exit_cannot_decode;
    case Failure::unknown_compression:
      std::fprintf(out, "%s: error: unknown file compression type: %u\n", name,
                   static_cast<unsigned>(result.code));
      return exit_cannot_decode;
    case Failure::too_large:
      std::fprintf(out, "%s: %s is too large for a Doc file\n", name, subject);
      return exit_too_large;
    case Failure::damaged_records:
      return exit_reading;
    case Failure::key_text_refused:
      std::fprintf(out, "%s: error: the password or Hotsync name is not accepted\n", name);
      return exit_usage;
    case Failure::wrong_key:
      std::fprintf(out, "%s: error: wrong password or damaged document\n", name);
      return exit_cannot_decode;
    case Failure::salts_differ:
      std::fprintf(out, "%s: error: the document's records do not share one salt\n", name);
      return exit_cannot_decode;
    case Failure::needs_password:
      std::fprintf(out, "%s: error: this document is encrypted with a password; open it with -p\n", name);
      return exit_cannot_decode;
    case Failure::invalid_text:
      std::fprintf(out,
                   "%s: %s is not %s text: the bytes at offset %llu are not a character; "
                   "name its character set with --charset=NAME\n",
                   name, subject, result.detail.c_str(), static_cast<unsigned long long>(result.offset));
      return exit_reading;
    case Failure::unknown_charset:
      std::fprintf(out, "%s: iconv does not know the character set %s; name one with --charset=NAME\n", name,
                   subject);
      return exit_usage;
    case Failure::charset_not_guessed:
      std::fprintf(out, "%s: cannot tell the character set of %s; name it with --charset=NAME\n", name, subject);
      return exit_reading;
    case Failure::chapter_pattern:
      std::fprintf(out, "%s: %s", name, chapter_pattern_message(result).c_str());
      return exit_usage;
    case Failure::needs_hotsync_name:
      std::fprintf(out, "%s: error: this document is encrypted with a Hotsync name; open it with -h\n", name);
      return exit_cannot_decode;
    case Failure::settings_refused:
    case Failure::palm_charset_refused:
      // The command line refuses these itself, in its own words; settings
      // that reach a converter otherwise are told in the library's.
      std::fprintf(out, "%s: %s\n", name, result.detail.c_str());
      return exit_usage;
  }
  return exit_reading;
}

int report_refusal(const std::string& program_name, const PathCheck& check, std::FILE* out) {
  const char* name = program_name.c_str();
  const std::string input_text = escaped(check.input, false);
  const std::string output_text = escaped(check.output, false);
  const char* input = input_text.c_str();
  const char* output = output_text.c_str();
  switch (check.refusal) {
    case PathRefusal::none:
      return exit_ok;
    case PathRefusal::same_file:
      std::fprintf(out, "%s: %s and %s are the same file\n", name, input, output);
      return exit_open_output;
    case PathRefusal::text_is_doc_file:
      std::fprintf(out, "%s: %s is already a Doc file; %s -d decodes it (--force encodes it as text)\n", name,
                   input, name);
      return exit_usage;
    case PathRefusal::output_is_not_doc:
      std::fprintf(out, "%s: %s exists and is not a Doc file; --force replaces it\n", name, output);
      return exit_open_output;
    case PathRefusal::output_is_doc_file:
      std::fprintf(out, "%s: %s is a Doc file; --force replaces it with the text\n", name, output);
      return exit_open_output;
  }
  return exit_open_output;
}

const char* failure_reason(Failure failure) {
  switch (failure) {
    case Failure::none: return "done";
    case Failure::open_input: return "cannot open";
    case Failure::open_output:
    case Failure::shared_link: return "cannot write output";
    case Failure::reading: return "reading failed";
    case Failure::out_of_memory: return "out of memory";
    case Failure::writing:
    case Failure::zlib_compress: return "writing failed";
    case Failure::not_doc_file: return "not a Doc file";
    case Failure::encrypted_document:
    case Failure::key_text_refused:
    case Failure::wrong_key:
    case Failure::salts_differ:
    case Failure::needs_password:
    case Failure::needs_hotsync_name: return "encrypted";
    case Failure::unknown_compression: return "unknown compression";
    case Failure::too_large: return "too large";
    case Failure::damaged_records: return "damaged";
    case Failure::invalid_text: return "not text in its character set";
    case Failure::unknown_charset: return "unknown character set";
    case Failure::charset_not_guessed: return "character set not guessed";
    case Failure::chapter_pattern: return "chapter pattern";
    case Failure::settings_refused: return "settings refused";
    case Failure::palm_charset_refused: return "not a Palm character set";
  }
  return "failed";
}

const char* refusal_reason(PathRefusal refusal) {
  switch (refusal) {
    case PathRefusal::none: return "done";
    case PathRefusal::same_file: return "output is the input";
    case PathRefusal::text_is_doc_file: return "already a Doc file";
    case PathRefusal::output_is_not_doc: return "output exists and is not a Doc file";
    case PathRefusal::output_is_doc_file: return "output is a Doc file";
  }
  return "refused";
}

int report_password_mismatch() {
  // Like the other password errors, on standard output without the program name.
  std::fputs("Passwords do not match.\n", stdout);
  return exit_usage;
}

}  // namespace palmdoc::cli
