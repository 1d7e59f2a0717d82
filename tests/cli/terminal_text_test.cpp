// Bytes from a file or a file name on the terminal: the escaping itself,
// byte by byte, and the places the program prints such bytes (the verbose
// title, the --info lines, file names in messages) with crafted books whose
// titles and bookmark names hold escape sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "support/doc_builder.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc;
using namespace palmdoc::cli;

namespace {

using testsupport::bookmark_record;
using testsupport::DocBuilder;
using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::to_bytes;
using testsupport::write_file;

using testsupport::run_palmdoc;

TEST(Escaped, ControlsInEveryFormAreWrittenAsHexAndTextIsKept) {
  const struct {
    const char* name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"C0 and DEL", std::string("a\0b\x1B[2J\x07\x7F", 9), "a\\x00b\\x1B[2J\\x07\\x7F"},
      {"raw C1 bytes", "\x80\x85\x9B" "2J\x9F", "\\x80\\x85\\x9B2J\\x9F"},
      {"C1 as UTF-8", "\xC2\x80 \xC2\x9B" "2J \xC2\x9F", "\\xC2\\x80 \\xC2\\x9B2J \\xC2\\x9F"},
      {"Latin-1 letters and NBSP", "Caf\xE9 \xA0\xFF", "Caf\xE9 \xA0\xFF"},
      {"UTF-8 just past the C1 controls", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
      // Their continuation bytes lie in 0x80-0x9F, but inside a character.
      {"UTF-8 with continuation bytes 0x80-0x9F", "\xE2\x82\xAC \xE3\x82\xA2 \xF0\x9F\x98\x80",
       "\xE2\x82\xAC \xE3\x82\xA2 \xF0\x9F\x98\x80"},
      {"overlong form of U+009B", "\xC0\x9B" "2J", "\xC0\\x9B2J"},
      {"three-byte overlong of U+009B", "\xE0\x82\x9B", "\xE0\\x82\\x9B"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\\x80"},
      {"character cut at the end", "x\xE2\x82", "x\xE2\\x82"},
      {"lead byte before a C1 control", "\xC3\x9B", "\xC3\x9B"},
      {"backslash", "a\\b", "a\\\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.bytes, false), c.shown) << c.name;
  }
  EXPECT_EQ(escaped("say \"hi\"", true), "say \\\"hi\\\"");
  EXPECT_EQ(escaped("say \"hi\"", false), "say \"hi\"");
}

// No byte that starts a control sequence may reach the terminal: ESC, and
// CSI/OSC/DCS in both their raw and their UTF-8 forms.
void expect_no_control_bytes(const std::string& printed, const std::string& where) {
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const auto b = static_cast<unsigned char>(printed[i]);
    const bool c1_in_utf8 = b == 0xC2 && i + 1 < printed.size() &&
                            (static_cast<unsigned char>(printed[i + 1]) & 0xE0) == 0x80;
    EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7F || (b >= 0x80 && b < 0xA0) || c1_in_utf8)
        << where << ": byte " << static_cast<int>(b) << " at " << i;
  }
}

TEST(TerminalEscapes, CraftedTitlesAndNamesReachTheTerminalEscaped) {
  const struct {
    const char* name;
    std::string title;
    std::string shown;
  } titles[] = {
      {"OSC window title and clear screen", "\x1B]0;PWNED\x07\x1B[2J", "\\x1B]0;PWNED\\x07\\x1B[2J"},
      {"OSC 52 clipboard", "\x1B]52;c;aGk=\x07", "\\x1B]52;c;aGk=\\x07"},
      {"raw CSI", "\x9B" "2J\x9D" "0;x\x9C", "\\x9B2J\\x9D0;x\\x9C"},
      {"UTF-8 CSI", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
  };
  for (const auto& t : titles) {
    DocBuilder b;
    b.title = t.title;
    b.text_records = {to_bytes("text")};
    b.trailing_records = {bookmark_record(t.title.substr(0, 15), 0)};
    ScratchDir dir;
    write_file(dir.file("esc.pdb"), b.build());

    ProgramResult r = run_palmdoc({"-d", "-v", dir.file("esc.pdb"), dir.file("out.txt")});
    EXPECT_EQ(r.exit_code, 0) << t.name << ": " << r.err;
    EXPECT_EQ(r.err, "palmdoc: decoding \"" + t.shown + "\": 0\n") << t.name;
    expect_no_control_bytes(r.err, std::string(t.name) + ", -v");

    r = run_palmdoc({"--info", dir.file("esc.pdb")});
    EXPECT_EQ(r.exit_code, 0) << t.name << ": " << r.err;
    EXPECT_NE(r.out.find("title: " + t.shown + "\n"), std::string::npos) << t.name << ": " << r.out;
    EXPECT_NE(r.out.find("bookmark: 0 \"" + escaped(t.title.substr(0, 15), true) + "\"\n"), std::string::npos)
        << t.name << ": " << r.out;
    expect_no_control_bytes(r.out, std::string(t.name) + ", --info");
  }
}

// The creator is four bytes of the file like any other (the type is one of
// two for a Doc file).
TEST(TerminalEscapes, CreatorIsEscaped) {
  DocBuilder b;
  b.creator = "\x9B" "2J\xC2";
  b.compression = 2;
  b.text_records = {to_bytes("text")};
  ScratchDir dir;
  write_file(dir.file("odd.pdb"), b.build());
  const ProgramResult r = run_palmdoc({"--info", dir.file("odd.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("creator: \\x9B2J\xC2\n"), std::string::npos) << r.out;
  expect_no_control_bytes(r.out, "--info");
}

// A file's name can come from anybody too (a download, an archive, a
// directory listing expanded by the shell).
TEST(TerminalEscapes, FileNamesInMessagesAreEscaped) {
  ScratchDir dir;
  const std::string crafted = dir.file("a\x1B]0;x\x07\xC2\x9B.pdb");
  const std::string shown = dir.file("a\\x1B]0;x\\x07\\xC2\\x9B.pdb");
  ProgramResult r = run_palmdoc({"--info", crafted});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "palmdoc: can not open " + shown + " for input\npalmdoc: " + shown +
                       ": No such file or directory\n");

  write_file(crafted, std::string(100, 't'));
  r = run_palmdoc({"-d", crafted, dir.file("out.txt")});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.err, "palmdoc: " + shown + " is not a Doc file\n");

  write_file(dir.file("in.txt"), std::string("text"));
  r = run_palmdoc({"Title", dir.file("in.txt"), crafted});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "palmdoc: " + shown + " exists and is not a Doc file; --force replaces it\n");

  std::string utf8;
  for (int i = 0; i < 1234; ++i) utf8 += "\xC3\xA9";
  write_file(crafted + ".txt", utf8);
  r = run_palmdoc({"Title", crafted + ".txt", dir.file("out.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "palmdoc: note: " + shown +
                       ".txt is UTF-8 text; Palm readers will show its 1,234 non-ASCII characters wrongly. "
                       "Convert them with --charset=UTF-8 (or --book).\n");
}

}  // namespace
