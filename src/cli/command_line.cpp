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
#include "convert/record_batch.h"
#include "convert/settings_rules.h"
#include "cli/report.h"
#include "convert/chapter_pattern.h"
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

CommandLine with_action(CommandLine line, CommandAction action, std::string message = {},
                        bool message_on_stdout = false) {
  line.action = action;
  line.message = std::move(message);
  line.message_on_stdout = message_on_stdout;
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
  bool book = false;
  bool stored_given = false;  // -c
  bool zlib_given = false;    // -z
  bool collection = false;    // --output-dir is on the command line
  bool jobs_given = false;
  bool report_given = false;
  bool json = false;
  bool json_charset_implied = false;  // --info --json without --charset: UTF-8
};

// An argument that ends the scan: the action, and an option error's text
// with the stream it goes to.
struct Stop {
  CommandAction action;
  std::string message;
  bool message_on_stdout = false;
};
using MaybeStop = std::optional<Stop>;

MaybeStop stop(CommandAction action, std::string message = {}) { return Stop{action, std::move(message)}; }

// A refusal of the historical one-letter options, said as the historical
// tool said it: on standard output, without the program name.
MaybeStop refuse_historically(std::string message) {
  return Stop{CommandAction::option_error, std::move(message), true};
}

// What follows "--name" on the command line: nothing, or the text after '='.
using LongValueText = std::optional<std::string_view>;

MaybeStop refuse(std::string message) { return stop(CommandAction::option_error, std::move(message)); }

// --charset=NAME and --palm-charset=NAME: "auto" in any case is "auto".
std::string charset_choice(std::string_view value) {
  std::string chosen(value);
  if (equals_ignoring_case(chosen.c_str(), "auto")) chosen = "auto";
  return chosen;
}

MaybeStop take_charset(LongValueText value, CommandLine& line, Scan&) {
  line.settings.charset = charset_choice(*value);
  return {};
}

MaybeStop take_palm_charset(LongValueText value, CommandLine& line, Scan&) {
  line.settings.palm_charset = charset_choice(*value);
  line.settings.palm_charset_given = true;
  return {};
}

MaybeStop take_output_dir(LongValueText value, CommandLine& line, Scan&) {
  line.output_dir = std::string(*value);
  return {};
}

MaybeStop take_title(LongValueText value, CommandLine& line, Scan&) {
  line.title = std::string(*value);
  line.title_given = true;
  return {};
}

// The largest --jobs taken; a larger number asks for no more than this.
constexpr long long jobs_limit = 4096;

MaybeStop take_jobs(LongValueText value, CommandLine& line, Scan& scan) {
  const std::string text(*value);
  if (text[0] == '-' || text[0] == '+' || !is_whole_decimal(text.c_str()) || read_decimal(text.c_str()) < 1) {
    return refuse("The --jobs option needs a whole number of 1 or more: --jobs=N.\n");
  }
  line.jobs = static_cast<unsigned>(std::min(read_decimal(text.c_str()), jobs_limit));
  scan.jobs_given = true;
  return {};
}

MaybeStop take_report(LongValueText value, CommandLine& line, Scan& scan) {
  line.report_path = std::string(*value);
  scan.report_given = true;
  return {};
}

// --chapters alone finds the headings itself; --chapters=PATTERN marks the
// lines the pattern matches. The pattern is compiled now, so a bad one is
// refused before any file is opened.
MaybeStop take_chapters(LongValueText value, CommandLine& line, Scan&) {
  line.settings.chapters = true;
  if (!value) return {};
  const std::string pattern(*value);
  if (pattern.empty()) {
    return refuse("The --chapters= option needs a pattern after the '=' (--chapters alone finds the headings "
                  "by itself).\n");
  }
  if (const ConversionResult r = compile_chapter_pattern(pattern, line.settings.chapter_pattern); !r.ok()) {
    return refuse(chapter_pattern_message(r));
  }
  return {};
}

