// Turning a conversion's events and result, and the path guards' refusals,
// into the program's messages; a failure's exit code comes from the one
// table of failures (api/failure_table.h). The command line words its own
// refusals (command_line.cpp), and many-files mode prints its own lines
// about the run as a whole: the progress line, the output directory, the
// report file and the closing count (collection.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "api/failure_table.h"
#include "convert/conversion.h"
#include "cli/path_guard.h"
#include "convert/run_settings.h"

namespace palmdoc::cli {

// Prints the verbose progress (when asked for) and the per-record
// diagnostics of a run on standard error, or on another stream (a run over
// many files gathers each file's lines and prints them together).
//
// Over many files every line of a file names it once, after the program
// ("palmdoc: a.txt: ..."), and says the rest in one sentence that leaves
// the file's name out: `file` is that file, empty in a run of one file.
class StreamReport : public ConversionReport {
 public:
  StreamReport(const RunSettings& settings, const std::string& program_name, bool verbose, std::FILE* out = stderr,
               std::string file = {});

  void record_encoded(std::uint32_t index, std::uint32_t countdown, std::size_t source_bytes,
                      std::size_t stored_bytes) override;
  void encoding_done(std::uint64_t source_total, std::uint64_t stored_total) override;
  void decoding_started(std::string_view title) override;
  void record_decoded(std::uint32_t countdown) override;
  void decoding_done() override;
  void record_damaged(std::uint32_t index, bool zlib) override;
  void text_records_missing(std::uint32_t count) override;
  void charset_guessed(std::string_view path, std::string_view name) override;
  void palm_charset_guessed(std::string_view name) override;
  void palm_charset_chosen(std::string_view name) override;
  void chapters_found(std::size_t count) override;
  void text_is_utf8(std::string_view path, std::uint64_t non_ascii) override;
  void reflow_done(std::uint64_t joined, std::uint64_t kept) override;
  bool counts_high_bytes() const override { return note_high_bytes_; }
  void high_bytes_decoded(std::uint64_t count) override;

  // Decoding to a terminal that shows UTF-8: say when the text holds bytes
  // that it will show wrongly.
  void note_high_bytes() { note_high_bytes_ = true; }
  void charset_summary(std::string_view target, const CharsetCounts& counts, std::string_view source,
                       bool undefined_as_fffd) override;

 private:
  const RunSettings& settings_;
  std::string prefix_;  // "palmdoc", or "palmdoc: a.txt" over many files
  std::string file_;
  bool verbose_;
  std::FILE* out_;
  bool note_high_bytes_ = false;
};

// The message for a chapter pattern that does not compile, a whole line:
// the command line refuses the pattern with it, and a run that meets one.
std::string chapter_pattern_message(const ConversionResult& result);

// Prints the message of a failed run and returns its exit code (0 for
// success). Over many files `file` is the file the run converted: the
// message names it once, first (see StreamReport).
int report_result(const std::string& program_name, const ConversionResult& result, std::FILE* out = stderr,
                  std::string_view file = {});

// A failure or a refusal in a few words, for the summary of a run over many
// files ("not a Doc file").
const char* failure_reason(Failure failure);
const char* refusal_reason(PathRefusal refusal);

// Prints why the paths of a run were refused and returns its exit code;
// `file` as for report_result.
int report_refusal(const std::string& program_name, const PathCheck& check, std::FILE* out = stderr,
                   std::string_view file = {});

// The password typed a second time at a terminal differs from the first.
int report_password_mismatch();

}  // namespace palmdoc::cli
