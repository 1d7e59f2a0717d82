// --reflow on the built program: a hard-wrapped text comes back from the
// Doc file with one line per paragraph and its verse line by line, -v counts
// the breaks, the widths count characters under --charset, the option is
// refused when decoding, and without it the text is stored as it always is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/charset_convert.h"
#include "support/charset_skips.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::run_palmdoc;
using testsupport::write_file;

// Paragraphs written for this test, wrapped at 68 columns, and a stanza.
const char* const wrapped_text =
    "The lighthouse keeper kept a diary for forty years, and in all that\n"
    "time he never once wrote about the light. He wrote about the weather,\n"
    "about his hens, about the supply boat and the men who rowed it, and\n"
    "about a fox that came every winter to sit on the rocks below the\n"
    "tower and watch the sea as if it were waiting for someone.\n"
    "\n"
    "When the diary was found, after he had gone, his niece read it from\n"
    "beginning to end in a single night. She said afterwards that it was\n"
    "the dullest book she had ever read, and that she had cried at the end\n"
    "of it, and that she could not explain either of those things.\n"
    "\n"
    "Wind on the water, light on the stone,\n"
    "A fox on the rocks and a keeper alone;\n"
    "Forty long winters, and never a word\n"
    "Of the lamp that he tended, the ships that it spared.\n"
    "\n"
    "The tower is automatic now. A man comes twice a year to check the\n"
    "batteries, and he says that sometimes, on a cold morning, there are\n"
    "the prints of small feet in the frost on the gallery rail.\n";

// The joins add up per paragraph: 5 lines give 4, 4 lines give 3 and the last 3 lines give 2,
// which is 9. The stanza's 4 lines hold the 3 breaks that stay. Blank lines between paragraphs are
// kept and belong to neither count.
const char* const reflowed_text =
    "The lighthouse keeper kept a diary for forty years, and in all that time he never once wrote about the "
    "light. He wrote about the weather, about his hens, about the supply boat and the men who rowed it, and "
    "about a fox that came every winter to sit on the rocks below the tower and watch the sea as if it were "
    "waiting for someone.\n"
    "\n"
    "When the diary was found, after he had gone, his niece read it from beginning to end in a single night. "
    "She said afterwards that it was the dullest book she had ever read, and that she had cried at the end of "
    "it, and that she could not explain either of those things.\n"
    "\n"
    "Wind on the water, light on the stone,\n"
    "A fox on the rocks and a keeper alone;\n"
    "Forty long winters, and never a word\n"
    "Of the lamp that he tended, the ships that it spared.\n"
    "\n"
    "The tower is automatic now. A man comes twice a year to check the batteries, and he says that sometimes, "
    "on a cold morning, there are the prints of small feet in the frost on the gallery rail.\n";

// Swaps each "\n" for the given line end and copies every other byte, so "that\n" with "\r\r\n"
// becomes "that\r\r\n". The one-character string gives both branches of the conditional a common
// type; a bare char would not compile there.
std::string with_line_ends(const std::string& text, const std::string& end) {
  std::string out;
  for (const char c : text) out += c == '\n' ? end : std::string(1, c);
  return out;
}

// The arguments go out as -d, then the caller's options, then the two paths. A failed run is only
// recorded, because ASSERT macros cannot be used in a function that returns a value. Each call in
// one directory writes to the same back.txt, so the text is returned as a copy that a later call
// cannot change.
std::string decoded(const ScratchDir& dir, const std::string& doc, std::vector<std::string> options = {}) {
  options.insert(options.begin(), "-d");
  options.insert(options.end(), {dir.file(doc), dir.file("back.txt")});
  const ProgramResult d = run_palmdoc(options);
  EXPECT_EQ(d.exit_code, 0) << d.err;
  const auto bytes = read_file(dir.file("back.txt"));
  return std::string(bytes.begin(), bytes.end());
}

