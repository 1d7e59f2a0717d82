// --bookmarks as users run it: a book with tags goes in, its bookmarks come
// back as tags, from a file or a pipe; the refusals and their exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/charset_convert.h"
#include "support/charset_skips.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::text_of_file;
using testsupport::write_file;

using testsupport::run_palmdoc;

const std::string book =
    "<* Contents *>Contents\n"
    "Chapter 1. The harbour\nShips came in.\n"
    "Chapter 2. The storm<* Storm *>\nWaves.\n"
    "<Chapter>\n";

TEST(Bookmarks, BookGoesRoundThroughTheProgram) {
  ScratchDir dir;
  write_file(dir.file("book.txt"), book);
  ProgramResult r = run_palmdoc({"--bookmarks", "Harbour", dir.file("book.txt"), dir.file("book.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  r = run_palmdoc({"--info", dir.file("book.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("text records: 1\nposition: 0\nbookmarks: 4\n"
                       "bookmark: 0 \"Contents\"\n"
                       "bookmark: 9 \"Chapter\"\n"
                       "bookmark: 47 \"Chapter\"\n"
                       "bookmark: 67 \"Storm\"\n"),
            std::string::npos)
      << r.out;
  // Without --bookmarks the text is the text records' contents only.
  r = run_palmdoc({"-d", dir.file("book.pdb")});
  EXPECT_EQ(r.out, "Contents\nChapter 1. The harbour\nShips came in.\nChapter 2. The storm\nWaves.\n");
  r = run_palmdoc({"-d", dir.file("book.pdb"), "--bookmarks", dir.file("again.txt")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string tagged = text_of_file(dir.file("again.txt"));
  EXPECT_EQ(tagged,
            "<* Contents *>Contents\n<* Chapter *>Chapter 1. The harbour\nShips came in.\n"
            "<* Chapter *>Chapter 2. The storm<* Storm *>\nWaves.\n");
  // The same records again, from a pipe this time.
  r = run_palmdoc({"--bookmarks", "Harbour", "/dev/stdin", dir.file("piped.pdb")}, tagged);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Bytes first = read_file(dir.file("book.pdb"));
  Bytes second = read_file(dir.file("piped.pdb"));
  ASSERT_EQ(first.size(), second.size());
  std::fill(first.begin() + 36, first.begin() + 44, 0);
  std::fill(second.begin() + 36, second.begin() + 44, 0);
  EXPECT_TRUE(first == second);
}

// The tags are taken out after the character set is converted, and written
// in before it is converted back: names travel in the Palm character set.
TEST(Bookmarks, TagsPassThroughTheCharacterSetConversion) {
  ScratchDir dir;
  const std::string utf8 = "Caf\xC3\xA9 <* Men\xC3\xBC *>one\nThe caf\xC3\xA9\n<caf\xC3\xA9>\n";
  write_file(dir.file("u.txt"), utf8);
  ProgramResult r = run_palmdoc({"--charset=UTF-8", "--bookmarks", "T", dir.file("u.txt"), dir.file("u.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_palmdoc({"--info", dir.file("u.pdb")});
  EXPECT_NE(r.out.find("bookmark: 5 \"Men\xFC\"\nbookmark: 13 \"caf\xE9\"\n"), std::string::npos) << r.out;
  r = run_palmdoc({"-d", "--bookmarks", "--charset=UTF-8", dir.file("u.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Caf\xC3\xA9 <* Men\xC3\xBC *>one\nThe <* caf\xC3\xA9 *>caf\xC3\xA9\n");
}

TEST(Bookmarks, RefusalsAndTheirExitCodes) {
  ScratchDir dir;
  write_file(dir.file("book.txt"), book);
  write_file(dir.file("many.txt"), std::string(70000, 'x') + "\n<x>\n");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--bookmarks", "-psecret-pass", "T", dir.file("book.txt"), dir.file("a.pdb")}, 1, "",
       "palmdoc: You cannot use the --bookmarks option together with the -p or -h option.\n"},
      {{"-hReader", "T", dir.file("book.txt"), dir.file("a.pdb"), "--bookmarks"}, 1, "",
       "palmdoc: You cannot use the --bookmarks option together with the -p or -h option.\n"},
      {{"--bookmarks=on", "T", dir.file("book.txt"), dir.file("a.pdb")}, 1, "",
       "palmdoc: The --bookmarks option takes no value.\n"},
      {{"--bookmarks", "T", dir.file("many.txt"), dir.file("a.pdb")}, 8, "",
       "palmdoc: " + dir.file("many.txt") + " is too large for a Doc file\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_FALSE(testsupport::file_exists(dir.file("a.pdb"))) << c.args[0];
  }
}

// End tags whose names occur at nearly every byte: the run is refused as
// soon as the bookmarks pass what the records can hold, before it keeps
// more of them than that.
TEST(Bookmarks, EndTagsThatMatchEverywhereAreRefusedInLittleMemory) {
  ScratchDir dir;
  std::string text(400000, 'a');
  for (int k = 0; k < 16; ++k) text += "\n<a>";
  write_file(dir.file("a.txt"), text);
  const ProgramResult r = run_palmdoc({"--bookmarks", "T", dir.file("a.txt"), dir.file("a.pdb")});
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_EQ(r.err, "palmdoc: " + dir.file("a.txt") + " is too large for a Doc file\n");
  EXPECT_FALSE(testsupport::file_exists(dir.file("a.pdb")));
  // 65534 bookmarks take a few megabytes; the 6.4 million places the
  // names occur at would take hundreds.
  EXPECT_LT(r.peak_memory_kib, 200 * 1024);
}

// In a multibyte Palm character set a name is found only where a
// character begins, and a name cut to the record's 15 bytes keeps whole
// characters. In Shift_JIS "ア" is 0x83 0x41, its second byte an "A".
TEST(Bookmarks, NamesGoByCharactersOfAMultibytePalmCharacterSet) {
  SKIP_WITHOUT("SHIFT_JIS");
  ScratchDir dir;
  const std::string a = "\xE3\x82\xA2";  // ア
  const std::string kana = a + "\xE3\x82\xA4\xE3\x82\xA6\xE3\x82\xA8\xE3\x82\xAA\xE3\x82\xAB\xE3\x82\xAD\xE3\x82\xAF";
  write_file(dir.file("in.txt"), "<* " + kana + " *>" + a + "A " + a + "\n<A>\n");
  const std::vector<std::string> charsets = {"--charset=UTF-8", "--palm-charset=SHIFT_JIS"};
  std::vector<std::string> args = charsets;
  args.insert(args.end(), {"--bookmarks", "T", dir.file("in.txt"), dir.file("out.pdb")});
  ProgramResult r = run_palmdoc(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  args = charsets;
  args.insert(args.end(), {"-d", "--bookmarks", dir.file("out.pdb")});
  r = run_palmdoc(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "アイウエオカキク" is 16 bytes in Shift_JIS: its name keeps 7 characters.
  const std::string seven = kana.substr(0, 7 * 3);
  EXPECT_EQ(r.out, "<* " + seven + " *>" + a + "<* A *>A " + a + "\n");
}

// The same for names of eight bytes and more: "ア" and nine "A"s hold eight
// "A"s three times, the first from the second byte of "ア".
TEST(Bookmarks, LongNamesGoByCharactersOfAMultibytePalmCharacterSet) {
  SKIP_WITHOUT("SHIFT_JIS");
  ScratchDir dir;
  const std::string a = "\xE3\x82\xA2";  // ア
  write_file(dir.file("in.txt"), "x" + a + "AAAAAAAAA\n<AAAAAAAA>\n");
  const std::vector<std::string> charsets = {"--charset=UTF-8", "--palm-charset=SHIFT_JIS"};
  std::vector<std::string> args = charsets;
  args.insert(args.end(), {"--bookmarks", "T", dir.file("in.txt"), dir.file("out.pdb")});
  ProgramResult r = run_palmdoc(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  args = charsets;
  args.insert(args.end(), {"-d", "--bookmarks", dir.file("out.pdb")});
  r = run_palmdoc(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "x" + a + "<* AAAAAAAA *>A<* AAAAAAAA *>AAAAAAAA\n");
}

}  // namespace
