// Command-line scanning. An argument is an option when it starts with '-' or
// a backslash and its second character is not a digit; the option is named by
// that second character alone, in either case, and characters after it are
// ignored unless the option takes a value from them (-p, -h, -k) or spells
// "-version". Options and positional arguments mix freely, and the first
// error met ends the scan. Long options ("--name" or "--name=value") may
// stand anywhere too; one that palmdoc does not know is refused with the
// closest known name, since ignoring a mistyped option would write a book
// without what was asked for. "--" alone ends the options. When the
// one-letter rule drops letters ("-vz" is -v), a warning says so. A run over
// many files (--output-dir) has no historical command line to keep: there
// an argument that starts with '-' and is not exactly one of palmdoc's
// options is refused, since its files come from globs.
#include "cli/command_line.h"

#include "cli/terminal_text.h"

#include "charset/charset_convert.h"
#include "convert/chapter_finder.h"
#include "crypt/encryption_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace palmdoc::cli {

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
  if (value > max_iteration_count) return max_iteration_count;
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
// Without -k, a Hotsync name's key is derived in 3 iterations, a
// password's in RunSettings' default 10.
constexpr std::uint16_t hotsync_default_iterations = 3;

struct Scan {
  bool decode_mode = false;
  bool iterations_given = false;
  bool info_mode = false;
  bool palm_charset_given = false;
  bool book = false;
  bool stored_given = false;  // -c
  bool zlib_given = false;    // -z
  bool collection = false;    // --output-dir is on the command line
  bool jobs_given = false;
  bool report_given = false;
  bool json = false;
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
    return stop(CommandAction::long_option_error,
                "The --" + std::string(name) + " option needs a character set: --" + std::string(name) + "=NAME.\n");
  }
  std::string chosen(value);
  if (equals_ignoring_case(chosen.c_str(), "auto")) chosen = "auto";
  if (name == "charset") {
    s.charset = chosen;
  } else {
    s.palm_charset = chosen;
    scan.palm_charset_given = true;
  }
  return {};
}

// --output-dir=DIR, --title=TEXT, --jobs=N and --report=FILE: the options of
// a run over many files.
Outcome scan_collection_option(std::string_view name, std::string_view value, CommandLine& line, Scan& scan) {
  const std::string option(name);
  if (value.empty()) {
    const char* what = name == "output-dir" ? "a directory" : name == "title" ? "a title" : name == "jobs" ? "a number" : "a file";
    return stop(CommandAction::long_option_error,
                "The --" + option + " option needs " + what + ": --" + option + "=" +
                    (name == "output-dir" ? "DIR" : name == "title" ? "TEXT" : name == "jobs" ? "N" : "FILE") + ".\n");
  }
  if (name == "output-dir") {
    line.output_dir = std::string(value);
  } else if (name == "title") {
    line.title = std::string(value);
    line.title_given = true;
  } else if (name == "jobs") {
    const std::string text(value);
    if (text[0] == '-' || text[0] == '+' || !is_whole_decimal(text.c_str()) || read_decimal(text.c_str()) < 1) {
      return stop(CommandAction::long_option_error, "The --jobs option needs a whole number of 1 or more: --jobs=N.\n");
    }
    line.jobs = static_cast<unsigned>(std::min<long long>(read_decimal(text.c_str()), 4096));
    scan.jobs_given = true;
  } else {
    line.report_path = std::string(value);
    scan.report_given = true;
  }
  return {};
}

enum class LongValue { none, required, optional };

struct LongOption {
  const char* name;
  LongValue value;
};