// --info=FILE names the Doc file, like a positional argument would.
MaybeStop take_info(LongValueText value, CommandLine& line, Scan& scan) {
  scan.info_mode = true;
  if (!value) return {};
  if (line.positional.size() == 3) return stop(CommandAction::show_usage);
  line.positional.emplace_back(*value);
  return {};
}

enum class LongValue { none, required, optional };

// A long option: its name, whether it takes a value, what a required value
// is ("The --NAME option needs WHAT: --NAME=PLACEHOLDER.") and what it does.
// A required value is present and not empty when the handler is called.
struct LongOption {
  const char* name;
  LongValue value;
  const char* what;
  const char* placeholder;
  MaybeStop (*handler)(LongValueText value, CommandLine& line, Scan& scan);
};

// In the order suggestions try them: of two names as close to a mistyped
// one, the earlier is named.
constexpr LongOption long_options[] = {
    {"help", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine&, Scan&) { return stop(CommandAction::show_help); }},
    {"version", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine&, Scan&) { return stop(CommandAction::show_long_version); }},
    {"force", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine& line, Scan&) -> MaybeStop {
       line.force = true;
       return {};
     }},
    {"bookmarks", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine& line, Scan&) -> MaybeStop {
       line.settings.bookmarks = true;
       return {};
     }},
    {"best", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine& line, Scan&) -> MaybeStop {
       line.settings.best = true;
       return {};
     }},
    {"charset", LongValue::required, "a character set", "NAME", take_charset},
    {"palm-charset", LongValue::required, "a character set", "NAME", take_palm_charset},
    {"info", LongValue::optional, nullptr, nullptr, take_info},
    {"reflow", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine& line, Scan&) -> MaybeStop {
       line.settings.reflow = true;
       return {};
     }},
    {"chapters", LongValue::optional, nullptr, nullptr, take_chapters},
    {"book", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine&, Scan& scan) -> MaybeStop {
       scan.book = true;
       return {};
     }},
    {"json", LongValue::none, nullptr, nullptr,
     [](LongValueText, CommandLine&, Scan& scan) -> MaybeStop {
       scan.json = true;
       return {};
     }},
    {"output-dir", LongValue::required, "a directory", "DIR", take_output_dir},
    {"title", LongValue::required, "a title", "TEXT", take_title},
    {"jobs", LongValue::required, "a number", "N", take_jobs},
    {"report", LongValue::required, "a file", "FILE", take_report},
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
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& spelled : long_option_names()) {
    const std::string_view known = std::string_view(spelled).substr(2);
    std::size_t distance = edit_distance(name, known);
    // A name cut short ("--palm") or run on ("--bookmarksx") is close too.
    if (name.size() >= 3 && (known.substr(0, name.size()) == name || name.substr(0, known.size()) == known)) {
      distance = std::min<std::size_t>(distance, 1);
    }
    if (best == nullptr || distance < best_distance) {
      best = &spelled;
      best_distance = distance;
    }
  }
  if (best != nullptr && best_distance <= std::max<std::size_t>(2, name.size() / 3)) {
    message += " (did you mean " + *best + "?)";
  } else {
    message += " (--help lists the options)";
  }
  return message + "\n";
}

// "--name" or "--name=value": the option is looked up in long_options, its
// value checked against the option's kind, and its handler run.
MaybeStop scan_long_option(std::string_view whole, CommandLine& line, Scan& scan) {
  const std::size_t equals = whole.find('=');
  const std::string_view name = whole.substr(2, equals == std::string_view::npos ? whole.npos : equals - 2);
  LongValueText value;
  if (equals != std::string_view::npos) value = whole.substr(equals + 1);
  const auto option = std::find_if(std::begin(long_options), std::end(long_options),
                                   [&](const LongOption& o) { return name == o.name; });
  if (option == std::end(long_options)) return refuse(unknown_long_option(whole, name));
  const std::string spelled = "--" + std::string(name);
  if (value && option->value == LongValue::none) return refuse("The " + spelled + " option takes no value.\n");
  if (option->value == LongValue::required && (!value || value->empty())) {
    return refuse("The " + spelled + " option needs " + option->what + ": " + spelled + "=" + option->placeholder + ".\n");
  }
  return option->handler(value, line, scan);
}

