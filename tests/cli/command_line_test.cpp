// The scan of the command line into run settings, checked in process.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cli/command_line.h"

using namespace palmdoc;
using namespace palmdoc::cli;

namespace {

// Builds argument vectors in memory, hands them to parse_command_line and compares the CommandLine
// that comes back, so no process is started and no file is opened. The checks follow one path: the
// action says whether the scan ended in a conversion, an info listing, the usage or an error, then
// the settings and positional arguments are compared for accepted lines, and the message and its
// output stream for refused ones. The tests share no state and can run in any order. Tables whose
// rows are vectors, or need arguments appended, build argv themselves, because this helper takes
// only a braced list.
CommandLine parse(std::initializer_list<const char*> args) {
  // The first slot stands for the program name, which the scan leaves out of the positional
  // arguments. Without it the first real argument would take that place.
  std::vector<const char*> argv{"palmdoc"};
  argv.insert(argv.end(), args.begin(), args.end());
  // No null pointer is put after the last argument, so the count is all that marks the end of the
  // array.
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, DefaultsForAPlainConversion) {
  const CommandLine line = parse({"Title", "in.txt", "out.pdb"});
  // The action is asserted before the rest because the settings below mean something only for an
  // accepted encoding.
  ASSERT_EQ(line.action, CommandAction::encode);
  const RunSettings& s = line.settings;
  EXPECT_TRUE(s.clean);
  EXPECT_EQ(s.compression, CompressionType::doc);
  EXPECT_EQ(s.iterations, 10);
  EXPECT_EQ(s.record_size, 4096);
  // One check covers two flags: it fails if either is set.
  EXPECT_FALSE(line.verbose || s.best);
  EXPECT_EQ(s.crypt_flags, 0);
  EXPECT_EQ(line.positional, (std::vector<std::string>{"Title", "in.txt", "out.pdb"}));
}

// Out-of-range numbers are moved to the nearest limit, not refused. The row -k65537 guards against
// wrapping: cut to 16 bits it would become 1, yet 1000 is expected. The twenty nines exceed even a
// 64-bit integer and must still end at 1000. A sign and leading zeros are part of a whole number,
// so -k+12 gives 12, -k007 gives 7 and -k-0 is raised to 1.
TEST(CommandLine, IterationValuesAreClampedToOneThroughThousand) {
  const struct {
    const char* option;
    int expected;
  } cases[] = {
      {"-k0", 1},       {"-k1", 1},       {"-k7", 7},         {"-k+12", 12},   {"-k007", 7},
      {"-k1000", 1000}, {"-k1001", 1000}, {"-k65535", 1000}, {"-k-5", 1},     {"-k-65535", 1},
      {"-k65537", 1000}, {"-k70000", 1000}, {"-k99999999999999999999", 1000}, {"-K5", 5},
      {"-k-0", 1},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse({c.option, "T", "a", "b"});
    EXPECT_EQ(line.action, CommandAction::encode) << c.option;
    EXPECT_EQ(line.settings.iterations, c.expected) << c.option;
  }
  // A repeated -k is allowed and the last one wins, here 9 over 5.
  EXPECT_EQ(parse({"-k5", "-k9", "T", "a", "b"}).settings.iterations, 9);
}

// A value that is not a whole decimal number is refused rather than read as
// whatever number it begins with (or 1 when it begins with none).
TEST(CommandLine, IterationValuesThatAreNotWholeNumbersAreRefused) {
  // The values cover different ways to fail: no digits, a lone or doubled sign, the letter O in
  // place of a zero, trailing characters, and fraction, exponent or hexadecimal forms. "-k 12" is
  // a single argument with a blank inside it; that row and the tab row matter because the C number
  // functions skip leading white space and would accept both.
  for (const char* option : {"-k", "-kabc", "-k1OOO", "-k1O", "-K5x", "-k 12", "-k12 ", "-k+", "-k-",
                             "-k+-5", "-k1.5", "-k1e3", "-k0x10", "-k\t7"}) {
    const CommandLine line = parse({option, "T", "a", "b"});
    EXPECT_EQ(line.action, CommandAction::option_error) << option;
    EXPECT_TRUE(line.message_on_stdout) << option;
    EXPECT_EQ(line.message, "You must provide an iteration value with the -k switch.\n") << option;
  }
  // A refused value ends the scan even when a valid -k follows it.
  EXPECT_EQ(parse({"-kabc", "-k5", "T", "a", "b"}).action, CommandAction::option_error);
}

// The default iteration count depends on the type: 10 normally, but 3 with -h. An explicit -k wins
// in either order, so "-k7 -hN" must give 7 and -h may not overwrite a count already given. The
// flags combine as bits: -h alone gives 4, and -w with -a brings it to 14. Giving both -s and -S
// still leaves 1, so the two do not add up.
TEST(CommandLine, EncryptionOptionsChooseTypeIterationsAndRecordSize) {
  const struct {
    // An initializer_list only refers to its elements. The array behind each row lives as long as
    // the table, so the rows are read in place.
    std::initializer_list<const char*> args;
    std::uint16_t type;
    int iterations;
    bool hotsync;
    std::uint8_t flags;
  } cases[] = {
      {{"-z"}, 0x0100, 10, false, 0},
      {{"-pPassword"}, 0x0300, 10, false, 0},
      {{"-hN"}, 0x0500, 3, true, 4},
      {{"-hN", "-k7"}, 0x0500, 7, true, 4},
      {{"-k7", "-hN"}, 0x0500, 7, true, 4},
      // -z never downgrades an encrypted type, in either order.
      {{"-pPassword", "-z"}, 0x0300, 10, false, 0},
      {{"-z", "-pPassword"}, 0x0300, 10, false, 0},
      {{"-hN", "-z"}, 0x0500, 3, true, 4},
      {{"-z", "-hN"}, 0x0500, 3, true, 4},
      {{"-hN", "-w", "-a"}, 0x0500, 3, true, 14},
      {{"-s", "-pPassword", "-S"}, 0x0300, 10, false, 1},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"palmdoc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Three positional arguments complete each row into an encoding command, which the action
    // check below relies on.
    for (const char* p : {"T", "a", "b"}) argv.push_back(p);
    const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    // The label is the row's first option only, so the four rows that begin with -hN print alike
    // on failure. Reading it needs at least one option in every row.
    ASSERT_EQ(line.action, CommandAction::encode) << *c.args.begin();
    // The enum's numeric value is compared because it is what goes into the file: the encryption
    // program tests read the same 0x0300 and 0x0500 from the start of the first record.
    EXPECT_EQ(static_cast<std::uint16_t>(line.settings.compression), c.type) << *c.args.begin();
    EXPECT_EQ(line.settings.iterations, c.iterations) << *c.args.begin();
    EXPECT_EQ(line.settings.hotsync(), c.hotsync) << *c.args.begin();
    EXPECT_EQ(line.settings.crypt_flags, c.flags) << *c.args.begin();
    EXPECT_TRUE(line.settings.uses_zlib());
    // No option in the table sets the record size. It follows from the zlib types, against 4096
    // for the plain conversion.
    EXPECT_EQ(line.settings.record_size, 8192);
  }
}

// Each plus is replaced in place, so "one+two+three" keeps its 13 characters. The last key has no
// plus and must come through unchanged; its 8 characters are the shortest password that -p
// accepts.
TEST(CommandLine, PlusInAKeyTextBecomesABlankOfTheSameLength) {
  EXPECT_EQ(std::string(parse({"-pone+two+three", "T", "a", "b"}).settings.key_text.bytes), "one two three");
  EXPECT_EQ(std::string(parse({"-habc+def", "T", "a", "b"}).settings.key_text.bytes), "abc def");
  EXPECT_EQ(std::string(parse({"-p12345678", "T", "a", "b"}).settings.key_text.bytes), "12345678");
}

TEST(CommandLine, OptionsAndPositionalArgumentsMixInAnyOrder) {
  // The lone dash and lone backslash at the end are neither refused nor kept as positional
  // arguments. After "--" a lone dash is kept, as the long option table shows.
  const CommandLine line = parse({"T", "-b", "a", "-V", "b", "-c", "-e", "-x", "-", "\\"});
  ASSERT_EQ(line.action, CommandAction::encode);
  EXPECT_FALSE(line.settings.clean);
  EXPECT_EQ(line.settings.compression, CompressionType::stored);
  EXPECT_TRUE(line.verbose);
  EXPECT_EQ(line.positional, (std::vector<std::string>{"T", "a", "b"}));

  // A dash before a digit is a positional argument; a backslash is a dash.
  const CommandLine numeric = parse({"-5", "\\b", "a", "b"});
  ASSERT_EQ(numeric.action, CommandAction::encode);
  EXPECT_EQ(numeric.positional[0], "-5");
  // The C++ literal "\\b" is one backslash and a b, so it must turn cleaning off just as -b does.
  EXPECT_FALSE(numeric.settings.clean);
}

// --best stands anywhere and changes nothing else; look-alikes are other,
// unknown long options and are refused.
TEST(CommandLine, BestStandsAnywhere) {
  for (const auto& args : {std::vector<const char*>{"--best", "-z", "T", "a", "b"},
                           std::vector<const char*>{"-z", "T", "a", "--best", "b"},
                           std::vector<const char*>{"-z", "T", "a", "b", "--best"}}) {
    // The rows are vectors, which the parse helper cannot take, so argv is put together here with
    // the program name first.
    std::vector<const char*> argv{"palmdoc"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(line.action, CommandAction::encode);
    EXPECT_TRUE(line.settings.best);
    EXPECT_TRUE(line.settings.uses_zlib());
    EXPECT_EQ(line.positional, (std::vector<std::string>{"T", "a", "b"}));
  }
  // A value on an option that takes none is an error with its own message, not an unknown option.
  const CommandLine valued = parse({"--best=yes", "T", "a", "b"});
  EXPECT_EQ(valued.action, CommandAction::option_error);
  EXPECT_FALSE(valued.message_on_stdout);
  EXPECT_EQ(valued.message, "The --best option takes no value.\n");
  // A shortened name, a lengthened one and one in capitals are all refused: long names must match
  // exactly, including case, while -K is accepted for -k. The suggestion is only printed; the
  // option is not applied.
  for (const char* other : {"--bes", "--bestest", "--BEST"}) {
    const CommandLine line = parse({other, "T", "a", "b"});
    EXPECT_EQ(line.action, CommandAction::option_error) << other;
    EXPECT_FALSE(line.message_on_stdout) << other;
    EXPECT_EQ(line.message, std::string("unknown option ") + other + " (did you mean --best?)\n");
  }
}

// Everything up to the last slash is cut off. A name without a slash is returned whole, a
// backslash does not separate components, and a path ending in a slash leaves an empty name.
TEST(CommandLine, ProgramNameIsTheLastSlashComponent) {
  EXPECT_EQ(program_name_from("/usr/local/bin/palmdoc"), "palmdoc");
  EXPECT_EQ(program_name_from("./tools/doc"), "doc");
  EXPECT_EQ(program_name_from("palmdoc"), "palmdoc");
  EXPECT_EQ(program_name_from("C:\\bin\\palmdoc.exe"), "C:\\bin\\palmdoc.exe");
  EXPECT_EQ(program_name_from("dir/"), "");
}

TEST(CommandLine, DecodeModeTakesOneOrTwoPositionalArguments) {
  EXPECT_EQ(parse({"-d", "f.pdb"}).action, CommandAction::decode);
  EXPECT_EQ(parse({"f.pdb", "-d", "f.txt"}).action, CommandAction::decode);
  EXPECT_EQ(parse({"-d", "f.pdb", "f.txt", "x"}).action, CommandAction::show_usage);
  EXPECT_EQ(parse({"-d"}).action, CommandAction::show_usage);
  // An empty input name counts as missing and brings up the usage, while an empty output name, as
  // in the next check, is accepted.
  EXPECT_EQ(parse({"-d", ""}).action, CommandAction::show_usage);
  EXPECT_EQ(parse({"-d", "f.pdb", ""}).action, CommandAction::decode);
}

// Long options stand anywhere, as --name or --name=value; one palmdoc does
// not know is refused; "--" ends the options.
TEST(CommandLine, LongOptionsForBookmarksAndInfo) {
  // --info takes precedence over -d and needs exactly one non-empty file name. The value in
  // --info=b.pdb joins the positional arguments, so --info=a.pdb followed by b.pdb makes two names
  // and shows the usage. An unknown option stops the scan at once, which is why that row expects
  // no positional arguments although T, a and b follow. Only the first "--" ends the options; a
  // second one is an ordinary name.
  const struct {
    std::vector<const char*> args;
    CommandAction action;
    bool bookmarks;
    std::vector<std::string> positional;
  } cases[] = {
      {{"--bookmarks", "T", "a", "b"}, CommandAction::encode, true, {"T", "a", "b"}},
      {{"T", "a", "b", "--bookmarks"}, CommandAction::encode, true, {"T", "a", "b"}},
      {{"-d", "--bookmarks", "b.pdb"}, CommandAction::decode, true, {"b.pdb"}},
      {{"--frobnicate", "--x=1", "T", "a", "b"}, CommandAction::option_error, false, {}},
      {{"--", "T", "a", "b"}, CommandAction::encode, false, {"T", "a", "b"}},
      {{"--bookmarks", "--", "-d", "--info", "-x.txt"}, CommandAction::encode, true, {"-d", "--info", "-x.txt"}},
      {{"-d", "--", "--", "-"}, CommandAction::decode, false, {"--", "-"}},
      {{"--info", "b.pdb"}, CommandAction::info, false, {"b.pdb"}},
      {{"b.pdb", "--info"}, CommandAction::info, false, {"b.pdb"}},
      {{"-d", "-v", "--info", "b.pdb"}, CommandAction::info, false, {"b.pdb"}},
      {{"--info=b.pdb"}, CommandAction::info, false, {"b.pdb"}},
      {{"--info"}, CommandAction::show_usage, false, {}},
      {{"--info", ""}, CommandAction::show_usage, false, {""}},
      {{"--info", "a.pdb", "b.pdb"}, CommandAction::show_usage, false, {"a.pdb", "b.pdb"}},
      {{"--info=a.pdb", "b.pdb"}, CommandAction::show_usage, false, {"a.pdb", "b.pdb"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"palmdoc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    const std::string what = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(line.action, c.action) << what;
    EXPECT_EQ(line.settings.bookmarks, c.bookmarks) << what;
    EXPECT_EQ(line.positional, c.positional) << what;
  }
}

// Bookmark records are never encrypted, so encoding with bookmarks under a
// key would give the text away; decoding an encrypted file with bookmarks
// is fine.
TEST(CommandLine, BookmarksAreRefusedWithEncryptionWhenEncoding) {
  const std::string message = "You cannot use the --bookmarks option together with the -p or -h option.\n";
  // The option order does not matter, so the conflict has to be judged on the whole line. The last
  // row shows that -p- counts as -p even though no password text stands on the command line.
  for (auto args : {std::vector<const char*>{"--bookmarks", "-psecret123", "T", "a", "b"},
                    std::vector<const char*>{"-hName", "T", "a", "b", "--bookmarks"},
                    std::vector<const char*>{"-p-", "--bookmarks", "T", "a", "b"}}) {
    std::vector<const char*> argv{"palmdoc"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, CommandAction::option_error) << args[0];
    EXPECT_FALSE(line.message_on_stdout) << args[0];
    EXPECT_EQ(line.message, message) << args[0];
  }
  EXPECT_EQ(parse({"-d", "-psecret123", "--bookmarks", "b.pdb"}).action, CommandAction::decode);
  const CommandLine valued = parse({"--bookmarks=yes", "T", "a", "b"});
  EXPECT_EQ(valued.action, CommandAction::option_error);
  EXPECT_FALSE(valued.message_on_stdout);
  EXPECT_EQ(valued.message, "The --bookmarks option takes no value.\n");
}

// The default character set depends on two options together: --info with --json gives UTF-8, while
// --info alone sets none.
TEST(CommandLine, InfoJsonReadsItsStringsAsUtf8UnlessTheCharsetIsNamed) {
  const CommandLine json = parse({"--info", "--json", "b.pdb"});
  ASSERT_EQ(json.action, CommandAction::info);
  EXPECT_TRUE(json.json);
  EXPECT_EQ(json.settings.charset, "UTF-8");
  // Another spelling of UTF-8 is accepted and kept as typed, not rewritten to the default's
  // spelling.
  EXPECT_EQ(parse({"--info", "--json", "--charset=utf8", "b.pdb"}).settings.charset, "utf8");
  EXPECT_EQ(parse({"--info", "b.pdb"}).settings.charset, "");
  const CommandLine other = parse({"--info", "--json", "--charset=CP1251", "b.pdb"});
  EXPECT_EQ(other.action, CommandAction::option_error);
  EXPECT_EQ(other.message, "The --info --json output is UTF-8; --charset can name only UTF-8 with it.\n");
}

// Where a command line breaks several rules, the first in the rules' order
// is said, in its own form.
TEST(CommandLine, TheFirstRuleBrokenIsSaidInItsForm) {
  // The order is that of the rules, not of the typing. In the fourth row -c and -z come first on
  // the line, yet the --reflow message is given because that rule is checked earlier. In the last
  // row --charset=auto is allowed, since the line encodes, so the -c conflict is what remains to
  // be reported. The stream belongs to the message: the -c conflict goes to standard output, the
  // long option messages do not.
  const struct {
    std::initializer_list<const char*> args;
    const char* message;
    bool on_stdout;
  } cases[] = {
      {{"-c", "-z", "T", "a", "b"}, "You cannot use the -c option together with the -z, -p or -h option.\n", true},
      {{"--json", "--title=x", "T", "a", "b"},
       "The --title option works only with --output-dir=DIR, which writes many files at once.\n", false},
      {{"--json", "--info", "--charset=auto", "b.pdb"},
       "The --charset=auto option works only when encoding; name the character set to show --info in.\n", false},
      {{"-c", "-z", "--reflow", "-d", "b.pdb"},
       "The --reflow option works only when encoding: it joins the lines of a text's paragraphs.\n", false},
      {{"-c", "-z", "--charset=auto", "T", "a", "b"},
       "You cannot use the -c option together with the -z, -p or -h option.\n", true},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, CommandAction::option_error) << *c.args.begin();
    EXPECT_EQ(line.message, c.message) << *c.args.begin();
    EXPECT_EQ(line.message_on_stdout, c.on_stdout) << *c.args.begin();
  }
  // A usage rule ahead of the settings' rules: too few arguments say the usage.
  EXPECT_EQ(parse({"--reflow", "-d"}).action, CommandAction::show_usage);
}

// A bare name and a name with nothing after the equals sign are the same mistake. The following
// argument is never taken as the value: "--jobs T" is an error, not a job count of T.
TEST(CommandLine, LongOptionsNeedingAValueSayWhichKind) {
  const struct {
    const char* arg;
    const char* message;
  } cases[] = {
      {"--charset", "The --charset option needs a character set: --charset=NAME.\n"},
      {"--palm-charset=", "The --palm-charset option needs a character set: --palm-charset=NAME.\n"},
      {"--output-dir", "The --output-dir option needs a directory: --output-dir=DIR.\n"},
      {"--title=", "The --title option needs a title: --title=TEXT.\n"},
      {"--jobs", "The --jobs option needs a number: --jobs=N.\n"},
      {"--report", "The --report option needs a file: --report=FILE.\n"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse({c.arg, "T", "a", "b"});
    EXPECT_EQ(line.action, CommandAction::option_error) << c.arg;
    EXPECT_EQ(line.message, c.message) << c.arg;
    EXPECT_FALSE(line.message_on_stdout) << c.arg;
  }
}

// The loop runs over the program's own list, so a new long option is covered without a change
// here. It does require that a name with an x added is not itself an option and is closest to the
// name it came from: --bestx must suggest --best.
TEST(CommandLine, SuggestionsComeFromTheKnownNames) {
  for (const std::string& name : long_option_names()) {
    // The listed names carry their two dashes. The expected message below relies on this, as it
    // adds none.
    ASSERT_EQ(name.substr(0, 2), "--");
    const std::string typo = name + "x";
    const CommandLine line = parse({typo.c_str(), "T", "a", "b"});
    EXPECT_EQ(line.message, "unknown option " + typo + " (did you mean " + name + "?)\n") << typo;
  }
}

}  // namespace
