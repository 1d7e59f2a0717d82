// The program's own long options as users meet them: a mistyped option is
// refused with the nearest name instead of being ignored, "--" ends the
// options, letters the one-letter rule drops are warned about, --help lists
// everything, errors go to standard error, and a command line whose
// arguments came in the wrong order says what was expected.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc;
using namespace palmdoc::cli;

namespace {

using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::run_palmdoc;
using testsupport::write_file;

const std::string usage = usage_text("palmdoc");

TEST(LongOptions, UnknownOnesAreRefusedBeforeAnyFileIsTouched) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("Some text.\n"));
  const struct {
    std::string option;
    const char* message;
  } cases[] = {
      {"--chrset=UTF-8", "palmdoc: unknown option --chrset=UTF-8 (did you mean --charset?)\n"},
      {"--bookmark", "palmdoc: unknown option --bookmark (did you mean --bookmarks?)\n"},
      {"--palm", "palmdoc: unknown option --palm (did you mean --palm-charset?)\n"},
      {"--forse", "palmdoc: unknown option --forse (did you mean --force?)\n"},
      {"--Best", "palmdoc: unknown option --Best (did you mean --best?)\n"},
      {"--frobnicate", "palmdoc: unknown option --frobnicate (--help lists the options)\n"},
      {"--force=yes", "palmdoc: The --force option takes no value.\n"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{c.option, "T", dir.file("in.txt"), dir.file("out.pdb")},
          std::vector<std::string>{"T", dir.file("in.txt"), dir.file("out.pdb"), c.option}}) {
      const ProgramResult r = run_palmdoc(args);
      EXPECT_EQ(r.exit_code, 1) << c.option;
      EXPECT_EQ(r.err, c.message);
      EXPECT_EQ(r.out, "") << c.option;
      EXPECT_FALSE(file_exists(dir.file("out.pdb"))) << c.option;
    }
  }
}

// palmdoc's own option errors are diagnostics: on standard error with the
// program's name, never in the text a redirection collects.
TEST(LongOptions, TheirErrorsGoToStandardError) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-d", "--charset=auto", "x.pdb"},
       "palmdoc: The --charset=auto option works only when encoding; name the character set to decode to.\n"},
      {{"--charset=", "T", "a", "b"}, "palmdoc: The --charset option needs a character set: --charset=NAME.\n"},
      {{"--palm-charset=CP1251", "T", "a", "b"},
       "palmdoc: The --palm-charset option needs the --charset option: without it no text is converted.\n"},
      {{"--bookmarks", "-pPassword", "T", "a", "b"},
       "palmdoc: You cannot use the --bookmarks option together with the -p or -h option.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
}

// A file whose name begins with a dash can be converted after "--".
TEST(LongOptions, DoubleDashEndsTheOptions) {
  ScratchDir dir;
  write_file(dir.file("-v.txt"), std::string("Dashing.\n"));
  ProgramRun run = testsupport::palmdoc_run({"--", "-T", "-v.txt", "-v.pdb"});
  run.working_directory = dir.path().string();
  const ProgramResult encoded = testsupport::run_program(run);
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_EQ(encoded.err, "");
  const auto doc = read_file(dir.file("-v.pdb"));
  ASSERT_GE(doc.size(), 2u);
  EXPECT_EQ(std::string(doc.begin(), doc.begin() + 2), "-T");
  run.args = {"-d", "--", "-v.pdb"};
  const ProgramResult decoded = testsupport::run_program(run);
  EXPECT_EQ(decoded.exit_code, 0);
  EXPECT_EQ(decoded.out, "Dashing.\n");
}