// -p and -h: the key text, after the option letter.
MaybeStop scan_key_text(const char* rest, bool hotsync, CommandLine& line) {
  RunSettings& s = line.settings;
  s.compression = hotsync ? CompressionType::zlib_hotsync : CompressionType::zlib_password;
  if (hotsync) s.crypt_flags |= crypt_flag_hotsync;
  if (!s.key_text.empty() || line.password_from_input) {
    return refuse_historically(hotsync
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
    return refuse_historically(error);
  }
  key_text_assign(s.key_text, rest, std::strlen(rest));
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
MaybeStop scan_short_option(const char* arg, CommandLine& line, Scan& scan) {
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
      s.clean = false;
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
        return refuse_historically("You must provide an iteration value with the -k switch.\n");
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

// A rule of the library's settings check in the words of the command line.
std::string settings_message(const SettingsCheck& check, const RunSettings& s) {
  switch (check.rule) {
    case SettingsRule::book_when_decoding:
      return "The --book option works only when encoding; -d --charset=UTF-8 decodes a book to UTF-8.\n";
    case SettingsRule::palm_charset_without_charset:
      return "The --palm-charset option needs the --charset option: without it no text is converted.\n";
    case SettingsRule::chapters_when_decoding:
      return "The --chapters option works only when encoding; --bookmarks decodes bookmarks into the text.\n";
    case SettingsRule::charset_auto_when_decoding:
      return "The --charset=auto option works only when encoding; name the character set to decode to.\n";
    case SettingsRule::reflow_when_decoding:
      return "The --reflow option works only when encoding: it joins the lines of a text's paragraphs.\n";
    case SettingsRule::bookmarks_with_encryption:
      return "You cannot use the --bookmarks option together with the -p or -h option.\n";
    case SettingsRule::chapters_with_encryption:
      return std::string("You cannot use the ") + (s.book ? "--book" : "--chapters") +
             " option together with the -p or -h option.\n";
    case SettingsRule::unknown_charset:
    case SettingsRule::unknown_palm_charset: {
      const char* option = check.rule == SettingsRule::unknown_charset ? "--charset" : "--palm-charset";
      return "Unknown character set " + check.subject + " in " + option + "=" + check.subject +
             ": use a name iconv knows (iconv -l lists them).\n";
    }
    case SettingsRule::palm_charset_not_ascii:
      return check.subject + " cannot be a Palm character set: Palm readers need ASCII text to stay ASCII\n";
    default:
      // The rules that no command line breaks (its options cannot express
      // them) keep the library's words.
      return settings_reason(check) + "\n";
  }
}

// The settings the scan implies, worked out once every argument is read and
// before any rule is tried.
void derive_settings(CommandLine& line, Scan& scan) {
  RunSettings& s = line.settings;
  // An encrypted kind chosen by -p or -h stays: its records are zlib
  // records too.
  if (!s.encrypts()) {
    s.compression = scan.zlib_given ? CompressionType::zlib
                    : scan.stored_given ? CompressionType::stored
                                        : CompressionType::doc;
  }
  // After every option, so that --charset named anywhere stays the text's.
  if (scan.book) apply_book(s);
  // A run of one file takes a thread per processor for its records (a run
  // over many files gives each file one instead).
  s.threads = record_threads_available();
  line.json = scan.json;
  if (scan.info_mode) {
    // --info --json writes its strings in UTF-8, as JSON is.
    if (scan.json && s.charset.empty()) {
      scan.json_charset_implied = true;
      s.charset = "UTF-8";
    }
    return;
  }
  blanks_for_pluses(s.key_text);
  if (!scan.iterations_given && s.hotsync()) s.iterations = hotsync_default_iterations;
  if (s.uses_zlib()) s.record_size = zlib_text_record_size;
}

bool any_positional_empty(const CommandLine& line) {
  return std::any_of(line.positional.begin(), line.positional.end(), [](const std::string& p) { return p.empty(); });
}

// The library's check of the settings for the way the run goes. A password
// still to be read (-p-) is checked by accept_password_text.
SettingsCheck settings_check(const CommandLine& line, const Scan& scan) {
  if (scan.info_mode) return check_charset_names(line.settings);
  const SettingsCheck check =
      check_settings(line.settings, scan.decode_mode ? RunDirection::decoding : RunDirection::encoding);
  if (check.rule == SettingsRule::key_text_refused && line.password_from_input) return {};
  return check;
}

// What a rule does when it applies: show the usage text, or refuse with a
// message in palmdoc's own form or, for the historical options, in the
// historical tool's.
enum class Refusal { usage, error, historical_error };

// A rule that refuses a command line. The rules are tried in order and the
// first that applies decides; the order is the one the messages have always
// come in, since a command line can break several.
struct Rule {
  bool (*applies)(const CommandLine& line, const Scan& scan);
  Refusal action;
  std::string (*message)(const CommandLine& line, const Scan& scan);  // null for the usage text
};

std::string collection_only_message(const CommandLine& line, const Scan& scan) {
  const char* option = line.title_given ? "--title" : scan.jobs_given ? "--jobs" : "--report";
  return std::string("The ") + option + " option works only with --output-dir=DIR, which writes many files at once.\n";
}

constexpr Rule rules[] = {
    {[](const CommandLine& line, const Scan& scan) {
       return !scan.collection && (line.title_given || scan.jobs_given || scan.report_given);
     },
     Refusal::error, collection_only_message},
    {[](const CommandLine&, const Scan& scan) { return scan.collection && scan.info_mode; }, Refusal::error,
     [](const CommandLine&, const Scan&) {
       return std::string("The --output-dir option works only when decoding or encoding, not with --info.\n");
     }},
    {[](const CommandLine& line, const Scan& scan) { return scan.collection && scan.decode_mode && line.title_given; },
     Refusal::error,
     [](const CommandLine&, const Scan&) { return std::string("The --title option works only when encoding.\n"); }},
    {[](const CommandLine&, const Scan& scan) { return scan.json && !scan.info_mode; }, Refusal::error,
     [](const CommandLine&, const Scan&) { return std::string("The --json option works only with --info.\n"); }},
    {[](const CommandLine& line, const Scan& scan) { return scan.info_mode && line.settings.charset == "auto"; },
     Refusal::error,
     [](const CommandLine&, const Scan&) {
       return std::string(
           "The --charset=auto option works only when encoding; name the character set to show --info in.\n");
     }},
    // JSON text is UTF-8: the strings of the file are converted to it.
    {[](const CommandLine& line, const Scan& scan) {
       return scan.info_mode && scan.json && !scan.json_charset_implied && !charset_is_utf8(line.settings.charset);
     },
     Refusal::error,
     [](const CommandLine&, const Scan&) {
       return std::string("The --info --json output is UTF-8; --charset can name only UTF-8 with it.\n");
     }},
    {[](const CommandLine& line, const Scan& scan) {
       return scan.info_mode && (line.positional.size() != 1 || line.positional[0].empty());
     },
     Refusal::usage, nullptr},
    {[](const CommandLine& line, const Scan& scan) {
       return scan.decode_mode && !scan.info_mode && !scan.collection && line.positional.size() > 2;
     },
     Refusal::usage, nullptr},
    {[](const CommandLine& line, const Scan& scan) {
       return scan.collection && (line.positional.empty() || any_positional_empty(line));
     },
     Refusal::usage, nullptr},
    {[](const CommandLine& line, const Scan& scan) {
       return scan.decode_mode && !scan.info_mode && (line.positional.empty() || line.positional[0].empty());
     },
     Refusal::usage, nullptr},
    {[](const CommandLine& line, const Scan& scan) {
       return !scan.decode_mode && !scan.info_mode &&
              ((line.positional.size() < 3 && !scan.collection) || any_positional_empty(line));
     },
     Refusal::usage, nullptr},
    {[](const CommandLine& line, const Scan& scan) {
       return !scan.decode_mode && !scan.info_mode && scan.stored_given && line.settings.uses_zlib();
     },
     Refusal::historical_error,
     [](const CommandLine&, const Scan&) {
       return std::string("You cannot use the -c option together with the -z, -p or -h option.\n");
     }},
    {[](const CommandLine& line, const Scan& scan) { return !settings_check(line, scan).ok(); }, Refusal::error,
     [](const CommandLine& line, const Scan& scan) { return settings_message(settings_check(line, scan), line.settings); }},
};

// The action a command line that no rule refuses asks for.
CommandAction chosen_action(const Scan& scan) {
  if (scan.info_mode) return CommandAction::info;
  if (scan.decode_mode) return scan.collection ? CommandAction::decode_collection : CommandAction::decode;
  return scan.collection ? CommandAction::encode_collection : CommandAction::encode;
}

// The settings, then the rules, once every argument has been scanned.
CommandLine finish_scan(CommandLine line, Scan& scan) {
  derive_settings(line, scan);
  for (const Rule& rule : rules) {
    if (!rule.applies(line, scan)) continue;
    if (rule.action == Refusal::usage) return with_action(std::move(line), CommandAction::show_usage);
    std::string message = rule.message(line, scan);
    return with_action(std::move(line), CommandAction::option_error, std::move(message),
                       rule.action == Refusal::historical_error);
  }
  return with_action(std::move(line), chosen_action(scan));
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
        return with_action(std::move(line), CommandAction::option_error, not_an_option(arg));
      }
    }
    MaybeStop stopped;
    if (!is_option) {
      if (line.positional.size() == 3 && !scan.collection) stopped = stop(CommandAction::show_usage);
      else line.positional.emplace_back(arg);
    } else if (std::string_view(arg).substr(0, 2) == "--") {
      stopped = scan_long_option(arg, line, scan);
    } else {
      stopped = scan_short_option(arg, line, scan);
    }
    if (stopped) {
      return with_action(std::move(line), stopped->action, std::move(stopped->message), stopped->message_on_stdout);
    }
  }
  return finish_scan(std::move(line), scan);
}

