// The program over the table of refused settings that every entry point's
// tests read: each case the command line can express ends with its
// historical message on standard error, exit code 1, and no file written.
// The rules are the library's; the program only words them.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/settings_rule_cases.h"
#include "support/test_support.h"

namespace {

using testsupport::ProgramResult;
using testsupport::ScratchDir;

TEST(SettingsRulesProgram, EveryCaseEndsWithItsMessageBeforeAnyFileIsTouched) {
  ScratchDir dir;
  testsupport::write_file(dir.file("in.txt"), std::string("CHAPTER I\n\nSome text.\n"));
  ASSERT_EQ(testsupport::run_palmdoc({"T", dir.file("in.txt"), dir.file("in.pdb")}).exit_code, 0);
  int run = 0;
  for (const testsupport::SettingsRuleCase& c : testsupport::settings_rule_cases()) {
    if (c.program.empty()) continue;  // settings no command line can give
    SCOPED_TRACE(c.name);
    ++run;
    std::vector<std::string> args;
    if (c.decoding) args.push_back("-d");
    args.insert(args.end(), c.program.begin(), c.program.end());
    if (c.decoding) {
      args.insert(args.end(), {dir.file("in.pdb"), dir.file("out.txt")});
    } else {
      args.insert(args.end(), {"T", dir.file("in.txt"), dir.file("out.pdb")});
    }
    const ProgramResult r = testsupport::run_palmdoc(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "palmdoc: " + c.message + "\n");
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt")));
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb")));
  }
  EXPECT_GT(run, 0);
}

// The same rules over many files: refused before the output folder is made.
TEST(SettingsRulesProgram, ManyFilesAreRefusedBeforeTheFolderIsMade) {
  ScratchDir dir;
  testsupport::write_file(dir.file("in.txt"), std::string("Some text.\n"));
  const ProgramResult r = testsupport::run_palmdoc(
      {"--charset=UTF-8", "--palm-charset=UTF-16", "--output-dir=" + dir.file("out"), dir.file("in.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "palmdoc: UTF-16 cannot be a Palm character set: Palm readers need ASCII text to stay ASCII\n");
  EXPECT_FALSE(testsupport::file_exists(dir.file("out")));
}

}  // namespace