// Only an option's second character counts; when that drops letters, the
// run goes on as it always did, and says so on standard error.
TEST(ShortOptions, DroppedLettersAreWarnedAbout) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("Some text.\n"));
  const std::string in = dir.file("in.txt"), out = dir.file("out.pdb");
  const struct {
    std::string option;
    const char* warning;  // empty: none
  } cases[] = {
      {"-bz", "palmdoc: -bz: only -b is read; give each option on its own (-b -z)\n"},
      {"\\bc", "palmdoc: \\bc: only \\b is read; give each option on its own (\\b \\c)\n"},
      {"-bxy", "palmdoc: -bxy: only -b is read; give each option on its own\n"},
      // A p or h among the dropped letters may start a password: not shown.
      {"-bpSecret123", "palmdoc: -bp...: only -b is read; give each option on its own (-b -p...)\n"},
      {"-b", ""},
      {"-k5", ""},
      {"-e", ""},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc({c.option, "T", in, out});
    EXPECT_EQ(r.exit_code, 0) << c.option << r.err;
    EXPECT_EQ(r.err, c.warning);
    EXPECT_EQ(r.out, "");
  }
  // Options whose rest is a value, and the version, drop nothing.
  EXPECT_EQ(run_palmdoc({"-pPassword1", "T", in, out}).err, "");
  EXPECT_EQ(run_palmdoc({"-hName", "T", in, out}).err, "");
  EXPECT_EQ(run_palmdoc({"-VERSION"}).err, "");
}

std::string file_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The options --help lists: the first word of each indented line that
// starts with a dash, and the other spellings after a comma.
std::vector<std::string> options_in_help(const std::string& help) {
  std::vector<std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      const bool more = !word.empty() && word.back() == ',';
      if (more) word.pop_back();
      if (word.rfind("-", 0) != 0) break;
      // -pPASSWORD is -p; --charset=NAME and --info[=DOC_FILE] are their names.
      std::size_t end = word.find_first_of("=[");
      if (word.size() > 2 && word[1] != '-' && word != "-version" && word != "-p-") end = 2;
      options.push_back(word.substr(0, end));
      if (!more) break;
    }
  }
  return options;
}

TEST(Help, ListsEveryOptionOnStandardOutput) {
  const ProgramResult r = run_palmdoc({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> listed = options_in_help(r.out);
  for (const std::string& name : long_option_names()) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
  }
  for (const char* letter : {"-a", "-b", "-c", "-d", "-e", "-h", "-k", "-p", "-s", "-v", "-w", "-z", "-?",
                             "-version", "-p-", "--"}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), letter), listed.end()) << letter;
  }
  EXPECT_NE(r.out.find("Examples:"), std::string::npos);
  EXPECT_NE(r.out.find("man palmdoc"), std::string::npos);
  // The short usage text stays what -? prints.
  EXPECT_EQ(run_palmdoc({"-?"}).err, usage);
}

// Every option --help lists is documented in the manual and in the options
// reference that the README links to.
TEST(Help, EveryOptionItListsIsDocumented) {
  const ProgramResult r = run_palmdoc({"--help"});
  const std::string man = file_text(std::string(PALMDOC_SOURCE_DIR) + "/man/palmdoc.1");
  const std::string reference = file_text(std::string(PALMDOC_SOURCE_DIR) + "/docs/options.md");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(reference.empty());
  for (const std::string& option : options_in_help(r.out)) {
    // The manual escapes its dashes.
    std::string in_man;
    for (char c : option) in_man += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(in_man), std::string::npos) << option << " is not in the man page";
    EXPECT_NE(reference.find(option), std::string::npos) << option << " is not in docs/options.md";
  }
}

TEST(Usage, ArgumentsInTheWrongOrderSayWhatWasExpected) {
  ScratchDir dir;
  write_file(dir.file("book.txt"), std::string("Text.\n"));
  ProgramRun run = testsupport::palmdoc_run({"book.txt", "book.pdb"});
  run.working_directory = dir.path().string();
  const ProgramResult r = testsupport::run_program(run);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, usage + "\npalmdoc: expected a title, then the text file, then the Doc file\n");
  EXPECT_FALSE(file_exists(dir.file("book.pdb")));
  // Two arguments that do not start with a text file get the usage alone.
  run.args = {"Title", "book.txt"};
  EXPECT_EQ(testsupport::run_program(run).err, usage);
}

}  // namespace
