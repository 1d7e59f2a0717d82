// --chapters as users run it: the bookmarks of a book's headings as --info
// lists them, a pattern, a pattern that does not compile, the refusals, and
// what -v says.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/test_support.h"


namespace {

using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::file_exists;
using testsupport::run_palmdoc;
using testsupport::write_file;

// Decoys surround the two real headings: the contents list names both chapters, "The Storm" sits
// right under a heading, and a Section line follows the END line. The expected offsets in the
// tests are counted from these lines, so adding or removing a byte ahead of a heading moves them.
const std::string book =
    "*** START OF THE PROJECT GUTENBERG EBOOK A SHORT TALE ***\r\n"
    "\r\n"
    "CONTENTS\r\n"
    "\r\n"
    "CHAPTER I\r\n"
    "CHAPTER II\r\n"
    "\r\n"
    "CHAPTER I\r\n"
    "\r\n"
    "The first chapter opens with a line long enough to be taken for prose.\r\n"
    "\r\n"
    "CHAPTER II\r\n"
    "The Storm\r\n"
    "\r\n"
    "The second chapter opens the same way, with a line that is long enough.\r\n"
    "\r\n"
    "*** END OF THE PROJECT GUTENBERG EBOOK A SHORT TALE ***\r\n"
    "\r\n"
    "Section 1. General Terms of Use\r\n"
    "\r\n"
    "The licence goes on for a good many lines, none of them the book's.\r\n";

TEST(Chapters, HeadingsOfTheBodyBecomeBookmarks) {
  ScratchDir dir;
  write_file(dir.file("book.txt"), book);
  ProgramResult r = run_palmdoc({"--chapters", "Tale", dir.file("book.txt"), dir.file("book.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Joining the two streams lets one comparison show that a successful run without -v prints
  // nothing on either.
  EXPECT_EQ(r.out + r.err, "");
  r = run_palmdoc({"--info", dir.file("book.pdb")});
  // Offsets count the cleaned text: every CR LF is one byte.
  EXPECT_NE(r.out.find("bookmarks: 2\nbookmark: 91 \"CHAPTER I\"\nbookmark: 174 \"CHAPTER II\"\n"), std::string::npos)
      << r.out;
  r = run_palmdoc({"-d", dir.file("book.pdb")});
  // The offsets --info lists are checked against the decoded text itself; 9 and 10 are the lengths
  // of the two names.
  EXPECT_EQ(r.out.substr(91, 9), "CHAPTER I");
  EXPECT_EQ(r.out.substr(174, 10), "CHAPTER II");
  // Kept as it is (-b), the CRs count too.
  r = run_palmdoc({"-b", "--chapters", "Tale", dir.file("book.txt"), dir.file("raw.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_palmdoc({"--info", dir.file("raw.pdb")});
  // Seven lines end before the first heading and eleven before the second, each with one more byte
  // for its CR: 91 + 7 = 98 and 174 + 11 = 185.
  EXPECT_NE(r.out.find("bookmark: 98 \"CHAPTER I\"\nbookmark: 185 \"CHAPTER II\"\n"), std::string::npos) << r.out;
  // -v says how many.
  r = run_palmdoc({"-v", "--chapters", "Tale", dir.file("book.txt"), dir.file("v.pdb")});
  EXPECT_NE(r.err.find("palmdoc: 2 chapter bookmarks\n"), std::string::npos) << r.err;
}

TEST(Chapters, PatternMarksEveryLineItMatches) {
  ScratchDir dir;
  write_file(dir.file("book.txt"), book);
  ProgramResult r = run_palmdoc({"--chapters=^(CHAPTER|Section) ", "Tale", dir.file("book.txt"), dir.file("p.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_palmdoc({"--info", dir.file("p.pdb")});
  // A pattern replaces the search for headings, so the contents entries at 69 and 79 and the line
  // after the END marker count as well. The last name is cut to 15 bytes: "Section 1. Gene".
  EXPECT_NE(r.out.find("bookmarks: 5\nbookmark: 69 \"CHAPTER I\"\nbookmark: 79 \"CHAPTER II\"\n"
                       "bookmark: 91 \"CHAPTER I\"\nbookmark: 174 \"CHAPTER II\"\n"
                       "bookmark: 326 \"Section 1. Gene\"\n"),
            std::string::npos)
      << r.out;
}

TEST(Chapters, PatternReadsTheTextsCharactersNotThePalmBytes) {
  ScratchDir dir;
  write_file(dir.file("livre.txt"),
             "PREMI\xC3\x88RE PARTIE\n\nUne ligne de prose assez longue pour \xC3\xAAtre lue comme telle.\n\n"
             "DEUXI\xC3\x88ME PARTIE\n\nUne autre ligne de prose, elle aussi assez longue pour cela.\n");
  ProgramResult r = run_palmdoc({"--charset=UTF-8", "--chapters=^DEUXI\xC3\x88ME PARTIE$", "Livre",
                                 dir.file("livre.txt"), dir.file("livre.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_palmdoc({"--info", "--charset=UTF-8", dir.file("livre.pdb")});
  // The offset still counts stored bytes: 15 + 2 for the first heading and its line ends, then 58
  // + 2 for the prose, gives 77. Counted in UTF-8 it would be 79, as two accented letters come
  // before it.
  EXPECT_NE(r.out.find("bookmarks: 1\nbookmark: 77 \"DEUXI\xC3\x88ME PARTIE\"\n"), std::string::npos) << r.out;
}

TEST(Chapters, TagsAndHeadingsMakeOneListInOffsetOrder) {
  ScratchDir dir;
  // One tag goes before the first heading and one after the last, so a list that merely appended
  // one kind to the other would be out of order.
  write_file(dir.file("book.txt"), "<* Top *>" + book + "<* Bottom *>");
  ProgramResult r =
      run_palmdoc({"--bookmarks", "--chapters", "Tale", dir.file("book.txt"), dir.file("both.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run_palmdoc({"--info", dir.file("both.pdb")});
  // Tags take no room in the stored text: the headings keep the offsets 91 and 174 they have
  // without tags, and "Bottom" lands at 427, the length of the cleaned text.
  EXPECT_NE(r.out.find("bookmarks: 4\nbookmark: 0 \"Top\"\nbookmark: 91 \"CHAPTER I\"\n"
                       "bookmark: 174 \"CHAPTER II\"\nbookmark: 427 \"Bottom\"\n"),
            std::string::npos)
      << r.out;
}

TEST(Chapters, RefusalsTouchNoFile) {
  ScratchDir dir;
  write_file(dir.file("book.txt"), book);
  // Each case expects the complete error text, so a second message or a different reason fails
  // too. The decoding case names a book.pdb that is never written: the options are refused before
  // the input matters.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // The pattern is refused before the text is opened: it does not exist here.
      {{"--chapters=^(CHAPTER", "Tale", dir.file("missing.txt"), dir.file("out.pdb")},
       "palmdoc: The --chapters pattern ^(CHAPTER does not compile: Unmatched ( or \\(.\n"},
      // Patterns no matcher could bound in time or memory.
      {{"--chapters=(.*)\\1$", "Tale", dir.file("book.txt"), dir.file("out.pdb")},
       "palmdoc: The --chapters pattern (.*)\\1$ does not compile: Back-references (\\1 to \\9) are not "
       "supported: they cannot be matched in time proportional to the line.\n"},
      {{"--chapters=x{1,1000}{1,1000}", "Tale", dir.file("book.txt"), dir.file("out.pdb")},
       "palmdoc: The --chapters pattern x{1,1000}{1,1000} does not compile: Invalid repetition {1,1000} (a count "
       "is at most 1000, and repetitions inside repetitions may not multiply past it).\n"},
      {{"--chapters=", "Tale", dir.file("book.txt"), dir.file("out.pdb")},
       "palmdoc: The --chapters= option needs a pattern after the '=' (--chapters alone finds the headings by "
       "itself).\n"},
      {{"--chapters", "-pPassword1", "Tale", dir.file("book.txt"), dir.file("out.pdb")},
       "palmdoc: You cannot use the --chapters option together with the -p or -h option.\n"},
      {{"--chapters", "-hName", "Tale", dir.file("book.txt"), dir.file("out.pdb")},
       "palmdoc: You cannot use the --chapters option together with the -p or -h option.\n"},
      {{"-d", "--chapters", dir.file("book.pdb"), dir.file("out.txt")},
       "palmdoc: The --chapters option works only when encoding; --bookmarks decodes bookmarks into the text.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  // One check after the loop covers the cases together, because they share these output names and
  // nothing in the loop removes a file.
  EXPECT_FALSE(file_exists(dir.file("out.pdb")));
  EXPECT_FALSE(file_exists(dir.file("out.txt")));
}

}  // namespace
