// Encoding a text without a character set: when the text is UTF-8 with
// characters beyond ASCII, palmdoc says once, after the run, that Palm
// readers will show them wrongly, and writes the same book it always does.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/test_support.h"

namespace {

using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::run_palmdoc;
using testsupport::write_file;

TEST(Utf8Note, UtfEightTextWithoutACharacterSetIsNotedOnce) {
  ScratchDir dir;
  std::string many;
  for (int k = 0; k < 1234; ++k) many += "\xC3\xA9 ";
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> options;
    std::string note;  // empty: none
  } cases[] = {
      {"UTF-8", "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve.\n", {}, "3 non-ASCII characters"},
      {"a byte-order mark alone", "\xEF\xBB\xBFPlain.\n", {}, "1 non-ASCII character"},
      {"thousands", many, {}, "1,234 non-ASCII characters"},
      {"ASCII", "Plain.\n", {}, ""},
      {"Latin-1", "Caf\xE9.\n", {}, ""},
      {"converted", "Caf\xC3\xA9.\n", {"--charset=UTF-8"}, ""},
  };
  for (const auto& c : cases) {
    write_file(dir.file("in.txt"), c.text);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"T", dir.file("in.txt"), dir.file("out.pdb")});
    const ProgramResult r = run_palmdoc(args);
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    if (c.note.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      EXPECT_EQ(r.err, "palmdoc: note: " + dir.file("in.txt") + " is UTF-8 text; Palm readers will show its " +
                           c.note + " wrongly. Convert them with --charset=UTF-8.\n")
          << c.what;
    }
    if (c.options.empty()) {
      // The bytes are kept as they are, the byte-order mark among them.
      EXPECT_EQ(run_palmdoc({"-d", dir.file("out.pdb")}).out, c.text) << c.what;
    }
  }
}

}  // namespace

namespace {

// A UTF-8 byte-order mark is no character of the book: converting from
// UTF-8 leaves it out (and counts it nowhere); without a conversion every
// byte is kept, the mark too. A bad byte after it is reported at its offset
// in the file.
TEST(Utf8Note, ByteOrderMarkIsLeftOutWhenConvertingFromUtf8) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("\xEF\xBB\xBFPlain.\n"));
  for (const char* charset : {"--charset=UTF-8", "--charset=auto"}) {
    const ProgramResult r = run_palmdoc({charset, "T", dir.file("in.txt"), dir.file("out.pdb")});
    EXPECT_EQ(r.exit_code, 0) << charset;
    EXPECT_EQ(r.err.find("no equivalent"), std::string::npos) << charset << r.err;
    EXPECT_EQ(run_palmdoc({"-d", dir.file("out.pdb")}).out, "Plain.\n") << charset;
  }
  write_file(dir.file("bad.txt"), std::string("\xEF\xBB\xBFok \xFF\n"));
  const ProgramResult bad = run_palmdoc({"--charset=UTF-8", "T", dir.file("bad.txt"), dir.file("bad.pdb")});
  EXPECT_EQ(bad.exit_code, 4);
  EXPECT_NE(bad.err.find("the bytes at offset 6 are not a character"), std::string::npos) << bad.err;
}

}  // namespace
