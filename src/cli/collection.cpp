// The run over many files. Files are handed out one at a time through an
// atomic counter to a few threads (one per processor, or --jobs), so that a
// large file never holds the others back; each file's records run on the
// thread that took the file, since a pool per small file would cost more
// than it saves. Each file's messages are gathered in memory and printed
// together, prefixed with its name, so that the lines of files that run side
// by side never mix; the report line and the progress line are written at
// the same moment, under the same lock.
#include "cli/collection.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/json_text.h"
#include "cli/locale_charset.h"
#include "cli/path_guard.h"
#include "cli/progress_line.h"
#include "cli/report.h"
#include "cli/terminal_text.h"
#include "charset/text_kind.h"
#include "charset/utf8.h"
#include "convert/doc_front.h"
#include "convert/doc_to_text.h"
#include "convert/record_batch.h"
#include "convert/text_to_doc.h"

namespace palmdoc::cli {

namespace {

// The start of a text already opened, read at its offset so that the
// conversion still reads the text from its first byte. The source holds
// the whole text (a pipe's is spooled when it is opened), so a pipe or a
// FIFO is read once, and its head and its body come from the same bytes.
std::string head_of_text(const FileTextSource& text) {
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), title_search_bytes)), '\0');
  if (!text.read_at(0, reinterpret_cast<std::uint8_t*>(head.data()), head.size())) head.clear();
  return head;
}

enum class FileOutcome { done, failed, skipped };

const char* outcome_name(FileOutcome o) {
  switch (o) {
    case FileOutcome::done: return "done";
    case FileOutcome::failed: return "failed";
    case FileOutcome::skipped: return "skipped";
  }
  return "failed";
}

struct FileJob {
  std::string input;
  std::string output;
};

struct FileResult {
  FileOutcome outcome = FileOutcome::done;
  int exit_code = exit_ok;
  const char* reason = nullptr;  // null when done
  std::string message;           // the file's lines on standard error
  std::uint64_t input_bytes = 0;
  std::optional<std::uint64_t> output_bytes;  // when the output was written
  std::optional<std::uint32_t> records;
  std::optional<std::size_t> bookmarks;
  std::string charset;  // the character set guessed or used; empty: none
  std::string palm_charset;  // the Palm character set of the book; empty: none (no --charset)
  double seconds = 0;
};

// A file's report: its lines as a single run prints them, the guess of
// --charset=auto or --palm-charset=auto, and what the encoder wrote, for
// the report.
class FileReport : public StreamReport {
 public:
  using StreamReport::StreamReport;
  void charset_guessed(std::string_view path, std::string_view name) override {
    guessed = name;
    StreamReport::charset_guessed(path, name);
  }
  void palm_charset_guessed(std::string_view name) override {
    guessed = name;
    StreamReport::palm_charset_guessed(name);
  }
  void palm_charset_chosen(std::string_view name) override {
    chosen = name;
    StreamReport::palm_charset_chosen(name);
  }
  void book_written(std::uint32_t text_records, std::uint32_t bookmark_records) override {
    records = text_records;
    bookmarks = bookmark_records;
  }
  std::string guessed;
  std::string chosen;  // encoding: the Palm character set chosen from the text's letters
  std::optional<std::uint32_t> records;
  std::optional<std::size_t> bookmarks;
};

struct Run {
  explicit Run(const CommandLine& command_line) : line(command_line) {}
  const CommandLine& line;
  bool decoding = false;
  std::string title_charset;  // the locale's, for titles from the command line or a file name
  std::vector<FileJob> jobs;
  std::FILE* report = nullptr;
  bool made_output_dir = false;

  std::atomic<std::size_t> next{0};
  std::mutex mutex;  // guards what follows, standard error and the report
  ProgressCounts counts;
  ProgressLine progress{stderr, false, 0};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int exit_code = exit_ok;
  std::size_t first_failure = SIZE_MAX;  // the index of the first file that did not succeed, so far
  int report_error = 0;  // the reason the report could not be written, once it could not
  std::size_t done = 0;
  std::map<std::string, std::size_t> failed;
  std::map<std::string, std::size_t> skipped;
};

