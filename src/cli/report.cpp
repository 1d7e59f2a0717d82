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

// "palmdoc", or "palmdoc: a.txt" for a file of a run over many files.
std::string prefix_for(const std::string& program_name, std::string_view file) {
  return file.empty() ? program_name : program_name + ": " + escaped(file, false);
}

}  // namespace

StreamReport::StreamReport(const RunSettings& settings, const std::string& program_name, bool verbose,
                           std::FILE* out, std::string file)
    : settings_(settings), prefix_(prefix_for(program_name, file)), file_(std::move(file)), verbose_(verbose),
      out_(out) {}

void StreamReport::record_encoded(std::uint32_t index, std::uint32_t countdown, std::size_t source_bytes,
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

void StreamReport::encoding_done(std::uint64_t source_total, std::uint64_t stored_total) {
  if (!verbose_) return;
  if (settings_.compresses()) {
    std::fprintf(out_, "                                  -----\n\t        total compression: %2d%%\n",
                 percent(stored_total, source_total));
  } else {
    std::fputc('\n', out_);
  }
}

void StreamReport::decoding_started(std::string_view title) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: decoding \"%s\":", prefix_.c_str(), escaped(title, true).c_str());
}

void StreamReport::record_decoded(std::uint32_t countdown) {
  if (verbose_) std::fprintf(out_, " %d", static_cast<int>(countdown));
}

void StreamReport::decoding_done() {
  if (verbose_) std::fputc('\n', out_);
}

void StreamReport::record_damaged(std::uint32_t index, bool zlib) {
  if (!file_.empty()) {
    std::fprintf(out_, "%s: record %d is damaged%s\n", prefix_.c_str(), static_cast<int>(index),
                 zlib ? " (error decompressing buffer with zlib)" : "");
    return;
  }
  if (zlib) std::fputs("error decompressing buffer with zlib.\n", out_);
  std::fprintf(out_, "%s: record %d is damaged\n", prefix_.c_str(), static_cast<int>(index));
}

void StreamReport::text_records_missing(std::uint32_t count) {
  std::fprintf(out_, "%s: %u text record%s missing\n", prefix_.c_str(),
               static_cast<unsigned>(count), count == 1 ? " is" : "s are");
}

void StreamReport::chapters_found(std::size_t count) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: %zu chapter bookmark%s\n", prefix_.c_str(), count, count == 1 ? "" : "s");
}

void StreamReport::charset_guessed(std::string_view path, std::string_view name) {
  if (path == file_) {
    std::fprintf(out_, "%s: the character set looks like %s\n", prefix_.c_str(), escaped(name, false).c_str());
    return;
  }
  std::fprintf(out_, "%s: %s: the character set looks like %s\n", prefix_.c_str(),
               escaped(path, false).c_str(), escaped(name, false).c_str());
}

void StreamReport::palm_charset_guessed(std::string_view name) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: the Palm character set looks like %s\n", prefix_.c_str(),
               escaped(name, false).c_str());
}

void StreamReport::palm_charset_chosen(std::string_view name) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: the Palm character set chosen from the text's letters is %s\n", prefix_.c_str(),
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

void StreamReport::text_is_utf8(std::string_view path, std::uint64_t non_ascii) {
  if (path == file_) {
    std::fprintf(out_,
                 "%s: note: the text is UTF-8; Palm readers will show its %s non-ASCII character%s wrongly. "
                 "Convert them with --charset=UTF-8 (or --book).\n",
                 prefix_.c_str(), with_thousands(non_ascii).c_str(), non_ascii == 1 ? "" : "s");
    return;
  }
  std::fprintf(out_,
               "%s: note: %s is UTF-8 text; Palm readers will show its %s non-ASCII character%s wrongly. "
               "Convert them with --charset=UTF-8 (or --book).\n",
               prefix_.c_str(), escaped(path, false).c_str(), with_thousands(non_ascii).c_str(),
               non_ascii == 1 ? "" : "s");
}

void StreamReport::high_bytes_decoded(std::uint64_t count) {
  if (count == 0) return;
  std::fprintf(out_,
               "%s: note: the text holds %s byte%s above 0x7F, which this terminal does not show as the Palm "
               "characters they are; --charset=UTF-8 converts them.\n",
               prefix_.c_str(), with_thousands(count).c_str(), count == 1 ? "" : "s");
}

void StreamReport::reflow_done(std::uint64_t joined, std::uint64_t kept) {
  if (!verbose_) return;
  std::fprintf(out_, "%s: reflow: %llu line break%s joined, %llu kept\n", prefix_.c_str(),
               static_cast<unsigned long long>(joined), joined == 1 ? "" : "s", static_cast<unsigned long long>(kept));
}

// One line at the end of a run: what the target character set lacked, and
// (decoding) the Palm bytes that are no character at all.
void StreamReport::charset_summary(std::string_view target, const CharsetCounts& counts, std::string_view source,
                                   bool undefined_as_fffd) {
  if (counts.lacking() == 0 && counts.undefined == 0) return;
  std::string line = prefix_ + ": ";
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

// The system's reason for a failed open: on a line of its own in a run of
// one file ("palmdoc: /tmp: Is a directory"), after the message on the
// file's one line over many files.
std::string system_reason(int system_error) { return std::strerror(system_error); }

// How a failure is told: the prefix ("palmdoc", or "palmdoc: a.txt" over
// many files) and the subject of the message, or "it" over many files when
// the subject is the file the prefix names already.
struct Voice {
  std::string prefix;
  bool many;
  bool about_file;
  std::string subject;
  std::FILE* out;

  void say(const std::string& text) const { std::fprintf(out, "%s: %s\n", prefix.c_str(), text.c_str()); }

  // "can not open a.txt for input", and the system's reason.
  void cannot_open(const ConversionResult& r, const char* purpose) const {
    const std::string text = "can not open " + (about_file ? std::string("it") : subject) + " for " + purpose;
    if (many) {
      say(r.system_error != 0 ? text + ": " + system_reason(r.system_error) : text);
      return;
    }
    say(text);
    if (r.system_error != 0) say(subject + ": " + system_reason(r.system_error));
  }

  // "a.pdb is not a Doc file", or over many files "not a Doc file" after
  // the file's name.
  void file_is(const std::string& what) const { say(about_file ? what : subject + " is " + what); }
};

}  // namespace

