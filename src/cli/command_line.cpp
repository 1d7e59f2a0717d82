// Command-line scanning. An argument is an option when it starts with '-' or
// a backslash and its second character is not a digit; the option is named by
// that second character alone, in either case, and characters after it are
// ignored unless the option takes a value from them (-p, -h, -k) or spells
// "-version". Options and positional arguments mix freely, and the first
// error met ends the scan. Long options ("--name" or "--name=value") may
// stand anywhere too; one that palmdoc does not know is ignored, as the
// historical tools ignored every argument starting with two dashes.
#include "cli/command_line.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if (lower(*text) != *word) return false;
  }
  return *text == '\0';
}

// An iteration count must be a whole decimal number: an optional sign and
// nothing but digits. A typo such as "1OOO" (letters O) would otherwise read
// as 1, the weakest key there is.
bool is_whole_decimal(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  if (!is_digit(*text)) return false;
  while (is_digit(*text)) ++text;
  return *text == '\0';
}

// A whole decimal number's value. Values far outside the accepted range
// saturate instead of wrapping.
long long read_decimal(const char* text) {
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; is_digit(*text); ++text) {
    if (value < LLONG_MAX / 20) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

std::uint16_t iteration_count_from(long long value) {
  if (value < 1) return 1;
  if (value > 1000) return 1000;
  return static_cast<std::uint16_t>(value);
}

// The key text's length rule in the words of -p and -h; null when the
// length is admitted.
const char* key_text_length_error(std::size_t length, bool hotsync) {
  switch (check_key_text_length(length, hotsync)) {
    case KeyTextLength::too_short:
      return hotsync ? "You must provide a Hotsync name.\n" : "You must provide a password with at least 8 characters.\n";
    case KeyTextLength::too_long:
      return "Password can have at most 32 characters.\n";
    case KeyTextLength::accepted:
      break;
  }
  return nullptr;
}

void blanks_for_pluses(KeyText& text) {
  for (std::size_t i = 0; i < text.length; ++i) {
    if (text.bytes[i] == '+') text.bytes[i] = ' ';
  }
}

CommandLine with_action(CommandLine line, CommandAction action, std::string message = {}) {
  line.action = action;
  line.message = std::move(message);
  return line;
}

}  // namespace

