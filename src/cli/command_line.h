// The command line: scanning the arguments into RunSettings and the choice
// of conversion, with every option check. Nothing here touches a file or
// prints; the caller acts on the outcome.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/run_settings.h"

namespace palmdoc::cli {

enum class CommandAction {
  encode,        // text_to_doc(positional[0], positional[1], positional[2])
  decode,        // doc_to_text(positional[0], positional[1] when non-empty)
  info,          // --info: what positional[0] holds, on standard output
  show_usage,    // usage on standard error, exit 1
  show_help,     // help_text on standard output, exit 0
  show_version,  // "3.1\n" on standard output, exit 0 (-version)
  show_long_version,  // "palmdoc 3.1\n" on standard output, exit 0 (--version)
  // --output-dir: every positional argument is a file to decode or encode
  // into output_dir (see collection.h).
  decode_collection,
  encode_collection,
  // A refused command line: `message` on standard error after the program
  // name, or, for the historical one-letter options (message_on_stdout), on
  // standard output alone as the historical tool printed it; exit 1.
  option_error,
};

struct CommandLine {
  CommandAction action = CommandAction::show_usage;
  RunSettings settings;
  std::string program_name;  // for messages: the first word after its last '/'
  bool verbose = false;      // -v
  std::vector<std::string> positional;
  std::string message;  // the option error's text
  bool message_on_stdout = false;  // the option error in the historical form
  // -p-: the password is still to be read (from the terminal or the first
  // line of standard input) and checked with accept_password_text.
  bool password_from_input = false;
  // --force: replace an existing output of the other kind, and encode a
  // file that is already a Doc file.
  bool force = false;
  // --output-dir=DIR: many files, each written into DIR.
  std::string output_dir;
  // --title=TEXT: the title of every book encoded into output_dir.
  std::string title;
  bool title_given = false;
  // --jobs=N: at most N files at once; 0: one per processor.
  unsigned jobs = 0;
  // --report=FILE: a JSON line per file of a collection ("-": standard output).
  std::string report_path;
  // --info --json: what --info shows, as one JSON object.
  bool json = false;
  // Said on standard error before the run: short options whose letters
  // after the first were dropped.
  std::vector<std::string> warnings;
};

// The program name used in messages: the first word after its last '/'.
std::string program_name_from(const char* first_word);

CommandLine parse_command_line(int argc, const char* const* argv);

// Puts a password that was read for -p- into the settings by the rules of
// -p: 8 to 32 bytes, no zero byte, every '+' a blank. Returns the option
// error's text, or an empty string when the password was taken.
std::string accept_password_text(RunSettings& settings, const char* text, std::size_t length);

// The usage text for a program name.
std::string usage_text(const std::string& program_name);

// Every option, grouped by task, with examples: what --help prints.
std::string help_text(const std::string& program_name);

// The long options palmdoc knows ("--charset", ...), in the order a
// mistyped one is matched against them for a suggestion.
const std::vector<std::string>& long_option_names();

// The version comes from the build (the project's version in CMakeLists.txt).
inline constexpr const char* version_text = PALMDOC_VERSION "\n";
inline constexpr const char* long_version_text = "palmdoc " PALMDOC_VERSION "\n";

}  // namespace palmdoc::cli