TEST(ReflowProgram, HardWrappedParagraphsComeBackOneLineEachWithTheirVerseKept) {
  // The expected text and counts are the same for all three line ends, so CR CR LF has to count as
  // one break. Read as two, it would put a blank line after every line and leave nothing to join.
  for (const char* end : {"\n", "\r\n", "\r\r\n"}) {
    for (const char* mode : {"-c", "-z"}) {
      ScratchDir dir;
      write_file(dir.file("in.txt"), with_line_ends(wrapped_text, end));
      const ProgramResult r = run_palmdoc({mode, "-v", "--reflow", "Keeper", dir.file("in.txt"), dir.file("out.pdb")});
      // A failed assertion here leaves the whole test, so the remaining combinations of line end
      // and mode do not run.
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(decoded(dir, "out.pdb"), reflowed_text) << mode;
      // 12 breaks between non-blank lines: the stanza's 3 stay.
      EXPECT_NE(r.err.find("palmdoc: reflow: 9 line breaks joined, 3 kept\n"), std::string::npos) << r.err;
    }
  }
}

TEST(ReflowProgram, WithoutVerboseNothingIsSaid) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string(wrapped_text));
  const ProgramResult r = run_palmdoc({"--reflow", "Keeper", dir.file("in.txt"), dir.file("out.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  // Standard error must be entirely empty, so the count of breaks that -v prints may not appear in
  // any form.
  EXPECT_EQ(r.err, "");
}

// The first line shows the difference: it has 67 characters, 6 of them "a", so its accented form
// takes 73 bytes in UTF-8. Widths taken from those bytes would vary with the number of accents in
// a line.
TEST(ReflowProgram, WidthsCountCharactersOfTheConvertedText) {
  SKIP_WITHOUT("CP1252");
  // The same text with every "a" accented, two bytes in UTF-8: stored in
  // CP1252 after --charset, one byte.
  std::string accented = wrapped_text;
  std::string expected = reflowed_text;
  for (std::string* s : {&accented, &expected}) {
    // The search resumes after the two bytes just written: in "had" the match is at 1 and the next
    // search starts at 3, on the "d". Capital "A" is left as it is.
    for (std::size_t at = s->find('a'); at != std::string::npos; at = s->find('a', at + 2)) {
      s->replace(at, 1, "\xC3\xA1");
    }
  }
  ScratchDir dir;
  write_file(dir.file("in.txt"), accented);
  const ProgramResult r =
      run_palmdoc({"--charset=UTF-8", "--reflow", "Keeper", dir.file("in.txt"), dir.file("out.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The charset is given again for decoding because the expected text is in UTF-8, while the
  // document holds one byte for each accented letter.
  EXPECT_EQ(decoded(dir, "out.pdb", {"--charset=UTF-8"}), expected);
}

TEST(ReflowProgram, IsRefusedWhenDecoding) {
  ScratchDir dir;
  // No any.pdb is ever created, so the exact message below also shows that the option is refused
  // before a missing input is reported.
  const ProgramResult r = run_palmdoc({"-d", "--reflow", dir.file("any.pdb"), dir.file("out.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "palmdoc: The --reflow option works only when encoding: it joins the lines of a text's paragraphs.\n");
}

TEST(ReflowProgram, WithoutItEveryLineEndIsStoredAsCleanupLeavesIt) {
  // CR CR LF is one line end only under --reflow; the default cleanup
  // keeps its own rule for it.
  ScratchDir dir;
  const std::string text = with_line_ends(wrapped_text, "\r\r\n");
  write_file(dir.file("in.txt"), text);
  ASSERT_EQ(run_palmdoc({"Keeper", dir.file("in.txt"), dir.file("plain.pdb")}).exit_code, 0);
  ASSERT_EQ(run_palmdoc({"-b", "Keeper", dir.file("in.txt"), dir.file("raw.pdb")}).exit_code, 0);
  // With -b the text comes back byte for byte, every CR CR LF included.
  EXPECT_EQ(decoded(dir, "raw.pdb"), text);
  // Without -b, "that\r\r\ntime" comes back as "that\n\ntime": the three bytes become two line
  // ends, which reads as a blank line.
  EXPECT_NE(decoded(dir, "plain.pdb").find("in all that\n\ntime"), std::string::npos);
}

}  // namespace