std::string accept_password_text(RunSettings& settings, const char* text, std::size_t length) {
  if (const char* error = key_text_length_error(length, false)) return error;
  // A password read from a line may hold what no command-line word can.
  if (!key_text_assign(settings.key_text, text, length)) return "A password cannot contain a zero byte.\n";
  blanks_for_pluses(settings.key_text);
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

// The options of --help, grouped by task.
const char* help_options_text() {
  return "Converting a text (TITLE is the book's name on the device):\n"
         "  --book              a plain-text edition made a book: --charset=auto\n"
         "                      --palm-charset=auto --reflow --chapters\n"
         "  -c                  store the records uncompressed\n"
         "  -z                  compress with zlib (a zDoc file; fewer readers open it)\n"
         "  --best              the smallest file, slower to write\n"
         "  -b                  keep control bytes and line ends as they are\n"
         "  --charset=NAME      the text's character set (UTF-8, ...; auto guesses it)\n"
         "  --palm-charset=NAME the character set stored in the book (default CP1252;\n"
         "                      auto chooses it from the script of the text's letters)\n"
         "  --bookmarks         <* name *> and end tags <name> become bookmarks\n"
         "  --reflow            join the lines of hard-wrapped paragraphs; keep verse,\n"
         "                      lists and tables line by line\n"
         "  --chapters[=REGEX]  a bookmark at every chapter heading, or every line REGEX matches\n"
         "                      (POSIX ERE); =+REGEX: the headings and the lines it matches\n"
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
         "\n";
}

std::string help_text(const std::string& p) {
  return "Usage: " + p + " [OPTION]... TITLE TEXT_FILE DOC_FILE   convert a text to a Doc e-book\n"
         "       " + p + " -d [OPTION]... DOC_FILE [TEXT_FILE]   decode a Doc e-book to text\n"
         "       " + p + " --info DOC_FILE                       show what a Doc file holds\n"
         "       " + p + " [-d] --output-dir=DIR [OPTION]... FILE... the same for many files\n"
         "\n" +
         help_options_text() +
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
