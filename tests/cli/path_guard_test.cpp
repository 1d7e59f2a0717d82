// The guards against ordinary mistakes, run as a user runs them: swapped
// arguments, a glob that puts a file of the wrong kind last, and the output
// naming the input through any path. Each case runs in a fresh directory of
// the same files; a refused run must leave every file in it byte for byte as
// it was, and a run that goes ahead changes only its output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"


namespace {

using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

const std::string source_text = "The source text.\nIts second line.\n";
const std::string other_text = "Another text, somebody's notes.\n";

ProgramResult palmdoc_in(const ScratchDir& dir, std::vector<std::string> args, std::string input = {}) {
  ProgramRun run = testsupport::palmdoc_run(std::move(args), std::move(input));
  run.working_directory = dir.path().string();
  return testsupport::run_program(run);
}

// Runs a shell command line in the directory, with "palmdoc" standing for
// the built program, for redirections the run helper cannot set up.
ProgramResult shell_in(const ScratchDir& dir, const std::string& command) {
  ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "palmdoc() { \"$0\" \"$@\"; }; " + command, PALMDOC_BINARY};
  run.working_directory = dir.path().string();
  return testsupport::run_program(run);
}

bool is_doc_file(const Bytes& bytes) {
  return bytes.size() >= 78 && (std::equal(bytes.begin() + 60, bytes.begin() + 64, "TEXt") ||
                                std::equal(bytes.begin() + 60, bytes.begin() + 64, "zDoc"));
}

// The files every case starts from:
//   s.txt, b.txt   texts; link.txt a symbolic link and hard.txt a hard link to s.txt
//   empty.txt      an empty file
//   short.bin      a few bytes, too short for a database header
//   a.pdb, c.pdb   Doc files of s.txt and b.txt; z.pdb a zlib Doc file of s.txt
//   tealdoc.pdb    a Doc file of another reader (type "TEXt", creator "TlDc")
//   link.pdb       a symbolic link to a.pdb
void lay_out_files(const ScratchDir& dir) {
  write_file(dir.file("s.txt"), source_text);
  write_file(dir.file("b.txt"), other_text);
  write_file(dir.file("empty.txt"), std::string());
  write_file(dir.file("short.bin"), std::string("PK\x03\x04", 4));
  ASSERT_EQ(symlink("s.txt", dir.file("link.txt").c_str()), 0);
  ASSERT_EQ(link(dir.file("s.txt").c_str(), dir.file("hard.txt").c_str()), 0);
  ASSERT_EQ(palmdoc_in(dir, {"S", "s.txt", "a.pdb"}).exit_code, 0);
  ASSERT_EQ(palmdoc_in(dir, {"B", "b.txt", "c.pdb"}).exit_code, 0);
  ASSERT_EQ(palmdoc_in(dir, {"-z", "S", "s.txt", "z.pdb"}).exit_code, 0);
  Bytes teal = read_file(dir.file("c.pdb"));
  std::copy_n("TlDc", 4, teal.begin() + 64);
  write_file(dir.file("tealdoc.pdb"), teal);
  ASSERT_EQ(symlink("a.pdb", dir.file("link.pdb").c_str()), 0);
}

// Every entry of the directory: a file's bytes, or a link's target.
std::map<std::string, Bytes> snapshot(const ScratchDir& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) {
      files[name] = testsupport::to_bytes("-> " + std::filesystem::read_symlink(e.path()).string());
    } else {
      files[name] = read_file(e.path().string());
    }
  }
  return files;
}

// What a file holds as text: its bytes, or what it decodes to when it is a Doc file.
// What a file holds as text: a Doc file decoded, any other file as it is.
std::string shown_text(const ScratchDir& dir, const std::string& name) {
  const Bytes bytes = read_file(dir.file(name));
  if (is_doc_file(bytes)) return palmdoc_in(dir, {"-d", name}).out;
  return std::string(bytes.begin(), bytes.end());
}

struct GuardCase {
  std::vector<std::string> args;
  int exit_code;
  std::string err;                     // the whole of standard error
  std::optional<std::string> changed;  // the one file that a run going ahead writes
  std::string changed_text;            // what it then holds (decoded, for a Doc file)
};

