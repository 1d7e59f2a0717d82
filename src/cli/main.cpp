// palmdoc: converts plain text into Palm OS Doc e-books and back.
// The command line picks one conversion; the library does the work and the
// result becomes one message and the exit code.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "cli/command_line.h"
#include "cli/info_lines.h"
#include "cli/locale_charset.h"
#include "cli/password_input.h"
#include "cli/report.h"
#include "docdb/doc_info.h"
#include "docdb/doc_to_text.h"
#include "docdb/path_guard.h"
#include "docdb/text_to_doc.h"
#include "common/secure_wipe.h"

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

PathCheck check_paths(const CommandLine& line) {
  if (line.action == CommandAction::encode) {
    return check_encoding_paths(line.positional[1], line.positional[2], line.force);
  }
  if (line.action == CommandAction::decode) {
    return check_decoding_paths(line.positional[0], decoded_text_path(line), line.force);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_descriptors();
  CommandLine line = parse_command_line(argc, argv);
  const RunSettings& settings = line.settings;

  // Character-set names are checked before any file is touched.
  if (line.action == CommandAction::encode || line.action == CommandAction::decode) {
    if (const int code = check_charset_names(settings); code != exit_ok) return code;
  }

  // The guards look at the files before a password is asked for and before
  // anything is read or written, so that a refused run leaves every file as
  // it was.
  if (const PathCheck check = check_paths(line); check.refused()) return report_refusal(settings, check);

  // -p-: the password is read only once the command line is known to run a
  // conversion, and checked by the same rules as one given with -p.
  if (line.password_from_input &&
      (line.action == CommandAction::encode || line.action == CommandAction::decode)) {
    char password[password_line_limit];
    std::size_t length = 0;
    // A new document's password is asked for twice at a terminal.
    if (read_password_line(password, length, line.action == CommandAction::encode) == PasswordLine::mismatch) {
      secure_wipe(password);
      return report_password_mismatch();
    }
    const std::string error = accept_password_text(line.settings, password, length);
    secure_wipe(password);
    if (!error.empty()) {
      std::fputs(error.c_str(), stdout);
      return exit_usage;
    }
  }

  switch (line.action) {
    case CommandAction::show_usage:
      std::fputs(usage_text(settings.program_name).c_str(), stderr);
      return exit_usage;
    case CommandAction::show_help:
      std::fputs(usage_text(settings.program_name).c_str(), stdout);
      std::fputc('\n', stdout);
      return std::fflush(stdout) == 0 ? exit_ok : exit_writing;
    case CommandAction::show_version:
      std::fputs(version_text, stdout);
      return std::fflush(stdout) == 0 ? exit_ok : exit_writing;
    case CommandAction::option_error:
      std::fputs(line.message.c_str(), stdout);
      return exit_usage;
    case CommandAction::encode: {
      // Only a converted title needs its character set.
      if (!settings.charset.empty()) line.settings.title_charset = command_line_charset();
      StderrReport report(settings);
      return report_result(settings, text_to_doc(settings, line.positional[0], line.positional[1],
                                                 line.positional[2], report));
    }
    case CommandAction::decode: {
      StderrReport report(settings);
      return report_result(settings, doc_to_text(settings, line.positional[0], decoded_text_path(line), report));
    }
    case CommandAction::info: {
      DocFileInfo info;
      const ConversionResult r = read_doc_file_info(line.positional[0], info);
      if (!r.ok()) return report_result(settings, r);
      const std::string text = info_lines(info);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? exit_ok : exit_writing;
    }
  }
  return exit_usage;
}
