// Text in UTF-8 and Palm text on a UTF-8 terminal, when the user named no
// character set: encoding a UTF-8 text with characters beyond ASCII, or
// decoding Palm characters to a terminal that shows UTF-8, is noted once
// after the run, and every byte written stays the same.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
                           c.note + " wrongly. Convert them with --charset=UTF-8 (or --book).\n")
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

namespace {

// Runs palmdoc with standard output on a terminal (a pseudo-terminal) under
// a UTF-8 locale, standard error on a pipe; returns standard error.
std::string stderr_with_terminal_output(const std::vector<std::string>& args) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return "pipe failed";
  int terminal = -1;
  testsupport::ArgumentVector argv("palmdoc", args);
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    close(err_pipe[1]);
    setenv("LC_ALL", "C.UTF-8", 1);
    execv(PALMDOC_BINARY, argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  // Drain the terminal so that the child never blocks on it.
  char buf[4096];
  while (read(terminal, buf, sizeof buf) > 0) {
  }
  std::string err;
  ssize_t n;
  while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
  close(err_pipe[0]);
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  return err;
}

TEST(Utf8Note, DecodingPalmCharactersToAUtf8TerminalIsNoted) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("Caf\xE9 \x93quoted\x94.\n"));
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("book.pdb")}).exit_code, 0);
  write_file(dir.file("plain.txt"), std::string("Plain.\n"));
  ASSERT_EQ(run_palmdoc({"T", dir.file("plain.txt"), dir.file("plain.pdb")}).exit_code, 0);

  EXPECT_EQ(stderr_with_terminal_output({"-d", dir.file("book.pdb")}),
            "palmdoc: note: the text holds 3 bytes above 0x7F, which this terminal does not show as the Palm "
            "characters they are; --charset=UTF-8 converts them.\n");
  // Not when the text is ASCII, when it is converted, or when it goes elsewhere.
  EXPECT_EQ(stderr_with_terminal_output({"-d", dir.file("plain.pdb")}), "");
  EXPECT_EQ(stderr_with_terminal_output({"-d", "--charset=UTF-8", dir.file("book.pdb")}), "");
  EXPECT_EQ(stderr_with_terminal_output({"-d", dir.file("book.pdb"), dir.file("out.txt")}), "");
  EXPECT_EQ(run_palmdoc({"-d", dir.file("book.pdb")}).err, "");
}

}  // namespace