// Runs each case in a fresh directory. Standard input holds a password line,
// so that a -p- run that got so far would go on.
void run_cases(const std::vector<GuardCase>& cases) {
  for (const GuardCase& c : cases) {
    std::string line = "palmdoc";
    for (const auto& a : c.args) line += " " + a;
    ScratchDir dir;
    lay_out_files(dir);
    auto before = snapshot(dir);
    const ProgramResult r = palmdoc_in(dir, c.args, "password\n");
    EXPECT_EQ(r.exit_code, c.exit_code) << line << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.out, "") << line;
    auto after = snapshot(dir);
    if (c.changed) {
      ASSERT_TRUE(after.count(*c.changed)) << line;
      EXPECT_EQ(shown_text(dir, *c.changed), c.changed_text) << line;
      before.erase(*c.changed);
      after.erase(*c.changed);
    }
    EXPECT_EQ(after, before) << line;  // nothing else touched, added or left behind
  }
}

std::string same_file(const std::string& input, const std::string& output) {
  return "palmdoc: " + input + " and " + output + " are the same file\n";
}

std::string already_doc(const std::string& input) {
  return "palmdoc: " + input + " is already a Doc file; palmdoc -d decodes it (--force encodes it as text)\n";
}

std::string not_doc(const std::string& output) {
  return "palmdoc: " + output + " exists and is not a Doc file; --force replaces it\n";
}

std::string is_doc(const std::string& output) {
  return "palmdoc: " + output + " is a Doc file; --force replaces it with the text\n";
}

TEST(PathGuards, OutputThatIsTheInputIsRefusedThroughAnyPathEvenWithForce) {
  run_cases({
      {{"T", "s.txt", "s.txt"}, 3, same_file("s.txt", "s.txt"), {}, {}},
      {{"-d", "a.pdb", "a.pdb"}, 3, same_file("a.pdb", "a.pdb"), {}, {}},
      {{"-d", "a.pdb", "./a.pdb"}, 3, same_file("a.pdb", "./a.pdb"), {}, {}},
      {{"T", "s.txt", "link.txt"}, 3, same_file("s.txt", "link.txt"), {}, {}},
      {{"T", "link.txt", "hard.txt"}, 3, same_file("link.txt", "hard.txt"), {}, {}},
      {{"-d", "link.pdb", "a.pdb"}, 3, same_file("link.pdb", "a.pdb"), {}, {}},
      {{"--force", "T", "s.txt", "s.txt"}, 3, same_file("s.txt", "s.txt"), {}, {}},
      {{"-d", "a.pdb", "link.pdb", "--force"}, 3, same_file("a.pdb", "link.pdb"), {}, {}},
      // Refused before the password is asked for.
      {{"-p-", "T", "s.txt", "hard.txt"}, 3, same_file("s.txt", "hard.txt"), {}, {}},
  });
}