constexpr LongOption long_options[] = {
    {"help", LongValue::none},          {"version", LongValue::none},  {"force", LongValue::none},
    {"bookmarks", LongValue::none},     {"best", LongValue::none},     {"charset", LongValue::required},
    {"palm-charset", LongValue::required}, {"info", LongValue::optional}, {"reflow", LongValue::none},
    {"chapters", LongValue::optional}, {"book", LongValue::none},    {"json", LongValue::none},
    {"output-dir", LongValue::required}, {"title", LongValue::required}, {"jobs", LongValue::required},
    {"report", LongValue::required},
};

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "unknown option --chrset=UTF-8 (did you mean --charset?)", naming the
// known option closest to the name typed when one is close enough to be
// the one meant.
std::string unknown_long_option(std::string_view whole, std::string_view name) {
  std::string message = "unknown option " + std::string(whole);
  const char* best = nullptr;
  std::size_t best_distance = 0;
  for (const LongOption& o : long_options) {
    const std::string_view known(o.name);
    std::size_t distance = edit_distance(name, known);
    // A name cut short ("--palm") or run on ("--bookmarksx") is close too.
    if (name.size() >= 3 && (known.substr(0, name.size()) == name || name.substr(0, known.size()) == known)) {
      distance = std::min<std::size_t>(distance, 1);
    }
    if (best == nullptr || distance < best_distance) {
      best = o.name;
      best_distance = distance;
    }
  }
  if (best != nullptr && best_distance <= std::max<std::size_t>(2, name.size() / 3)) {
    message += " (did you mean --" + std::string(best) + "?)";
  } else {
    message += " (--help lists the options)";
  }
  return message + "\n";
}

