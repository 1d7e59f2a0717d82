// palmdoc: converts plain text into Palm OS Doc e-books and back.
// The command line picks one conversion; the library does the work and the
// result becomes one message and the exit code.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/collection.h"
#include "cli/command_line.h"
#include "cli/info_lines.h"
#include "cli/locale_charset.h"
#include "cli/password_input.h"
#include "cli/report.h"
#include "convert/doc_front.h"
#include "convert/doc_to_text.h"
#include "io/output_file.h"
#include "cli/path_guard.h"
#include "convert/text_to_doc.h"
#include "common/secure_wipe.h"

using namespace palmdoc;
using namespace palmdoc::cli;

namespace {

// A caller may start palmdoc with standard input, output or error closed.
// The first files opened would then take those numbers, and progress lines
// or the verbose header would land in the Doc file or the text, or -p- would
// read its password from the text file. Each closed one of the three is
// therefore held by /dev/null before anything else is opened: what would
// have gone to it is dropped, and reading it gives nothing.
void hold_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open, so the new descriptor is this one. Without
    // /dev/null nothing can stand in, and the run stops before it could mix
    // its streams into its files.
    const int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held != fd) _exit(exit_writing);
  }
}

// The decoder's output: the second positional argument when it is not
// empty, standard output otherwise.
std::optional<std::string> decoded_text_path(const CommandLine& line) {
  if (line.positional.size() > 1 && !line.positional[1].empty()) return line.positional[1];
  return std::nullopt;
}

// Whether standard output is a pipe or socket whose reader has gone: the
// kernel reports an error condition on the writing end once no reader is left.
bool standard_output_reader_gone() {
  struct stat st{};
  if (fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
  struct pollfd p{};
  p.fd = STDOUT_FILENO;
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// A filter whose reader went away ends quietly, by SIGPIPE, as the shell
// expects of every filter (`palmdoc -d book.pdb | head`). Writes fail
// instead of raising it while palmdoc runs, so that files are cleaned up;
// once the run has failed there is nothing left to clean.
[[noreturn]] void end_by_broken_pipe() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  std::raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

// Whether a run writes its text or Doc file to standard output.
bool writes_standard_output(const CommandLine& line) {
  if (line.action == CommandAction::decode) {
    const std::optional<std::string> path = decoded_text_path(line);
    return !path || descriptor_named(*path) == STDOUT_FILENO;
  }
  if (line.action == CommandAction::encode) return descriptor_named(line.positional[2]) == STDOUT_FILENO;
  return line.action == CommandAction::info;
}

// The exit code of a run that wrote to standard output: a failed write to
// a reader that went away ends the process quietly by SIGPIPE.
int finish_run(const CommandLine& line, const ConversionResult& result) {
  if (result.failure == Failure::writing && writes_standard_output(line) && standard_output_reader_gone()) {
    end_by_broken_pipe();
  }
  return report_result(line.program_name, result);
}

// Flushes what was printed on standard output (help, version, --info).
int finish_standard_output() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return exit_ok;
  if (standard_output_reader_gone()) end_by_broken_pipe();
  return exit_writing;
}

// A line to add after the usage text when an encoding command line of two
// arguments starts with an existing text file: the title was left out, or
// the arguments came in the wrong order.
std::string argument_order_hint(const CommandLine& line) {
  if (line.action != CommandAction::show_usage || line.positional.size() != 2) return {};
  const std::string& first = line.positional[0];
  const bool looks_like_text = first.size() > 4 && first.compare(first.size() - 4, 4, ".txt") == 0;
  if (!looks_like_text || access(first.c_str(), F_OK) != 0) return {};
  return "expected a title, then the text file, then the Doc file";
}

PathCheck check_paths(const CommandLine& line) {
  if (line.action == CommandAction::encode) {
    return check_encoding_paths(line.positional[1], line.positional[2], line.force);
  }
  if (line.action == CommandAction::decode) {
    return check_decoding_paths(line.positional[0], decoded_text_path(line), line.force);
  }
  return {};
}

void print_warnings(const CommandLine& line) {
  for (const std::string& warning : line.warnings) {
    std::fprintf(stderr, "%s: %s", line.program_name.c_str(), warning.c_str());
  }
}

int run_option_error(const CommandLine& line) {
  if (line.message_on_stdout) {
    std::fputs(line.message.c_str(), stdout);
  } else {
    std::fprintf(stderr, "%s: %s", line.program_name.c_str(), line.message.c_str());
  }
  return exit_usage;
}

bool converts(CommandAction action) {
  return action == CommandAction::encode || action == CommandAction::decode ||
         action == CommandAction::encode_collection || action == CommandAction::decode_collection;
}

// -p-: the password is read only once the command line is known to run a
// conversion, and checked by the same rules as one given with -p. Returns
// the exit code of a run that ends here.
std::optional<int> read_password(CommandLine& line) {
  if (!line.password_from_input || !converts(line.action)) return std::nullopt;
  char password[password_line_limit];
  std::size_t length = 0;
  // A new document's password is asked for twice at a terminal.
  const bool new_document = line.action == CommandAction::encode || line.action == CommandAction::encode_collection;
  if (read_password_line(password, length, new_document) == PasswordLine::mismatch) {
    secure_wipe(password);
    return report_password_mismatch();
  }
  std::string error = accept_password_text(line.settings, password, length);
  secure_wipe(password);
  if (error.empty()) return std::nullopt;
  // Refused by the rules of -p, in the words of -p.
  line.message = std::move(error);
  line.message_on_stdout = true;
  return run_option_error(line);
}

int run_usage(const CommandLine& line) {
  std::fputs(usage_text(line.program_name).c_str(), stderr);
  const std::string hint = argument_order_hint(line);
  if (!hint.empty()) std::fprintf(stderr, "\n%s: %s\n", line.program_name.c_str(), hint.c_str());
  return exit_usage;
}

// Help and the versions: a text on standard output.
int run_print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return finish_standard_output();
}