std::optional<std::uint64_t> size_of(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// The text records and the readable bookmarks of a Doc file whose front is
// in `index`, for the report, read through the input the decoder reads.
void add_doc_facts(const ByteReader& input, const DocIndex& index, FileResult& result) {
  DocFileInfo info;
  info.index = index;
  if (!read_doc_file_info(input, info).ok()) return;
  result.records = info.index.records;
  std::size_t bookmarks = 0;
  for (const BookmarkRecordView& b : info.bookmarks) {
    if (b.readable && b.has_offset) ++bookmarks;
  }
  result.bookmarks = bookmarks;
}

std::string take_memory_stream(std::FILE* stream, char*& buffer, std::size_t& size) {
  if (stream != nullptr) std::fclose(stream);
  std::string text = buffer != nullptr ? std::string(buffer, size) : std::string();
  std::free(buffer);
  buffer = nullptr;
  return text;
}

// Decodes one file. The input is opened once: the report's facts are read
// through the same input (a pipe's bytes spooled aside) as the text.
ConversionResult decode_file(const Run& run, const FileJob& job, RunSettings& settings, FileReport& report,
                             FileResult& result) {
  InputFile input;
  if (!input.open(job.input)) return failed_to_open(Failure::open_input, job.input);
  DocIndex index;
  if (ConversionResult r = read_doc_front(input, job.input, index); !r.ok()) {
    result.input_bytes = size_of(job.input).value_or(0);
    return r;
  }
  result.input_bytes = index.file_size;
  if (run.report != nullptr) add_doc_facts(input, index, result);
  ConversionResult r = indexed_doc_to_text(settings, input, index, OutputTarget(job.output), report);
  // The Palm character set the text was decoded from: the guess of
  // --palm-charset=auto, or the one named.
  if (!report.guessed.empty()) {
    result.charset = report.guessed;
  } else if (!settings.charset.empty() && settings.palm_charset != "auto") {
    result.charset = settings.palm_charset;
  }
  result.palm_charset = result.charset;
  return r;
}

// Encodes one file. The text is opened once: the title is looked for in
// its first bytes, read from the same source that the encoder then reads
// from its start.
ConversionResult encode_file(const Run& run, const FileJob& job, RunSettings& settings, FileReport& report,
                             FileResult& result) {
  const CommandLine& line = run.line;
  FileTextSource text;
  if (ConversionResult r = text.open(job.input, text_spool_limit(settings)); !r.ok()) {
    result.input_bytes = size_of(job.input).value_or(0);
    return r;
  }
  result.input_bytes = text.size();
  // Each file's kind is guessed here, as --charset=auto guesses it: a file
  // that does not start as a text does is not made a book.
  const std::string head = head_of_text(text);
  if (!starts_like_text(reinterpret_cast<const std::uint8_t*>(head.data()), head.size())) {
    return failed(Failure::not_text, job.input);
  }
  std::string title = line.title;
  settings.title_charset = settings.charset.empty() ? std::string() : run.title_charset;
  if (!line.title_given) {
    title = title_from_text(head);
    if (!title.empty() && !settings.charset.empty()) {
      // The title is in the text's own character set; a guessed one is
      // told from the title itself (UTF-8 when it is valid UTF-8).
      settings.title_charset = settings.charset == "auto" ? std::string() : settings.charset;
    }
    if (title.empty()) title = title_from_file_name(job.input);
  }
  ConversionResult r = text_file_to_doc(settings, title, text, job.input, job.output, report);
  result.charset = report.guessed;
  if (!settings.charset.empty()) {
    result.palm_charset = settings.palm_charset == "auto" ? report.chosen : settings.palm_charset;
  }
  result.records = report.records;
  result.bookmarks = report.bookmarks;
  return r;
}

FileResult run_file(Run& run, const FileJob& job) {
  const auto start = std::chrono::steady_clock::now();
  const CommandLine& line = run.line;
  FileResult result;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* messages = open_memstream(&buffer, &size);
  std::FILE* out = messages != nullptr ? messages : stderr;

  const PathCheck check = run.decoding ? check_decoding_paths(job.input, job.output, line.force)
                                       : check_encoding_paths(job.input, job.output, line.force);
  if (check.refused()) {
    result.outcome = FileOutcome::skipped;
    result.exit_code = report_refusal(line.program_name, check, out, job.input);
    result.reason = refusal_reason(check.refusal);
    result.input_bytes = size_of(job.input).value_or(0);
  } else {
    RunSettings settings = line.settings;
    settings.threads = 1;
    FileReport report(settings, line.program_name, line.verbose, out, job.input);
    const ConversionResult r = run.decoding ? decode_file(run, job, settings, report, result)
                                            : encode_file(run, job, settings, report, result);
    result.exit_code = report_result(line.program_name, r, out, job.input);
    if (!r.ok()) {
      result.outcome = FileOutcome::failed;
      result.reason = failure_reason(r.failure);
    }
    // Damaged records still leave their text written.
    if (r.ok() || r.failure == Failure::damaged_records) result.output_bytes = size_of(job.output);
  }
  result.message = take_memory_stream(messages, buffer, size);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// A path or a message as a JSON string and, when it is not UTF-8 (bytes
// that a JSON string cannot hold), its bytes in hexadecimal beside it
// ("path_hex"), so that a script can still name the file.
void add_bytes(JsonObject& o, std::string_view name, const std::string& bytes) {
  o.add_string(name, bytes);
  if (!utf8_valid(bytes)) o.add_string(std::string(name) + "_hex", hex_text(bytes));
}

std::string report_line(const FileJob& job, const FileResult& r) {
  JsonObject o;
  add_bytes(o, "path", job.input);
  add_bytes(o, "output", job.output);
  o.add_string("outcome", outcome_name(r.outcome));
  o.add_number("exit_code", r.exit_code);
  if (r.reason != nullptr) o.add_string("reason", r.reason); else o.add_null("reason");
  add_bytes(o, "message", r.message);
  o.add_number("input_bytes", r.input_bytes);
  if (r.output_bytes) o.add_number("output_bytes", *r.output_bytes); else o.add_null("output_bytes");
  if (r.records) o.add_number("records", *r.records); else o.add_null("records");
  if (r.bookmarks) o.add_number("bookmarks", *r.bookmarks); else o.add_null("bookmarks");
  if (!r.charset.empty()) o.add_string("charset", r.charset); else o.add_null("charset");
  if (!r.palm_charset.empty()) o.add_string("palm_charset", r.palm_charset); else o.add_null("palm_charset");
  o.add_decimal("seconds", r.seconds, 3);
  return o.text() + "\n";
}

// What the file at `index` leaves when it is finished: its lines, its
// report line, the counts, the exit status and the progress line.
void file_finished(Run& run, std::size_t index, const FileResult& r) {
  const FileJob& job = run.jobs[index];
  std::lock_guard<std::mutex> lock(run.mutex);
  if (!r.message.empty()) run.progress.message(r.message);
  // Once a line of the report is lost, the report is not whole, and the
  // lines after it are not written.
  if (run.report != nullptr && run.report_error == 0) {
    const std::string text = report_line(job, r);
    if (std::fwrite(text.data(), 1, text.size(), run.report) != text.size() || std::fflush(run.report) != 0) {
      run.report_error = errno != 0 ? errno : EIO;
    }
  }
  // The run's exit status is that of the first file, in the order given,
  // that did not succeed: whichever thread finishes first, the same
  // command line ends the same way.
  if (r.exit_code != exit_ok && index < run.first_failure) {
    run.first_failure = index;
    run.exit_code = r.exit_code;
  }
  ++run.counts.done;
  run.counts.bytes += r.input_bytes;
  switch (r.outcome) {
    case FileOutcome::done: ++run.done; break;
    case FileOutcome::failed: ++run.failed[r.reason]; ++run.counts.failed; break;
    case FileOutcome::skipped: ++run.skipped[r.reason]; ++run.counts.failed; break;
  }
  const auto now = std::chrono::steady_clock::now();
  run.progress.update(now, [&] {
    const double seconds = std::chrono::duration<double>(now - run.started).count();
    return progress_text(run.line.program_name, run.counts, seconds);
  });
}

void take_files(Run& run) {
  for (;;) {
    const std::size_t i = run.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= run.jobs.size()) return;
    file_finished(run, i, run_file(run, run.jobs[i]));
  }
}

void* helper_main(void* run) {
  take_files(*static_cast<Run*>(run));
  return nullptr;
}

// "3 failed (2 not a Doc file, 1 damaged)".
std::string counted(std::size_t total, const char* what, const std::map<std::string, std::size_t>& reasons) {
  std::string text = std::to_string(total) + " " + what;
  if (reasons.empty()) return text;
  text += " (";
  bool first = true;
  for (const auto& [reason, n] : reasons) {
    if (!first) text += ", ";
    first = false;
    text += std::to_string(n) + " " + reason;
  }
  return text + ")";
}

std::size_t sum(const std::map<std::string, std::size_t>& counts) {
  std::size_t total = 0;
  for (const auto& entry : counts) total += entry.second;
  return total;
}

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

std::optional<FileId> id_of(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

int refuse(const CommandLine& line, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", line.program_name.c_str(), text.c_str());
  return exit_usage;
}

// Where a path leads: its folders' links and "." and ".." resolved as far
// as they exist, the rest as written. Two spellings of one file, or of one
// file still to be made, lead to the same place.
std::string resolved_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

// "r.json" is in ".", "logs/r.json" in "logs".
std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

void say_cannot_open_report(const CommandLine& line, int reason) {
  const std::string report = escaped(line.report_path, false);
  std::fprintf(stderr, "%s: can not open %s for output\n%s: %s: %s\n", line.program_name.c_str(), report.c_str(),
               line.program_name.c_str(), report.c_str(), std::strerror(reason));
}

// The report must be none of the files the run reads or writes, whatever
// the spelling that names it (a link, "./", "..", a hard link), and its
// folder must be there before anything is made: the folder of the
// outputs, which the run makes, is the only one that may be missing.
int check_report_path(const Run& run, const std::map<FileId, const std::string*>& inputs) {
  const CommandLine& line = run.line;
  const std::string report = resolved_path(line.report_path);
  const auto report_id = id_of(line.report_path);
  if (report_id && inputs.count(*report_id) > 0) {
    return refuse(line, "the report " + escaped(line.report_path, false) + " is one of the inputs; nothing is written");
  }
  for (const FileJob& job : run.jobs) {
    const auto output_id = id_of(job.output);
    if (resolved_path(job.output) == report || (report_id && output_id && *report_id == *output_id)) {
      return refuse(line, "the report " + escaped(line.report_path, false) + " is one of the outputs; nothing is written");
    }
  }
  const std::string folder = folder_of(line.report_path);
  struct stat st{};
  if (stat(folder.c_str(), &st) != 0) {
    const int reason = errno;
    if (resolved_path(folder) == resolved_path(line.output_dir)) return exit_ok;
    say_cannot_open_report(line, reason);
    return exit_open_output;
  }
  if (!S_ISDIR(st.st_mode)) {
    say_cannot_open_report(line, ENOTDIR);
    return exit_open_output;
  }
  return exit_ok;
}

// The checks on the whole run, before any file is written: returns the exit
// code of a refusal, or exit_ok with the jobs planned.
int plan_run(Run& run) {
  const CommandLine& line = run.line;
  for (const std::string& input : line.positional) {
    struct stat st{};
    if (stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return refuse(line, escaped(input, false) + " is a directory; give the files in it (directories are not searched)");
    }
  }
  std::string dir = line.output_dir;
  struct stat st{};
  const bool dir_exists = stat(dir.c_str(), &st) == 0;
  if (dir_exists && !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%s: %s is not a directory\n", line.program_name.c_str(), escaped(dir, false).c_str());
    return exit_open_output;
  }
  if (dir.back() != '/') dir += '/';

  std::map<std::string, const std::string*> writers;  // output path -> the input that writes it
  std::map<FileId, const std::string*> inputs;
  for (const std::string& input : line.positional) {
    if (const auto id = id_of(input)) inputs.emplace(*id, &input);
  }
  for (const std::string& input : line.positional) {
    const std::string output = dir + (run.decoding ? decoded_file_name(input) : encoded_file_name(input));
    const auto [at, added] = writers.emplace(output, &input);
    if (!added) {
      return refuse(line, escaped(*at->second, false) + " and " + escaped(input, false) + " would both write " +
                              escaped(output, false) + "; nothing is written");
    }
    if (const auto id = id_of(output)) {
      const auto other = inputs.find(*id);
      if (other != inputs.end() && *other->second != input) {
        return refuse(line, "the output of " + escaped(input, false) + ", " + escaped(output, false) +
                                ", is the input " + escaped(*other->second, false) + "; nothing is written");
      }
    }
    run.jobs.push_back({input, output});
  }
  if (!line.report_path.empty() && line.report_path != "-") {
    if (const int code = check_report_path(run, inputs); code != exit_ok) return code;
  }
  // A missing output directory is made (one level, as mkdir makes it) once
  // the run is known to go ahead.
  if (!dir_exists) {
    if (mkdir(line.output_dir.c_str(), 0777) != 0) {
      const int reason = errno;
      std::fprintf(stderr, "%s: can not create the directory %s: %s\n", line.program_name.c_str(),
                   escaped(line.output_dir, false).c_str(), std::strerror(reason));
      return exit_open_output;
    }
    run.made_output_dir = true;
  }
  return exit_ok;
}

// Opens the report that --report names; false, with the run's folder
// removed again, when it cannot be.
bool open_report(Run& run) {
  const CommandLine& line = run.line;
  if (line.report_path == "-") {
    run.report = stdout;
  } else if (!line.report_path.empty()) {
    run.report = std::fopen(line.report_path.c_str(), "w");
    if (run.report == nullptr) {
      const int reason = errno;
      say_cannot_open_report(line, reason);
      // Nothing of a refused run stays: the folder made for it goes again.
      if (run.made_output_dir) rmdir(line.output_dir.c_str());
      return false;
    }
  }
  return true;
}

// Runs the files on the calling thread and as many more as --jobs allows.
void run_files(Run& run) {
  run.counts.total = run.jobs.size();
  const char* term = std::getenv("TERM");
  const bool terminal = isatty(STDERR_FILENO) == 1;
  run.progress = ProgressLine(stderr, shows_progress(terminal, run.line.verbose, term != nullptr ? term : ""),
                              terminal ? terminal_width(STDERR_FILENO) : 0);
  const unsigned wanted = run.line.jobs != 0 ? run.line.jobs : processors_available();
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(wanted, run.jobs.size()));
  std::vector<pthread_t> helpers(threads > 0 ? threads - 1 : 0);
  std::size_t started = 0;
  for (pthread_t& helper : helpers) {
    if (pthread_create(&helper, nullptr, helper_main, &run) != 0) break;
    ++started;
  }
  take_files(run);
  for (std::size_t k = 0; k < started; ++k) pthread_join(helpers[k], nullptr);
  run.progress.finish();
}

// Closes the report. A report is written whole or its run fails: a write
// error that the stream kept to itself (a full disk, /dev/full) shows in
// its error state, and closing it writes what it still held. False, said,
// when it was not written.
bool close_report(Run& run) {
  bool written = std::fflush(run.report) == 0 && std::ferror(run.report) == 0;
  if (!written && run.report_error == 0) run.report_error = errno;
  if (run.report != stdout) {
    const bool closed = std::fclose(run.report) == 0;
    if (!closed && written) run.report_error = errno;
    written = written && closed;
  }
  if (written) return true;
  if (run.report_error == 0) run.report_error = EIO;
  const CommandLine& line = run.line;
  const std::string name = line.report_path == "-" ? "standard output" : escaped(line.report_path, false);
  std::fprintf(stderr, "%s: %s: writing failed: %s\n", line.program_name.c_str(), name.c_str(),
               std::strerror(run.report_error));
  return false;
}

}  // namespace

int run_collection(const CommandLine& line) {
  Run run(line);
  run.decoding = line.action == CommandAction::decode_collection;
  if (const int code = plan_run(run); code != exit_ok) return code;
  // The locale is read once, here: it is not for threads to load.
  if (!run.decoding && !line.settings.charset.empty()) run.title_charset = command_line_charset();
  if (!open_report(run)) return exit_open_output;
  run_files(run);
  int code = run.exit_code;
  // Without its report a script cannot tell which files failed: that
  // outranks what any file ended with.
  if (run.report != nullptr && !close_report(run)) code = exit_writing;
  std::fprintf(stderr, "%s: %s, %s, %s\n", line.program_name.c_str(), (std::to_string(run.done) + " done").c_str(),
               counted(sum(run.failed), "failed", run.failed).c_str(),
               counted(sum(run.skipped), "skipped", run.skipped).c_str());
  return code;
}

}  // namespace palmdoc::cli