// The pattern is the user's own, from the command line, and is shown as it
// was typed: its backslashes are the pattern's, not escapes.
std::string chapter_pattern_message(const ConversionResult& result) {
  return "The --chapters pattern " + result.subject + " does not compile: " + result.detail + ".\n";
}

// The message, one case per failure; the exit status comes from the table
// of failures. The switch is the table of messages and stays whole, longer
// than a function would otherwise be: without a default, the compiler names
// any failure that has no message here.
int report_result(const std::string& program_name, const ConversionResult& result, std::FILE* out,
                  std::string_view file) {
  const bool many = !file.empty();
  const Voice v{prefix_for(program_name, file), many, many && result.subject == file,
                escaped(result.subject, false), out};
  switch (result.failure) {
    case Failure::none:
    case Failure::damaged_records:  // each damaged record has had its line
      break;
    case Failure::open_input:
      v.cannot_open(result, "input");
      break;
    case Failure::open_output:
      v.cannot_open(result, "output");
      break;
    case Failure::shared_link:
      v.say(v.subject + " is a symbolic link in a shared directory; not following it");
      break;
    case Failure::reading:
      v.say("reading failed");
      break;
    case Failure::out_of_memory:
      v.say("not enough memory");
      break;
    case Failure::writing:
      v.say("writing failed");
      break;
    case Failure::zlib_compress:
      // A run of one file says it as the historical tool did, on standard
      // output; over many files, standard output is not the file's.
      if (many) {
        v.say("writing failed (error compressing buffer with zlib)");
      } else {
        std::fputs("error compressing buffer with zlib.\n", stdout);
        std::fflush(stdout);
        v.say("writing failed");
      }
      break;
    case Failure::not_doc_file:
      v.file_is("not a Doc file");
      break;
    case Failure::encrypted_document:
      v.say("error: Cannot open encrypted document!");
      // The historical line alone does not say how to give the key.
      v.say("open it with its key: -pPASSWORD, -p- (to type the password) or -hNAME (a Hotsync name)");
      break;
    case Failure::unknown_compression:
      v.say("error: unknown file compression type: " + std::to_string(result.code));
      break;
    case Failure::too_large:
      v.file_is("too large for a Doc file");
      break;
    case Failure::key_text_refused:
      v.say("error: the password or Hotsync name is not accepted");
      break;
    case Failure::wrong_key:
      v.say("error: wrong password or damaged document");
      break;
    case Failure::salts_differ:
      v.say("error: the document's records do not share one salt");
      break;
    case Failure::needs_password:
      v.say("error: this document is encrypted with a password; open it with -p");
      break;
    case Failure::invalid_text:
      v.file_is("not " + result.detail + " text: the bytes at offset " + std::to_string(result.offset) +
                " are not a character; name its character set with --charset=NAME");
      break;
    case Failure::unknown_charset:
      v.say("iconv does not know the character set " + v.subject + "; name one with --charset=NAME");
      break;
    case Failure::charset_not_guessed:
      v.say(v.about_file ? std::string("cannot tell the character set; name it with --charset=NAME")
                         : "cannot tell the character set of " + v.subject + "; name it with --charset=NAME");
      break;
    case Failure::chapter_pattern:
      {
        std::string message = chapter_pattern_message(result);
        message.pop_back();  // say() ends the line
        v.say(message);
      }
      break;
    case Failure::needs_hotsync_name:
      v.say("error: this document is encrypted with a Hotsync name; open it with -h");
      break;
    case Failure::not_text:
      v.file_is("not a text file");
      break;
    case Failure::settings_refused:
    case Failure::palm_charset_refused:
      // The command line refuses these itself, in its own words; settings
      // that reach a converter otherwise are told in the library's.
      v.say(result.detail);
      break;
  }
  return facts_of(result.failure).exit_code;
}

int report_refusal(const std::string& program_name, const PathCheck& check, std::FILE* out, std::string_view file) {
  const bool many = !file.empty();
  const Voice v{prefix_for(program_name, file), many, many && check.input == file,
                escaped(check.input, false), out};
  const std::string output = escaped(check.output, false);
  switch (check.refusal) {
    case PathRefusal::none:
      return exit_ok;
    case PathRefusal::same_file:
      v.say(v.about_file ? "its output " + output + " is the same file" : v.subject + " and " + output + " are the same file");
      return exit_open_output;
    case PathRefusal::text_is_doc_file:
      v.file_is("already a Doc file; " + program_name + " -d decodes it (--force encodes it as text)");
      return exit_usage;
    case PathRefusal::output_is_not_doc:
      v.say(output + " exists and is not a Doc file; --force replaces it");
      return exit_open_output;
    case PathRefusal::output_is_doc_file:
      v.say(output + " is a Doc file; --force replaces it with the text");
      return exit_open_output;
  }
  return exit_open_output;
}

const char* failure_reason(Failure failure) { return facts_of(failure).reason; }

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