// --help, --version, --force, --bookmarks, --best, --charset, --palm-charset,
// --reflow, --info[=FILE], --json, --chapters[=PATTERN] and --book.
Outcome scan_long_option(std::string_view whole, CommandLine& line, Scan& scan) {
  const std::size_t equals = whole.find('=');
  const std::string_view name = whole.substr(2, equals == std::string_view::npos ? whole.npos : equals - 2);
  const bool has_value = equals != std::string_view::npos;
  const LongOption* option = nullptr;
  for (const LongOption& o : long_options) {
    if (name == o.name) option = &o;
  }
  if (option == nullptr) return stop(CommandAction::long_option_error, unknown_long_option(whole, name));
  if (has_value && option->value == LongValue::none) {
    return stop(CommandAction::long_option_error, "The --" + std::string(name) + " option takes no value.\n");
  }
  if (name == "help") return stop(CommandAction::show_help);
  if (name == "version") return stop(CommandAction::show_long_version);
  if (name == "force") {
    line.force = true;
  } else if (name == "bookmarks") {
    line.settings.bookmarks = true;
  } else if (name == "chapters") {
    line.settings.chapters = true;
    if (has_value) {
      const std::string pattern(whole.substr(equals + 1));
      if (pattern.empty()) {
        return stop(CommandAction::long_option_error,
                    "The --chapters= option needs a pattern after the '=' (--chapters alone finds the headings "
                    "by itself).\n");
      }
      // The pattern is compiled now, so a bad one is refused before any file is opened.
      if (const std::string error = chapter_pattern_error(pattern); !error.empty()) {
        return stop(CommandAction::long_option_error,
                    "The --chapters pattern " + pattern + " does not compile: " + error + ".\n");
      }
      line.settings.chapter_pattern = pattern;
    }
  } else if (name == "best") {
    line.settings.best = true;
  } else if (name == "reflow") {
    line.settings.reflow = true;
  } else if (name == "json") {
    scan.json = true;
  } else if (name == "book") {
    // What a book from a plain-text edition needs: its character set
    // guessed (unless --charset names it), its paragraphs joined, and a
    // bookmark at each chapter.
    scan.book = true;
    line.settings.reflow = true;
    line.settings.chapters = true;
  } else if (name == "output-dir" || name == "title" || name == "jobs" || name == "report") {
    return scan_collection_option(name, has_value ? whole.substr(equals + 1) : std::string_view{}, line, scan);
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
  s.compression = hotsync ? CompressionType::zlib_hotsync : CompressionType::zlib_password;
  if (hotsync) s.crypt_flags |= crypt_flag_hotsync;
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

bool is_flag_letter(char c) { return std::strchr("abcdeswvz?", lower(c)) != nullptr; }

// "-vz: only -v is read; give each option on its own (-v -z)". Options whose
// rest is their value (-p, -h, -k) and "-version" drop nothing. A letter p or
// h among the dropped ones may start a password, so the argument is shown
// only up to it.
void warn_dropped_letters(const char* arg, CommandLine& line) {
  if (arg[1] == '\0' || arg[2] == '\0') return;
  const char option = lower(arg[1]);
  if (option == 'p' || option == 'h' || option == 'k') return;
  if (option == 'v' && equals_ignoring_case(arg + 1, "version")) return;
  const std::string first = std::string(1, arg[0]) + arg[1];
  std::string shown = first;
  std::string split = first;
  bool all_flags = true;
  for (const char* c = arg + 2; *c != '\0'; ++c) {
    shown += *c;
    if (lower(*c) == 'p' || lower(*c) == 'h') {
      shown += "...";
      split += std::string(" ") + arg[0] + *c + "...";
      break;
    }
    if (!is_flag_letter(*c)) all_flags = false;
    split += std::string(" ") + arg[0] + *c;
  }
  std::string warning = shown + ": only " + first + " is read; give each option on its own";
  if (all_flags) warning += " (" + split + ")";
  line.warnings.push_back(warning + "\n");
}

// An option named by its second character, in either case.
Outcome scan_short_option(const char* arg, CommandLine& line, Scan& scan) {
  RunSettings& s = line.settings;
  warn_dropped_letters(arg, line);
  const char* rest = arg[1] == '\0' ? arg + 1 : arg + 2;
  switch (lower(arg[1])) {
    case '?':
      return stop(CommandAction::show_usage);
    case 'a':
      s.crypt_flags |= crypt_flag_program_name;
      break;
    case 'b':
      s.strip_text = false;
      break;
    case 'c':
      scan.stored_given = true;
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
      s.crypt_flags |= crypt_flag_single_salt;
      break;
    case 'v':
      if (equals_ignoring_case(arg + 1, "version")) return stop(CommandAction::show_version);
      line.verbose = true;
      break;
    case 'w':
      s.crypt_flags |= crypt_flag_no_saving;
      break;
    case 'z':
      scan.zlib_given = true;
      break;
    default:
      break;  // 'e' and every unknown letter are accepted and ignored
  }
  return {};
}

// The checks and adjustments once every argument has been scanned.
CommandLine finish_scan(CommandLine line, const Scan& scan) {
  RunSettings& s = line.settings;
  // An encrypted kind chosen by -p or -h stays: its records are zlib
  // records too.
  if (!s.encrypts()) {
    s.compression = scan.zlib_given ? CompressionType::zlib
                    : scan.stored_given ? CompressionType::stored
                                        : CompressionType::doc;
  }
  if (scan.book) {
    if (scan.decode_mode) {
      return with_action(std::move(line), CommandAction::long_option_error,
                         "The --book option works only when encoding; -d --charset=UTF-8 decodes a book to UTF-8.\n");
    }
    if (s.encrypts()) {
      return with_action(std::move(line), CommandAction::long_option_error,
                         "You cannot use the --book option together with the -p or -h option.\n");
    }
    if (s.charset.empty()) s.charset = "auto";
  }
  if (!scan.collection && (line.title_given || scan.jobs_given || scan.report_given)) {
    const char* option = line.title_given ? "--title" : scan.jobs_given ? "--jobs" : "--report";
    return with_action(std::move(line), CommandAction::long_option_error,
                       std::string("The ") + option +
                           " option works only with --output-dir=DIR, which writes many files at once.\n");
  }
  if (scan.collection && scan.info_mode) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --output-dir option works only when decoding or encoding, not with --info.\n");
  }
  if (scan.collection && scan.decode_mode && line.title_given) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --title option works only when encoding.\n");
  }
  if (scan.json && !scan.info_mode) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --json option works only with --info.\n");
  }
  if (scan.info_mode) {
    if (s.charset == "auto") {
      return with_action(std::move(line), CommandAction::long_option_error,
                         "The --charset=auto option works only when encoding; name the character set to show --info in.\n");
    }
    // JSON text is UTF-8: the strings of the file are converted to it.
    if (scan.json && !s.charset.empty() && !charset_is_utf8(s.charset)) {
      return with_action(std::move(line), CommandAction::long_option_error,
                         "The --info --json output is UTF-8; --charset can name only UTF-8 with it.\n");
    }
    line.json = scan.json;
    if (line.positional.size() != 1 || line.positional[0].empty()) {
      return with_action(std::move(line), CommandAction::show_usage);
    }
    return with_action(std::move(line), CommandAction::info);
  }
  if (scan.decode_mode && !scan.collection && line.positional.size() > 2) return with_action(std::move(line), CommandAction::show_usage);
  if (!scan.decode_mode && s.palm_charset == "auto") {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --palm-charset=auto option works only when decoding (-d) or with --info; name the "
                       "character set to write the book in.\n");
  }
  if (scan.palm_charset_given && s.charset.empty()) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --palm-charset option needs the --charset option: without it no text is converted.\n");
  }
  if (scan.decode_mode && s.chapters) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --chapters option works only when encoding; --bookmarks decodes bookmarks into the text.\n");
  }
  if (scan.decode_mode && s.charset == "auto") {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --charset=auto option works only when encoding; name the character set to decode to.\n");
  }
  if (scan.decode_mode && s.reflow) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "The --reflow option works only when encoding: it joins the lines of a text's paragraphs.\n");
  }
  blanks_for_pluses(s.password);
  if (!scan.iterations_given && s.hotsync()) s.iterations = hotsync_default_iterations;
  if (s.uses_zlib()) s.record_size = zlib_text_record_size;

  if (scan.collection) {
    if (line.positional.empty()) return with_action(std::move(line), CommandAction::show_usage);
    for (const auto& p : line.positional) {
      if (p.empty()) return with_action(std::move(line), CommandAction::show_usage);
    }
  }
  if (scan.decode_mode) {
    if (line.positional.empty() || line.positional[0].empty()) {
      return with_action(std::move(line), CommandAction::show_usage);
    }
    return with_action(std::move(line), scan.collection ? CommandAction::decode_collection : CommandAction::decode);
  }
  if (line.positional.size() < 3 && !scan.collection) return with_action(std::move(line), CommandAction::show_usage);
  for (const auto& p : line.positional) {
    if (p.empty()) return with_action(std::move(line), CommandAction::show_usage);
  }
  if (scan.stored_given && s.uses_zlib()) {
    return with_action(std::move(line), CommandAction::option_error,
                       "You cannot use the -c option together with the -z, -p or -h option.\n");
  }
  // Bookmark records are never encrypted: their names would give the text away.
  if (s.bookmarks && s.encrypts()) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "You cannot use the --bookmarks option together with the -p or -h option.\n");
  }
  if (s.chapters && s.encrypts()) {
    return with_action(std::move(line), CommandAction::long_option_error,
                       "You cannot use the --chapters option together with the -p or -h option.\n");
  }
  return with_action(std::move(line), scan.collection ? CommandAction::encode_collection : CommandAction::encode);
}