std::string program_name_from(const char* first_word) {
  if (first_word == nullptr) return "palmdoc";
  const std::string word(first_word);
  const auto slash = word.rfind('/');
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

namespace {

// What the scan knows beyond what it writes into the command line.
struct Scan {
  bool decode_mode = false;
  bool iterations_given = false;
  bool info_mode = false;
  bool palm_charset_given = false;
};

// An argument that ends the scan: the action, and an option error's text.
struct Stop {
  CommandAction action;
  std::string message;
};
using Outcome = std::optional<Stop>;

Outcome stop(CommandAction action, std::string message = {}) { return Stop{action, std::move(message)}; }

// --charset=NAME and --palm-charset=NAME.
Outcome scan_charset(std::string_view name, std::string_view value, CommandLine& line, Scan& scan) {
  RunSettings& s = line.settings;
  if (value.empty()) {
    return stop(CommandAction::option_error,
                "The --" + std::string(name) + " option needs a character set: --" + std::string(name) + "=NAME.\n");
  }
  std::string chosen(value);
  if (equals_ignoring_case(chosen.c_str(), "auto")) chosen = "auto";
  if (name == "charset") {
    s.charset = chosen;
  } else {
    if (chosen == "auto") {
      return stop(CommandAction::option_error,
                  "The --palm-charset option needs the name of a character set; auto works only with --charset.\n");
    }
    s.palm_charset = chosen;
    scan.palm_charset_given = true;
  }
  return {};
}

// --help, --version, --force, --bookmarks, --best, --charset, --palm-charset
// and --info[=FILE]; any other long option is ignored.
Outcome scan_long_option(std::string_view whole, CommandLine& line, Scan& scan) {
  if (whole == "--help") return stop(CommandAction::show_help);
  if (whole == "--version") return stop(CommandAction::show_version);
  if (whole == "--force") {
    line.force = true;
    return {};
  }
  const std::size_t equals = whole.find('=');
  const std::string_view name = whole.substr(2, equals == std::string_view::npos ? whole.npos : equals - 2);
  const bool has_value = equals != std::string_view::npos;
  if (name == "bookmarks") {
    if (has_value) return stop(CommandAction::option_error, "The --bookmarks option takes no value.\n");
    line.settings.bookmarks = true;
  } else if (name == "best") {
    if (has_value) return stop(CommandAction::option_error, "The --best option takes no value.\n");
    line.settings.best = true;
  } else if (name == "charset" || name == "palm-charset") {
    return scan_charset(name, has_value ? whole.substr(equals + 1) : std::string_view{}, line, scan);
  } else if (name == "info") {
    scan.info_mode = true;
    // --info=FILE names the Doc file, like a positional argument would.
    if (has_value) {
      if (line.positional.size() == 3) return stop(CommandAction::show_usage);
      line.positional.emplace_back(whole.substr(equals + 1));
    }
  }
  return {};
}

// -p and -h: the key text, after the option letter.
Outcome scan_key_text(const char* rest, bool hotsync, CommandLine& line) {
  RunSettings& s = line.settings;
  s.encrypt = s.use_zlib = true;
  if (hotsync) {
    s.hotsync = true;
    s.compression_type = 0x0500;
    s.crypt_flags |= 4;
  } else {
    s.compression_type = 0x0300;
  }
  if (!s.password.empty() || line.password_from_input) {
    return stop(CommandAction::option_error, hotsync
                    ? "You cannot use the -h option twice or together with the -p option.\n"
                    : "You cannot use the -p option twice or together with the -h option.\n");
  }
  // "-p-" would be refused as too short; it asks for the password to be
  // read instead, once the whole command line has been accepted.
  if (!hotsync && std::string_view(rest) == "-") {
    line.password_from_input = true;
    return {};
  }
  if (const char* error = key_text_length_error(std::strlen(rest), hotsync)) {
    return stop(CommandAction::option_error, error);
  }
  key_text_assign(s.password, rest, std::strlen(rest));
  return {};
}

// An option named by its second character, in either case.
Outcome scan_short_option(const char* arg, CommandLine& line, Scan& scan) {
  RunSettings& s = line.settings;
  const char* rest = arg[1] == '\0' ? arg + 1 : arg + 2;
  switch (lower(arg[1])) {
    case '?':
      return stop(CommandAction::show_usage);
    case 'a':
      s.crypt_flags |= 8;
      break;
    case 'b':
      s.strip_text = false;
      break;
    case 'c':
      s.compress = false;
      break;
    case 'd':
      scan.decode_mode = true;
      break;
    case 'h':
      return scan_key_text(rest, true, line);
    case 'k':
      if (!is_whole_decimal(rest)) {
        return stop(CommandAction::option_error, "You must provide an iteration value with the -k switch.\n");
      }
      s.iterations = iteration_count_from(read_decimal(rest));
      scan.iterations_given = true;
      break;
    case 'p':
      return scan_key_text(rest, false, line);
    case 's':
      s.crypt_flags |= 1;
      break;
    case 'v':
      if (equals_ignoring_case(arg + 1, "version")) return stop(CommandAction::show_version);
      s.verbose = true;
      break;
    case 'w':
      s.crypt_flags |= 2;
      break;
    case 'z':
      s.use_zlib = true;
      // An encrypted type already chosen stays: its records are zlib records too.
      if (!s.encrypt) s.compression_type = 0x0100;
      break;
    default:
      break;  // 'e' and every unknown letter are accepted and ignored
  }
  return {};
}

// The checks and adjustments once every argument has been scanned.
CommandLine finish_scan(CommandLine line, const Scan& scan) {
  RunSettings& s = line.settings;
  if (scan.info_mode) {
    if (line.positional.size() != 1 || line.positional[0].empty()) {
      return with_action(std::move(line), CommandAction::show_usage);
    }
    return with_action(std::move(line), CommandAction::info);
  }
  if (scan.decode_mode && line.positional.size() > 2) return with_action(std::move(line), CommandAction::show_usage);
  if (scan.palm_charset_given && s.charset.empty()) {
    return with_action(std::move(line), CommandAction::option_error,
                       "The --palm-charset option needs the --charset option: without it no text is converted.\n");
  }
  if (scan.decode_mode && s.charset == "auto") {
    return with_action(std::move(line), CommandAction::option_error,
                       "The --charset=auto option works only when encoding; name the character set to decode to.\n");
  }
  blanks_for_pluses(s.password);
  if (!scan.iterations_given && s.hotsync) s.iterations = 3;
  if (s.use_zlib) s.record_size = 8192;

  if (scan.decode_mode) {
    if (line.positional.empty() || line.positional[0].empty()) {
      return with_action(std::move(line), CommandAction::show_usage);
    }
    return with_action(std::move(line), CommandAction::decode);
  }
  if (line.positional.size() < 3) return with_action(std::move(line), CommandAction::show_usage);
  for (const auto& p : line.positional) {
    if (p.empty()) return with_action(std::move(line), CommandAction::show_usage);
  }
  if (!s.compress && s.use_zlib) {
    return with_action(std::move(line), CommandAction::option_error,
                       "You cannot use the -c option together with the -z, -p or -h option.\n");
  }
  // Bookmark records are never encrypted: their names would give the text away.
  if (s.bookmarks && s.encrypt) {
    return with_action(std::move(line), CommandAction::option_error,
                       "You cannot use the --bookmarks option together with the -p or -h option.\n");
  }
  return with_action(std::move(line), CommandAction::encode);
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  line.settings.program_name = program_name_from(argc > 0 ? argv[0] : nullptr);
  if (argc <= 1) return with_action(std::move(line), CommandAction::show_usage);

  Scan scan;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool is_option = (arg[0] == '-' || arg[0] == '\\') && !is_digit(arg[1]);
    Outcome outcome;
    if (!is_option) {
      if (line.positional.size() == 3) outcome = stop(CommandAction::show_usage);
      else line.positional.emplace_back(arg);
    } else if (std::string_view(arg).substr(0, 2) == "--") {
      outcome = scan_long_option(arg, line, scan);
    } else {
      outcome = scan_short_option(arg, line, scan);
    }
    if (outcome) return with_action(std::move(line), outcome->action, std::move(outcome->message));
  }
  return finish_scan(std::move(line), scan);
}

std::string accept_password_text(RunSettings& settings, const char* text, std::size_t length) {
  if (const char* error = key_text_length_error(length, false)) return error;
  // A password read from a line may hold what no command-line word can.
  if (!key_text_assign(settings.password, text, length)) return "A password cannot contain a zero byte.\n";
  blanks_for_pluses(settings.password);
  return {};
}

std::string usage_text(const std::string& p) {
  return "usage: " + p + " [-c] [-b] [-v] [-e] [-z] [-pPassword] [-hHotsyncName]\n"
         "\t\t[-kIterations] [-a] [-s] [-w] document_name file.txt file.pdb\n"
         "       " + p + "  -d  [-b] [-v] file.pdb [file.txt]\n"
         "       " + p + "  -version\n"
         "\n"
         "options:\n"
         "--------\n"
         " -b: don't strip binary characters\n"
         " -c: don't compress Doc file\n"
         " -d: decode Doc file to text\n"
         " -h: encrypt Doc file using Hotsync Name (replace space with '+')\n"
         " -p: encrypt Doc file using Password (replace space with '+')\n"
         " -v: verbose\n"
         " -z: use zlib compression\n"
         " -version: print version and exit\n"
         "\n"
         " Advanced Encryption Options (Do not use without advanced knowledge!)\n"
         " -a: Use program name as password (i.e. \"Tolvane \". Pad with spaces to 8 chars)\n"
         " -k: Number of keying iterations (Default: 10 for standard. 3 for Hotsync.)\n"
         " -s: Use seperate salts per record (Not recommended)\n"
         " -w: Do not allow saving of password";
}
