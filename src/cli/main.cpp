// palmdoc: converts plain text into Palm OS Doc e-books and back.
// The command line picks one conversion; the library does the work and the
// result becomes one message and the exit code.
#include <cstdio>
#include <optional>

#include "cli/command_line.h"
#include "cli/report.h"
#include "docdb/doc_to_text.h"
#include "docdb/text_to_doc.h"

int main(int argc, char** argv) {
  const CommandLine line = parse_command_line(argc, argv);
  const RunSettings& settings = line.settings;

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
      StderrReport report(settings);
      return report_result(settings, text_to_doc(settings, line.positional[0], line.positional[1],
                                                 line.positional[2], report));
    }
    case CommandAction::decode: {
      StderrReport report(settings);
      std::optional<std::string> text_path;
      if (line.positional.size() > 1 && !line.positional[1].empty()) text_path = line.positional[1];
      return report_result(settings, doc_to_text(settings, line.positional[0], text_path, report));
    }
  }
  return exit_usage;
}