int run_encode(CommandLine& line) {
  // Only a converted title needs its character set.
  if (!line.settings.charset.empty()) line.settings.title_charset = command_line_charset();
  StreamReport report(line.settings, line.program_name, line.verbose);
  return finish_run(line, text_to_doc(line.settings, line.positional[0], line.positional[1], line.positional[2], report));
}

int run_decode(const CommandLine& line) {
  StreamReport report(line.settings, line.program_name, line.verbose);
  // Text bytes above 0x7F are Palm characters, which a terminal that
  // expects UTF-8 shows as something else.
  if (line.settings.charset.empty() && writes_standard_output(line) && isatty(STDOUT_FILENO) == 1 &&
      command_line_charset().empty()) {
    report.note_high_bytes();
  }
  return finish_run(line, doc_to_text(line.settings, line.positional[0], decoded_text_path(line), report));
}

int run_info(const CommandLine& line) {
  const RunSettings& settings = line.settings;
  DocFileInfo info;
  const ConversionResult r = read_doc_file_info(line.positional[0], info);
  if (!r.ok()) return report_result(line.program_name, r);
  InfoCharsets charsets{settings.palm_charset, settings.charset, std::nullopt};
  if (settings.palm_charset == "auto") {
    // The guess decodes the start of the text; when it cannot (an
    // encrypted document without its key text), the strings are shown
    // as CP1252, the Palm default.
    std::string guess;
    if (!guess_doc_palm_charset(settings, line.positional[0], guess).ok()) guess.clear();
    charsets.guess = guess;
    charsets.palm = guess.empty() ? "CP1252" : guess;
  }
  const std::string text = line.json ? info_json(info, charsets) : info_lines(info, charsets);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return finish_standard_output();
}

int run_action(CommandLine& line) {
  switch (line.action) {
    case CommandAction::show_usage:
      return run_usage(line);
    case CommandAction::show_help:
      return run_print(help_text(line.program_name));
    case CommandAction::show_version:
      return run_print(version_text);
    case CommandAction::show_long_version:
      return run_print(long_version_text);
    case CommandAction::option_error:
      return run_option_error(line);
    case CommandAction::encode:
      return run_encode(line);
    case CommandAction::decode:
      return run_decode(line);
    case CommandAction::decode_collection:
    case CommandAction::encode_collection:
      return run_collection(line);
    case CommandAction::info:
      return run_info(line);
  }
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_descriptors();
  CommandLine line = parse_command_line(argc, argv);
  print_warnings(line);
  // The guards look at the files before a password is asked for and before
  // anything is read or written, so that a refused run leaves every file as
  // it was.
  if (const PathCheck check = check_paths(line); check.refused()) return report_refusal(line.program_name, check);
  if (const std::optional<int> ended = read_password(line)) return *ended;
  return run_action(line);
}