TEST(PathGuards, EncodingADocFileIsRefusedUnlessForced) {
  run_cases({
      // The arguments swapped: the Doc file given as the text, the text as the output.
      {{"Book", "a.pdb", "s.txt"}, 1, already_doc("a.pdb"), {}, {}},
      {{"Book", "a.pdb", "new.pdb"}, 1, already_doc("a.pdb"), {}, {}},
      {{"-z", "Book", "z.pdb", "new.pdb"}, 1, already_doc("z.pdb"), {}, {}},
      {{"Book", "tealdoc.pdb", "new.pdb"}, 1, already_doc("tealdoc.pdb"), {}, {}},
      {{"-pPassword", "Book", "link.pdb", "c.pdb"}, 1, already_doc("link.pdb"), {}, {}},
      {{"-p-", "Book", "a.pdb", "c.pdb"}, 1, already_doc("a.pdb"), {}, {}},
  });
  // --force stores the Doc file's bytes as the text (-b keeps every byte).
  ScratchDir dir;
  lay_out_files(dir);
  const Bytes doc = read_file(dir.file("a.pdb"));
  const ProgramResult r = palmdoc_in(dir, {"--force", "-b", "Book", "a.pdb", "new.pdb"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(shown_text(dir, "new.pdb"), std::string(doc.begin(), doc.end()));
}

TEST(PathGuards, ReplacingAFileOfTheOtherKindIsRefusedUnlessForced) {
  run_cases({
      // palmdoc Book *.txt, with a.txt and b.txt: b.txt would become a Doc file.
      {{"Book", "s.txt", "b.txt"}, 3, not_doc("b.txt"), {}, {}},
      {{"Book", "s.txt", "short.bin"}, 3, not_doc("short.bin"), {}, {}},
      {{"-pPassword", "Book", "s.txt", "b.txt"}, 3, not_doc("b.txt"), {}, {}},
      {{"-p-", "Book", "s.txt", "b.txt"}, 3, not_doc("b.txt"), {}, {}},
      {{"--forced", "Book", "s.txt", "b.txt"}, 1, "palmdoc: unknown option --forced (did you mean --force?)\n", {}, {}},  // only --force itself
      // palmdoc -d *.pdb, with a.pdb and c.pdb: c.pdb would become a text.
      {{"-d", "a.pdb", "c.pdb"}, 3, is_doc("c.pdb"), {}, {}},
      {{"-d", "a.pdb", "tealdoc.pdb"}, 3, is_doc("tealdoc.pdb"), {}, {}},
      {{"-d", "c.pdb", "link.pdb"}, 3, is_doc("link.pdb"), {}, {}},
      {{"-d", "c.pdb", "z.pdb"}, 3, is_doc("z.pdb"), {}, {}},
      // A file of the same kind is replaced as before; so is an empty file.
      {{"Book", "b.txt", "a.pdb"}, 0, "", "a.pdb", other_text},
      {{"-z", "Book", "b.txt", "tealdoc.pdb"}, 0, "", "tealdoc.pdb", other_text},
      {{"-d", "c.pdb", "b.txt"}, 0, "", "b.txt", other_text},
      {{"Book", "s.txt", "empty.txt"}, 0, "", "empty.txt", source_text},
      {{"-d", "a.pdb", "empty.txt"}, 0, "", "empty.txt", source_text},
      {{"Book", "s.txt", "new.pdb"}, 0, "", "new.pdb", source_text},
      // --force, anywhere on the line, replaces a file of the other kind.
      {{"--force", "Book", "s.txt", "b.txt"}, 0, "", "b.txt", source_text},
      {{"Book", "s.txt", "short.bin", "--force"}, 0, "", "short.bin", source_text},
      {{"-d", "--force", "c.pdb", "a.pdb"}, 0, "", "a.pdb", other_text},
      // Outputs that are not regular files are written as they stand.
      {{"Book", "s.txt", "/dev/null"}, 0, "", {}, {}},
      {{"-d", "a.pdb", "/dev/null"}, 0, "", {}, {}},
  });
}

// /dev/stdout and /dev/fd/N write to the descriptor the shell opened, without
// truncating or replacing it, so they are never refused, whatever file the
// shell opened for them.
TEST(PathGuards, DescriptorNamesAreNeverRefused) {
  ScratchDir dir;
  lay_out_files(dir);
  const Bytes c_pdb = read_file(dir.file("c.pdb"));
  ProgramResult r = shell_in(dir, "palmdoc Book s.txt /dev/stdout >> b.txt");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Bytes b = read_file(dir.file("b.txt"));
  ASSERT_GT(b.size(), other_text.size());
  EXPECT_EQ(std::string(b.begin(), b.begin() + static_cast<long>(other_text.size())), other_text);
  EXPECT_TRUE(is_doc_file(Bytes(b.begin() + static_cast<long>(other_text.size()), b.end())));

  r = shell_in(dir, "palmdoc -d a.pdb /dev/fd/3 3>> c.pdb");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Bytes expected = c_pdb;
  expected.insert(expected.end(), source_text.begin(), source_text.end());
  EXPECT_EQ(read_file(dir.file("c.pdb")), expected);

  // A descriptor the shell opened on a file does not hide that it is the input.
  const auto before = snapshot(dir);
  r = shell_in(dir, "palmdoc T /dev/stdin s.txt < s.txt");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, same_file("/dev/stdin", "s.txt"));
  EXPECT_EQ(snapshot(dir), before);
}

}  // namespace