// Whether a short option is written exactly as palmdoc knows it: a flag
// letter alone ("-c", "-Z"), "-version", a password or Hotsync name after
// -p or -h, or a whole number after -k. In a run over many files only these
// are options: a file that a glob names "-c.txt" must not become -c.
bool is_exact_short_option(const char* arg) {
  if (arg[0] != '-' || arg[1] == '\0') return false;
  switch (lower(arg[1])) {
    case 'p':
    case 'h':
      return true;
    case 'k':
      return is_whole_decimal(arg + 2);
    case 'v':
      return arg[2] == '\0' || equals_ignoring_case(arg + 1, "version");
    default:
      return is_flag_letter(arg[1]) && arg[2] == '\0';
  }
}

std::string not_an_option(const char* arg) {
  return escaped(arg, false) + ": not an option; put -- before file names that start with -\n";
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  line.program_name = program_name_from(argc > 0 ? argv[0] : nullptr);
  if (argc <= 1) return with_action(std::move(line), CommandAction::show_usage);

  Scan scan;
  // With --output-dir every positional argument is a file, however many
  // there are; without it, a fourth one ends the scan as it always does.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (arg.substr(0, 12) == "--output-dir" && (arg.size() == 12 || arg[12] == '=')) scan.collection = true;
  }
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && std::string_view(arg) == "--") {
      options_ended = true;
      continue;
    }
    // Over many files only options written exactly as palmdoc knows them
    // are options: every other argument that starts with '-' is refused (a
    // file named like an option would otherwise change the whole run), and
    // one that starts with a backslash is a file (the backslash options
    // belong to the historical command line of one file).
    bool is_option = !options_ended && (arg[0] == '-' || arg[0] == '\\') && !is_digit(arg[1]);
    if (scan.collection && !options_ended) {
      is_option = arg[0] == '-';
      if (is_option && std::string_view(arg).substr(0, 2) != "--" && !is_exact_short_option(arg)) {
        return with_action(std::move(line), CommandAction::long_option_error, not_an_option(arg));
      }
    }
    Outcome outcome;
    if (!is_option) {
      if (line.positional.size() == 3 && !scan.collection) outcome = stop(CommandAction::show_usage);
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

std::string help_text(const std::string& p) {
  return "Usage: " + p + " [OPTION]... TITLE TEXT_FILE DOC_FILE   convert a text to a Doc e-book\n"
         "       " + p + " -d [OPTION]... DOC_FILE [TEXT_FILE]   decode a Doc e-book to text\n"
         "       " + p + " --info DOC_FILE                       show what a Doc file holds\n"
         "       " + p + " [-d] --output-dir=DIR [OPTION]... FILE... the same for many files\n"
         "\n"
         "Converting a text (TITLE is the book's name on the device):\n"
         "  --book              a plain-text edition made a book: --charset=auto --reflow --chapters\n"
         "  -c                  store the records uncompressed\n"
         "  -z                  compress with zlib (a zDoc file; fewer readers open it)\n"
         "  --best              the smallest file, slower to write\n"
         "  -b                  keep control bytes and line ends as they are\n"
         "  --charset=NAME      the text's character set (UTF-8, ...; auto guesses it)\n"
         "  --palm-charset=NAME the character set stored in the book (default CP1252)\n"
         "  --bookmarks         <* name *> and end tags <name> become bookmarks\n"
         "  --reflow            join the lines of hard-wrapped paragraphs; keep verse,\n"
         "                      lists and tables line by line\n"
         "  --chapters[=REGEX]  a bookmark at every chapter heading, or every line REGEX matches\n"
         "  --force             replace an output that is not a Doc file, or encode one\n"
         "\n"
         "Encrypting (zlib records that only the Tolvane reader opens):\n"
         "  -pPASSWORD          encrypt with a password of 8 to 32 characters ('+' for space)\n"
         "  -p-                 read the password from the terminal or standard input\n"
         "  -hNAME              encrypt with a Hotsync name\n"
         "  -kN                 key iterations, 1 to 1000 (default 10; 3 with -h)\n"
         "  -a                  use the program name as the password\n"
         "  -s                  a separate salt for every record\n"
         "  -w                  do not let the reader save the password\n"
         "\n"
         "Decoding (-d):\n"
         "  -d                  decode DOC_FILE to TEXT_FILE, or to standard output\n"
         "  --bookmarks         write the bookmarks into the text as <* name *> tags\n"
         "  --charset=NAME      convert the text to this character set\n"
         "  --palm-charset=NAME the character set stored in the book (default CP1252;\n"
         "                      auto guesses it from the text)\n"
         "  -pPASSWORD, -hNAME  open an encrypted book\n"
         "  --force             replace a Doc file with the text\n"
         "\n"
         "Many files (every FILE is an input; DIR gets NAME.txt or NAME.pdb for each):\n"
         "  --output-dir=DIR    decode (-d) or encode every FILE into DIR, several at once\n"
         "  --title=TEXT        the title of every book; default: the text's \"Title:\" line,\n"
         "                      else its file name\n"
         "  --jobs=N            at most N files at once (default: one per processor)\n"
         "  --report=FILE       a JSON line per file into FILE (- for standard output)\n"
         "\n"
         "Other:\n"
         "  -v                  show each record as it is done\n"
         "  --info[=DOC_FILE]   print the header, records and bookmarks of a Doc file\n"
         "  --json              with --info: the same as one JSON object\n"
         "  -e                  accepted and ignored\n"
         "  --                  every later argument is a file or title, even if it starts with -\n"
         "  -?                  the short usage text\n"
         "  --help              this help\n"
         "  --version, -version the version\n"
         "\n"
         "Examples:\n"
         "  " + p + " --book \"Moby Dick\" moby.txt moby.pdb\n"
         "  " + p + " -d --charset=UTF-8 moby.pdb moby.txt\n"
         "  " + p + " --info moby.pdb\n"
         "  " + p + " -d --charset=UTF-8 --output-dir=texts --report=report.json -- books/*.pdb\n"
         "\n"
         "The manual (man " + p + ") says more about every option.\n";
}

const std::vector<std::string>& long_option_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const LongOption& o : long_options) out.push_back(std::string("--") + o.name);
    return out;
  }();
  return names;
}

}  // namespace palmdoc::cli
