// Character sets as users meet them: --charset and --palm-charset on the
// built program, what lands in the Doc file, the one summary line on
// standard error, and the texts that are refused.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <string>
#include <vector>

#include "charset/charset_convert.h"
#include "common/byte_order.h"
#include "support/doc_builder.h"
#include "support/run_program.h"
#include "support/charset_skips.h"
#include "support/test_support.h"

using namespace palmdoc;
using testsupport::text_of;

namespace {

using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

using testsupport::run_palmdoc;

// A run with these NAME=VALUE words in its environment (LC_ALL, LOCPATH).
ProgramResult run_palmdoc_with(std::vector<std::string> environment, std::vector<std::string> args) {
  // palmdoc_run only prepares the run, which leaves room to set the environment before run_program
  // starts it. The plain run_palmdoc calls elsewhere take no environment.
  testsupport::ProgramRun run = testsupport::palmdoc_run(std::move(args));
  run.environment = std::move(environment);
  return testsupport::run_program(run);
}

// "text" in UTF-16 and UTF-32, each with its byte-order mark.
const std::string utf16_text("\xFF\xFEt\0e\0x\0t\0", 10);
// Both constants pass their length, 2 + 4 * 2 = 10 and 4 + 4 * 4 = 20, because the literals
// contain NUL bytes. Built from the pointer alone, this string would end after FF FE.
const std::string utf32_text("\xFF\xFE\0\0t\0\0\0e\0\0\0x\0\0\0t\0\0\0", 20);


// The name field of a Doc file, up to its first NUL.
std::string stored_title(const Bytes& doc) {
  // The name field is the first 32 bytes of the file. The bytes are returned as stored, without
  // conversion, so callers compare them with Palm bytes. An input shorter than the field must hold
  // a NUL, since the loop does not look at the size.
  std::string name;
  for (std::size_t i = 0; i < 32 && doc[i] != 0; ++i) name += static_cast<char>(doc[i]);
  return name;
}

// Encodes `utf8` with the options and returns the Palm bytes the records
// hold, read back by decoding without a character set.
struct Encoded {
  // When the encoding run fails, palm stays empty and only run tells what happened; tests that
  // expect success check the exit code beside the bytes.
  ProgramResult run;
  std::string palm;
};

// The options come by value because the title and the two paths are appended to them. Decoding
// without --charset is what makes the result useful: the bytes come back unconverted, so a wrong
// conversion cannot be hidden by its own inverse.
Encoded encode_and_read_back(const std::string& utf8, std::vector<std::string> options) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), utf8);
  options.insert(options.end(), {"T", dir.file("in.txt"), dir.file("out.pdb")});
  Encoded e;
  e.run = run_palmdoc(options);
  if (e.run.exit_code == 0) {
    const ProgramResult d = run_palmdoc({"-d", dir.file("out.pdb"), dir.file("back.txt")});
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void. A
    // failed decode is recorded and the helper goes on to read the file.
    EXPECT_EQ(d.exit_code, 0);
    e.palm = text_of(read_file(dir.file("back.txt")));
  }
  return e;
}

TEST(CharsetProgram, Utf8TextIsStoredInCp1252WithOneSummaryLine) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT_C_UTF8();
  const struct {
    const char* utf8;
    const char* cp1252;
    const char* err;
  } cases[] = {
      {"\u20AC \u201Equote\u201C \u2018a\u2019 \u2013 \u2014 \u2026 \u2122 \u0152\u0153 \u0160\u0161 \u017D\u017E "
       "\u0178 \u0192 \u02C6\u02DC \u2020\u2021 \u2030 \u2039\u203A \u2022",
       "\x80 \x84quote\x93 \x91" "a\x92 \x96 \x97 \x85 \x99 \x8C\x9C \x8A\x9A \x8E\x9E \x9F \x83 \x88\x98 \x86\x87 "
       "\x89 \x8B\x9B \x95",
       ""},
      {"\u00E9t\u00E9 \u00C0 \u00FF \u00DF \u00BD \u00A9", "\xE9t\xE9 \xC0 \xFF \xDF \xBD \xA9", ""},
      {"a \u0151 b", "a o b",
       "palmdoc: 1 character has no equivalent in CP1252: 1 transliterated, 0 replaced by '?'\n"},
      {"x \u6F22 \u2192 \u0151 y", "x ? -> o y",
       "palmdoc: 3 characters have no equivalent in CP1252: 2 transliterated, 1 replaced by '?'\n"},
  };
  for (const auto& c : cases) {
    // The modes must not affect the conversion: both give the same Palm bytes and the same summary
    // line, which appears only when some character had no equivalent.
    for (const char* mode : {"-c", "-z"}) {
      const Encoded e = encode_and_read_back(c.utf8, {mode, "--charset=UTF-8"});
      EXPECT_EQ(e.run.exit_code, 0) << c.utf8;
      EXPECT_EQ(e.palm, c.cp1252) << c.utf8 << ' ' << mode;
      EXPECT_EQ(e.run.err, c.err) << c.utf8 << ' ' << mode;
      EXPECT_EQ(e.run.out, "");
    }
  }
}

// A long UTF-8 text of characters that all exist in CP1252, with many
// characters cut by the boundaries of reads and records.
std::string cp1252_only_text(std::size_t length) {
  // The words mix characters of one, two and three UTF-8 bytes, so piece and record boundaries
  // fall at varying places inside them. The number of entries matters below: index 11 is the one
  // word that is skipped.
  const char* words[] = {"caf\u00E9", "\u201Cquoted\u201D", "na\u00EFve", "\u2014", "\u20AC12",
                         "\u2026",    "\u0152uvre",         "stra\u00DFe", "plain", "\u2018s\u2019",
                         "line\n",    "\u017Dlu\u0165"};
  std::string text;
  // A fixed seed gives the same text on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps at 32 bits by definition.
  std::uint32_t x = 12345;
  // The length is a minimum: the last word and its space may carry the text a few bytes past it.
  // Skipped words cannot stall the loop, because x has moved on by then.
  while (text.size() < length) {
    x = x * 1103515245 + 12345;
    // The upper bits choose the word, as the low bits of such a generator repeat after short
    // periods.
    const std::size_t w = (x >> 16) % (sizeof words / sizeof words[0]);
    // \u0165 has no CP1252 byte: keep only the words CP1252 holds.
    if (w == 11) continue;
    text += words[w];
    text += ' ';
  }
  return text;
}

TEST(CharsetProgram, Utf8TextRoundTripsExactlyFromFileAndPipe) {
  SKIP_WITHOUT("CP1252");
  // 700000 bytes make more than ten pieces of 64 KiB, so characters can be cut at several of the
  // boundaries.
  const std::string text = cp1252_only_text(700000);
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  for (const bool piped : {false, true}) {
    for (const char* mode : {"-c", "-z", "-b"}) {
      // The piped run gets the same text on standard input and names /dev/stdin as its file.
      const ProgramResult e =
          piped ? run_palmdoc({mode, "--charset=UTF-8", "T", "/dev/stdin", dir.file("out.pdb")}, text)
                : run_palmdoc({mode, "--charset=UTF-8", "T", dir.file("in.txt"), dir.file("out.pdb")});
      ASSERT_EQ(e.exit_code, 0) << e.err;
      EXPECT_EQ(e.err, "");
      const ProgramResult d = run_palmdoc({"-d", "--charset=UTF-8", dir.file("out.pdb"), dir.file("back.txt")});
      ASSERT_EQ(d.exit_code, 0) << d.err;
      EXPECT_EQ(d.err, "");
      // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 700000 bytes;
      // the mode and the source identify the run instead.
      EXPECT_TRUE(text_of(read_file(dir.file("back.txt"))) == text) << mode << (piped ? " piped" : " file");
    }
  }
  // Record 0 counts the converted bytes: one per character here.
  const Bytes doc = read_file(dir.file("out.pdb"));
  // The record list of a Palm database starts at byte 78, and its first entry begins with the
  // offset of record 0. Four bytes into that record is the length of the uncompressed text. The
  // file read here is the one the last pass of the loops left behind.
  const std::uint32_t info = load_be32(doc.data() + 78);
  const ProgramResult plain = run_palmdoc({"-d", dir.file("out.pdb"), dir.file("palm.txt")});
  ASSERT_EQ(plain.exit_code, 0);
  EXPECT_EQ(load_be32(doc.data() + info + 4), read_file(dir.file("palm.txt")).size());
  EXPECT_LT(read_file(dir.file("palm.txt")).size(), text.size());
}

TEST(CharsetProgram, TextThatIsNotUtf8IsRefusedWithItsOffsetAndNoOutput) {
  SKIP_WITHOUT("CP1252");
  std::string boundary(65535, 'a');  // reads and conversions go in pieces of 64 KiB
  // Offsets count from the start of the whole text, not of a piece. In the first case 9 + 2 + 10
  // bytes precede the cut character, giving 21. In the second, C3 is the last byte of the first
  // piece and the A that disproves it opens the next, yet the lead byte's offset 65535 is
  // reported. In the third, a good character fills 65535 and 65536, so the bad byte is at 65537.
  const struct {
    const char* name;
    std::string text;
    std::uint64_t offset;
  } cases[] = {
      {"cut off at the end", "complete \xC3\xA9 then cut \xE2\x80", 21},
      {"lead byte at a piece boundary", boundary + "\xC3" + "A and more", 65535},
      {"bad byte after a piece boundary", boundary + "\xC3\xA9" + "\xFF", 65537},
      {"Latin-1 named UTF-8", "caf\xE9", 3},
  };
  for (const auto& c : cases) {
    for (const bool piped : {false, true}) {
      ScratchDir dir;
      write_file(dir.file("in.txt"), c.text);
      const ProgramResult r =
          piped ? run_palmdoc({"--charset=UTF-8", "T", "/dev/stdin", dir.file("out.pdb")}, c.text)
                : run_palmdoc({"--charset=UTF-8", "T", dir.file("in.txt"), dir.file("out.pdb")});
      // The message names the input as it was given on the command line, so a piped text is
      // reported as /dev/stdin.
      const std::string path = piped ? "/dev/stdin" : dir.file("in.txt");
      EXPECT_EQ(r.exit_code, 4) << c.name;
      EXPECT_EQ(r.err, "palmdoc: " + path + " is not UTF-8 text: the bytes at offset " + std::to_string(c.offset) +
                           " are not a character; name its character set with --charset=NAME\n")
          << c.name;
      // In the third case a whole piece has been read and converted before the error shows, and
      // still no output file may remain.
      EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb"))) << c.name;
    }
  }
  // A character cut by a piece boundary is fine.
  const Encoded e = encode_and_read_back(boundary + "\xC3\xA9" + "b", {"-c", "--charset=UTF-8"});
  EXPECT_EQ(e.run.exit_code, 0);
  EXPECT_EQ(e.palm, boundary + "\xE9" + "b");
}

// They are errors of palmdoc's own options: on standard error, after the
// program's name.
TEST(CharsetProgram, UnknownNamesAndMisplacedOptionsAreOptionErrors) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("text"));
  const std::string in = dir.file("in.txt"), out = dir.file("out.pdb");
  // The decoding cases name out, which is never created: a complaint about the option, not about a
  // missing input, shows that options are checked first. An empty value after --charset= gets the
  // same message as no value.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--charset=NO-SUCH-SET", "T", in, out},
       "Unknown character set NO-SUCH-SET in --charset=NO-SUCH-SET: use a name iconv knows (iconv -l lists them).\n"},
      {{"--charset=UTF-8", "--palm-charset=NOPE", "T", in, out},
       "Unknown character set NOPE in --palm-charset=NOPE: use a name iconv knows (iconv -l lists them).\n"},
      {{"-d", "--charset=NO-SUCH-SET", out, dir.file("back.txt")},
       "Unknown character set NO-SUCH-SET in --charset=NO-SUCH-SET: use a name iconv knows (iconv -l lists them).\n"},
      {{"--charset", "T", in, out}, "The --charset option needs a character set: --charset=NAME.\n"},
      {{"--charset=", "T", in, out}, "The --charset option needs a character set: --charset=NAME.\n"},
      {{"-d", "--charset=auto", out}, "The --charset=auto option works only when encoding; name the character set to decode to.\n"},
      {{"--palm-charset=CP1252", "T", in, out},
       "The --palm-charset option needs the --charset option: without it no text is converted.\n"},
  };
  // Option errors exit with 1, whereas text that does not fit its character set exits with 4. The
  // full message is compared, so nothing else may be printed with it.
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "palmdoc: " + c.message);
    EXPECT_FALSE(testsupport::file_exists(out)) << c.message;
    EXPECT_FALSE(testsupport::file_exists(dir.file("back.txt"))) << c.message;
  }
}

TEST(CharsetProgram, AutoGuessesLatin1AndUtf8Samples) {
  SKIP_WITHOUT("ISO-8859-1");
  const std::string french_utf8 =
      "Le caf\u00E9 \u00E9tait d\u00E9j\u00E0 ferm\u00E9 quand la na\u00EFve fran\u00E7aise arriva \u00E0 "
      "l'h\u00F4tel. \u00C9videmment, le g\u00E9n\u00E9ral pr\u00E9f\u00E9rait les cr\u00EApes.\n";
  std::string french_latin1;
  {
    // The Latin-1 sample is made from the UTF-8 one with the library's own converter, so both hold
    // the same sentences and can share one expected result.
    CharsetConverter c;
    ASSERT_TRUE(c.open("UTF-8", "ISO-8859-1", CharsetDirection::encoding));
    Bytes out;
    ASSERT_TRUE(c.convert(reinterpret_cast<const std::uint8_t*>(french_utf8.data()), french_utf8.size(), out));
    french_latin1 = text_of(out);
  }
  std::string latin1_text, utf8_text;
  // Twenty copies give the detector more accented letters to judge by than one sentence would.
  for (int i = 0; i < 20; ++i) {
    latin1_text += french_latin1;
    utf8_text += french_utf8;
  }
  // Three names are accepted for the Latin-1 sample because these sets agree on every letter in
  // it: they differ in the range 80 to 9F and in a few signs that the sample does not use.
  // Whichever is guessed, the text converts alike.
  for (const auto& [sample, looks_like] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {latin1_text, {"ISO-8859-1", "WINDOWS-1252", "ISO-8859-15"}}, {utf8_text, {"UTF-8"}}}) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), sample);
    const ProgramResult r = run_palmdoc({"--charset=auto", "T", dir.file("in.txt"), dir.file("out.pdb")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string prefix = "palmdoc: " + dir.file("in.txt") + ": the character set looks like ";
    // The prefix is asserted first, since the substr below would throw on a shorter message. What
    // follows it, up to the line end, is the guessed name.
    ASSERT_EQ(r.err.substr(0, prefix.size()), prefix);
    const std::string guessed = r.err.substr(prefix.size(), r.err.find('\n') - prefix.size());
    EXPECT_NE(std::find(looks_like.begin(), looks_like.end(), guessed), looks_like.end()) << guessed;
    // Decoding to UTF-8 judges the guess by its effect: an unsuitable set could pass the list of
    // names but would not give back the accents.
    const ProgramResult d = run_palmdoc({"-d", "--charset=UTF-8", dir.file("out.pdb"), dir.file("back.txt")});
    ASSERT_EQ(d.exit_code, 0);
    EXPECT_TRUE(text_of(read_file(dir.file("back.txt"))) == utf8_text) << guessed;
  }
}

// A text that is valid UTF-8 throughout is read as UTF-8, even when its
// only characters beyond ASCII come after a long stretch of English (where
// uchardet alone names a single-byte set and each such character would
// become two wrong ones).
TEST(CharsetProgram, AutoReadsValidUtf8AsUtf8) {
  std::string text;
  // These lines come to 2000 * 55 = 110000 bytes of plain ASCII, so the first accented letter lies
  // beyond the first 64 KiB. A guess from the opening piece alone would not see it.
  for (int i = 0; i < 2000; ++i) text += "The keeper wrote one line in the ledger every evening.\n";
  text += "Caf\u00E9 at the end.\n";
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  const ProgramResult r = run_palmdoc({"--charset=auto", "T", dir.file("in.txt"), dir.file("out.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "palmdoc: " + dir.file("in.txt") + ": the character set looks like UTF-8\n");
  const ProgramResult d = run_palmdoc({"-d", dir.file("out.pdb")});
  ASSERT_EQ(d.exit_code, 0);
  const std::string end = "Caf\xE9 at the end.\n";
  // Without this guard a short output would make the subtraction below wrap round and substr
  // throw. Only the end is compared, because that is where the accented letter is.
  ASSERT_GE(d.out.size(), end.size());
  EXPECT_EQ(d.out.substr(d.out.size() - end.size()), end);
}

TEST(CharsetProgram, ShiftJisOnThePalmSide) {
  SKIP_WITHOUT("SHIFT_JIS");
  const std::string japanese = "\u3053\u3093\u306B\u3061\u306F\u4E16\u754C\u3002\u65E5\u672C\u8A9E\u306E\u672C\n";
  std::string text;
  // One line is 13 characters of two bytes and a newline, 27 bytes. After 151 lines, 4077 bytes, a
  // record of 4096 has 19 bytes left: nine characters and half of the tenth.
  for (int i = 0; i < 400; ++i) text += japanese;  // records cut some characters in two
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  const ProgramResult e = run_palmdoc({"--charset=UTF-8", "--palm-charset=SHIFT_JIS", "T", dir.file("in.txt"),
                                   dir.file("out.pdb")});
  ASSERT_EQ(e.exit_code, 0) << e.err;
  EXPECT_EQ(e.err, "");
  ASSERT_EQ(run_palmdoc({"-d", dir.file("out.pdb"), dir.file("palm.txt")}).exit_code, 0);
  const std::string palm = text_of(read_file(dir.file("palm.txt")));
  // Every character must take exactly two bytes and the newline one. A transliteration or a '?'
  // would change the size, and the empty error output above rules them out too.
  EXPECT_EQ(palm.size(), 400u * (13 * 2 + 1));
  EXPECT_EQ(palm.substr(0, 2), "\x82\xB1");  // ko
  // Decoding needs --palm-charset again to read these bytes as Shift_JIS. Each character split
  // between two records has to be joined before conversion to get the exact text back.
  const ProgramResult d = run_palmdoc({"-d", "--charset=UTF-8", "--palm-charset=SHIFT_JIS", dir.file("out.pdb"),
                                   dir.file("back.txt")});
  ASSERT_EQ(d.exit_code, 0);
  EXPECT_EQ(d.err, "");
  EXPECT_TRUE(text_of(read_file(dir.file("back.txt"))) == text);
}

TEST(CharsetProgram, TitleIsConvertedAndCutOnlyBetweenCharacters) {
  SKIP_WITHOUT("SHIFT_JIS");
  const std::string twenty_seven(27, 'T');
  std::string kanji;
  for (int i = 0; i < 20; ++i) kanji += "\u65E5";
  const struct {
    std::vector<std::string> options;
    std::string title;
    std::string stored;
  } cases[] = {
      // Without a character set the bytes are cut where they fall, as always.
      {{}, twenty_seven + "\u00E9\u2026", twenty_seven + "\xC3..."},
      {{"--charset=UTF-8"}, twenty_seven + "\u00E9\u2026", twenty_seven + "\xE9\x85"},
      {{"--charset=UTF-8"}, twenty_seven + "\u00E9\u2026xyz", std::string(27, 'T') + "\xE9..."},
      // Two bytes per character in Shift_JIS: 28 bytes hold 14, or 13 after one ASCII letter.
      {{"--charset=UTF-8", "--palm-charset=SHIFT_JIS"}, kanji, [] {
         std::string s;
         for (int i = 0; i < 14; ++i) s += "\x93\xFA";
         return s + "...";
       }()},
      {{"--charset=UTF-8", "--palm-charset=SHIFT_JIS"}, "a" + kanji, [] {
         std::string s = "a";
         for (int i = 0; i < 13; ++i) s += "\x93\xFA";
         return s + "...";
       }()},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), std::string("text"));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {c.title, dir.file("in.txt"), dir.file("out.pdb")});
    const ProgramResult r = run_palmdoc(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored_title(read_file(dir.file("out.pdb"))), c.stored) << c.title;
  }
  // A title that is not text in the named character set is refused.
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("text"));
  // The title is checked as strictly as the text: the same exit code 4, and an offset counted
  // within the title, where "Bad" takes bytes 0 to 2.
  const ProgramResult r = run_palmdoc({"--charset=UTF-8", "Bad\xFFtitle", dir.file("in.txt"), dir.file("out.pdb")});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err,
            "palmdoc: the title is not UTF-8 text: the bytes at offset 3 are not a character; name its character set "
            "with --charset=NAME\n");
  EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb")));
}

TEST(CharsetProgram, DecodingUndefinedPalmBytesGivesReplacementCharacters) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT_C_UTF8();
  ScratchDir dir;
  // The bytes 81, 8D, 8F, 90 and 9D have no character in CP1252. The book is made without
  // --charset, so they are stored as they are and first meet a conversion when decoding.
  write_file(dir.file("in.txt"), std::string("a\x81 b\x8D\x8F\x90\x9D \x93q\x94 \xE9\xF1"));
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("out.pdb")}).exit_code, 0);
  const ProgramResult utf8 = run_palmdoc({"-d", "--charset=UTF-8", dir.file("out.pdb")});
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_EQ(utf8.out, "a\uFFFD b\uFFFD\uFFFD\uFFFD\uFFFD \u201Cq\u201D \u00E9\u00F1");
  EXPECT_EQ(utf8.err, "palmdoc: 5 byte sequences have no character in CP1252: replaced by U+FFFD\n");
  const ProgramResult ascii = run_palmdoc({"-d", "--charset=ASCII", dir.file("out.pdb")});
  EXPECT_EQ(ascii.exit_code, 0);
  EXPECT_EQ(ascii.out, "a? b???? \"q\" en");
  EXPECT_EQ(ascii.err,
            "palmdoc: 4 characters have no equivalent in ASCII: 4 transliterated, 0 replaced by '?'; "
            "5 byte sequences have no character in CP1252: replaced by '?'\n");
}

TEST(CharsetProgram, TitleIsReadInTheLocalesCharacterSetWhateverTheTexts) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT("ISO-8859-1");
  SKIP_WITHOUT("UTF-16");
  SKIP_WITHOUT("UTF-32");
  // "Title" and "Moby" would go wrong differently if read as UTF-16: five bytes are no whole
  // number of units and would be refused, while four would quietly turn into two other characters.
  // Both must come through as plain ASCII.
  const struct {
    const char* charset;
    std::string text;
    std::string title;
    std::string stored;  // empty: refused as not UTF-8
  } cases[] = {
      {"ISO-8859-1", "text", "Caf\u00E9", "Caf\xE9"},
      {"UTF-16", utf16_text, "Title", "Title"},
      {"UTF-16", utf16_text, "Moby", "Moby"},
      {"UTF-32", utf32_text, "Caf\u00E9 \u2026", "Caf\xE9 \x85"},
      {"auto", "text", "Caf\u00E9", "Caf\xE9"},
      // Bytes that are not UTF-8 are read in the text's character set when
      // it keeps ASCII as ASCII, and are never read as UTF-16 or UTF-32.
      {"ISO-8859-1", "text", "Caf\xE9", "Caf\xE9"},
      {"UTF-16", utf16_text, "Caf\xE9", ""},
      {"UTF-32", utf32_text, "Caf\xE9", ""},
  };
  // A UTF-8 locale, and C and POSIX, whose ASCII UTF-8 extends.
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    for (const auto& c : cases) {
      ScratchDir dir;
      write_file(dir.file("in.txt"), c.text);
      // LC_ALL overrides the other locale variables, so the result does not depend on the
      // environment the tests are started in.
      const ProgramResult r = run_palmdoc_with(
          {std::string("LC_ALL=") + locale},
          {std::string("--charset=") + c.charset, c.title, dir.file("in.txt"), dir.file("out.pdb")});
      if (c.stored.empty()) {
        EXPECT_EQ(r.exit_code, 4) << locale << ' ' << c.charset;
        EXPECT_EQ(r.err,
                  "palmdoc: the title is not UTF-8 text: the bytes at offset 3 are not a character; name its "
                  "character set with --charset=NAME\n");
        EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb")));
        continue;
      }
      ASSERT_EQ(r.exit_code, 0) << locale << ' ' << c.charset << ' ' << r.err;
      EXPECT_EQ(stored_title(read_file(dir.file("out.pdb"))), c.stored) << locale << ' ' << c.charset;
      // The text is read back too, to show that the way the title was read did not affect it: the
      // UTF-16 and UTF-32 inputs must lose their mark and give plain "text".
      const ProgramResult d = run_palmdoc({"-d", dir.file("out.pdb")});
      EXPECT_EQ(d.out, "text") << c.charset;
    }
  }
}

// A locale of the ISO-8859-1 codeset, made with localedef in `dir`; false
// when this machine cannot make one.
bool make_latin1_locale(const ScratchDir& dir, const std::string& name) {
  // The first localedef that exists decides: the function returns after trying it, even when it
  // made nothing, and the later paths serve only machines that keep the program elsewhere.
  for (const char* localedef : {"/usr/bin/localedef", "/usr/sbin/localedef", "/bin/localedef"}) {
    if (!testsupport::file_exists(localedef)) continue;
    testsupport::ProgramRun run;
    run.program = localedef;
    // The output name is a full path, which makes localedef write a directory there instead of
    // adding to the system's locale archive.
    run.args = {"-i", "fr_FR", "-f", "ISO-8859-1", dir.file(name)};
    testsupport::run_program(run);  // warnings give a nonzero status; the files tell
    return testsupport::file_exists(dir.file(name + "/LC_CTYPE"));
  }
  return false;
}

TEST(CharsetProgram, TitleUnderALatin1LocaleIsReadAsLatin1) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT("UTF-16");
  ScratchDir locales;
  // The name must be the same one LC_ALL gives below, as the C library looks for a directory of
  // that name under LOCPATH.
  if (!make_latin1_locale(locales, "fr_FR.ISO-8859-1")) GTEST_SKIP() << "localedef cannot make an ISO-8859-1 locale here";
  // The title follows the locale even where --charset says UTF-8. In the first case E9 alone would
  // not be valid UTF-8. In the second, C3 A9 read as UTF-8 would be stored as the single byte E9;
  // read as Latin-1 it stays two characters, which have the same bytes in CP1252.
  const struct {
    const char* charset;
    std::string text;
    std::string title;
    std::string stored;
  } cases[] = {
      {"UTF-8", "text", "Caf\xE9", "Caf\xE9"},
      // UTF-8 bytes typed in a Latin-1 terminal are two Latin-1 characters.
      {"UTF-8", "text", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"UTF-16", utf16_text, "Caf\xE9", "Caf\xE9"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), c.text);
    const ProgramResult r =
        run_palmdoc_with({"LOCPATH=" + locales.path().string(), "LC_ALL=fr_FR.ISO-8859-1"},
                         {std::string("--charset=") + c.charset, c.title, dir.file("in.txt"), dir.file("out.pdb")});
    ASSERT_EQ(r.exit_code, 0) << c.charset << ' ' << r.err;
    EXPECT_EQ(stored_title(read_file(dir.file("out.pdb"))), c.stored) << c.charset;
  }
}

// Code units of `width` bytes, in the byte order asked for.
std::string units(const std::vector<std::uint32_t>& code_points, int width, bool big_endian) {
  // For E9 in two bytes, big-endian order shifts by 8 and then 0 and gives 00 E9; little-endian
  // gives E9 00. There are no surrogate pairs: with a width of 2, a code point above FFFF would
  // lose its upper bits, so callers must stay below that.
  std::string out;
  for (std::uint32_t cp : code_points) {
    for (int k = 0; k < width; ++k) {
      const int shift = big_endian ? 8 * (width - 1 - k) : 8 * k;
      out += static_cast<char>((cp >> shift) & 0xFF);
    }
  }
  return out;
}

TEST(CharsetProgram, DecodingToUtf16OrUtf32WritesOneByteOrderMarkAtTheStart) {
  SKIP_WITHOUT("CP1252");
  // About 120 records of CP1252 text, each written on its own.
  std::string palm;
  std::vector<std::uint32_t> code_points;
  const std::string word = "caf\xE9 \x80 line\n";
  const std::vector<std::uint32_t> word_points = {'c', 'a', 'f', 0xE9, ' ', 0x20AC, ' ', 'l', 'i', 'n', 'e', '\n'};
  while (palm.size() < 120 * 4096) {
    palm += word;
    code_points.insert(code_points.end(), word_points.begin(), word_points.end());
  }
  ScratchDir dir;
  write_file(dir.file("palm.txt"), palm);
  // No --charset here: the CP1252 bytes go into the book unchanged, and the runs below do the only
  // conversion.
  ASSERT_EQ(run_palmdoc({"palm-text", dir.file("palm.txt"), dir.file("book.pdb")}).exit_code, 0);
  write_file(dir.file("empty.txt"), std::string());
  ASSERT_EQ(run_palmdoc({"empty", dir.file("empty.txt"), dir.file("empty.pdb")}).exit_code, 0);

  const struct {
    const char* charset;
    int width;
    bool marked;      // the plain name: a mark says the byte order
    bool big_endian;  // the explicit names
  } cases[] = {
      {"UTF-16", 2, true, false},    {"UTF-32", 4, true, false},    {"UTF-16LE", 2, false, false},
      {"UTF-16BE", 2, false, true},  {"UTF-32LE", 4, false, false}, {"UTF-32BE", 4, false, true},
  };
  for (const auto& c : cases) {
    if (!charset_known(c.charset)) continue;  // not every iconv has all of them
    for (const bool to_stdout : {false, true}) {
      const ProgramResult d = to_stdout
                                  ? run_palmdoc({"-d", std::string("--charset=") + c.charset, dir.file("book.pdb")})
                                  : run_palmdoc({"-d", std::string("--charset=") + c.charset, dir.file("book.pdb"),
                                                 dir.file("back.txt")});
      ASSERT_EQ(d.exit_code, 0) << c.charset << ' ' << d.err;
      EXPECT_EQ(d.err, "");
      const std::string out = to_stdout ? d.out : text_of(read_file(dir.file("back.txt")));
      bool big_endian = c.big_endian;
      std::string expected;
      // Only the plain names leave the byte order open, so it is taken from the output. Two bytes
      // settle it for either width: little-endian UTF-32 begins FF FE 00 00 and big-endian 00 00
      // FE FF. An output with no mark counts as big-endian here and then fails the comparison.
      if (c.marked) {
        // The mark in either byte order, then the text in that order.
        big_endian = out.substr(0, 2) != "\xFF\xFE";
        expected = units({0xFEFF}, c.width, big_endian);
      }
      expected += units(code_points, c.width, big_endian);
      // The size is compared first because it gives a readable failure: a mark repeated for each
      // record would show as a surplus of c.width bytes apiece.
      EXPECT_EQ(out.size(), expected.size()) << c.charset;
      EXPECT_TRUE(out == expected) << c.charset << (to_stdout ? " to standard output" : " to a file");
    }
    // An empty text has no mark.
    const ProgramResult e = run_palmdoc({"-d", std::string("--charset=") + c.charset, dir.file("empty.pdb")});
    EXPECT_EQ(e.exit_code, 0);
    EXPECT_EQ(e.out, "") << c.charset;
  }
}

TEST(CharsetProgram, PalmCharacterSetsThatDoNotWriteAsciiAsAsciiAreRefused) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("text"));
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("book.pdb")}).exit_code, 0);
  const std::string out = dir.file("out.pdb"), back = dir.file("back.txt");
  int refused = 0;
  for (const char* name : {"UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UCS-2", "UCS-4", "UTF-7", "IBM037"}) {
    if (!charset_known(name)) continue;  // not every iconv has all of them
    const std::string option = std::string("--palm-charset=") + name;
    // The refusal has to come in each direction and for both kinds of output: encoding, decoding
    // to a file and decoding to standard output, where no byte may have been written.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--charset=UTF-8", option, "T", dir.file("in.txt"), out},
          std::vector<std::string>{"-d", "--charset=UTF-8", option, dir.file("book.pdb"), back},
          std::vector<std::string>{"-d", "--charset=UTF-8", option, dir.file("book.pdb")}}) {
      const ProgramResult r = run_palmdoc(args);
      EXPECT_EQ(r.exit_code, 1) << name;
      EXPECT_EQ(r.err, std::string("palmdoc: ") + name +
                           " cannot be a Palm character set: Palm readers need ASCII text to stay ASCII\n");
      EXPECT_EQ(r.out, "") << name;
      EXPECT_FALSE(testsupport::file_exists(out)) << name;
      EXPECT_FALSE(testsupport::file_exists(back)) << name;
      ++refused;
    }
  }
  // A machine whose iconv knows none of the names would otherwise pass without having tested
  // anything.
  if (refused == 0) GTEST_SKIP() << "iconv here knows none of these character sets";
}

TEST(CharsetProgram, AutoOnAnEmptyTextMakesAnEmptyBook) {
  ScratchDir dir;
  write_file(dir.file("empty.txt"), std::string());
  for (const bool piped : {false, true}) {
    const ProgramResult r =
        run_palmdoc({"--charset=auto", "Empty", piped ? "/dev/stdin" : dir.file("empty.txt"), dir.file("out.pdb")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // With no bytes to judge there is no guess, so the line saying what the character set looks
    // like is absent.
    EXPECT_EQ(r.err, "");
    const Bytes doc = read_file(dir.file("out.pdb"));
    EXPECT_EQ(stored_title(doc), "Empty");
    const std::uint32_t info = load_be32(doc.data() + 78);
    EXPECT_EQ(load_be32(doc.data() + info + 4), 0u);  // the text length
    const ProgramResult d = run_palmdoc({"-d", dir.file("out.pdb")});
    EXPECT_EQ(d.exit_code, 0);
    EXPECT_EQ(d.out, "");
    // The file is removed so that the piped pass has to make its own; a run that wrote nothing
    // could otherwise pass on the first one's output.
    std::remove(dir.file("out.pdb").c_str());
  }
}

// The -v line shows the title beside the text it decodes, so in the same
// character set: converted like the text when --charset names one, then
// escaped. Converting the title counts nothing in the summary line.
TEST(CharsetProgram, VerboseTitleIsShownInTheTextsCharacterSet) {
  SKIP_WITHOUT("CP1252");
  SKIP_WITHOUT("ISO-8859-1");
  // The book is built directly rather than encoded by the program, which puts exactly these bytes
  // in the title, including 9D, which CP1252 leaves undefined.
  testsupport::DocBuilder b;
  b.title = "Caf\xE9 \x80\x93q\x94\x9D\x9B";
  b.text_records = {testsupport::to_bytes("text")};
  ScratchDir dir;
  write_file(dir.file("book.pdb"), b.build());
  const struct {
    std::vector<std::string> options;
    std::string shown;
  } cases[] = {
      // The Palm bytes, escaped: 0x80-0x9F could act as C1 controls.
      {{}, "Caf\xE9 \\x80\\x93q\\x94\\x9D\\x9B"},
      // CP1252 to UTF-8: letters, and U+FFFD for the bytes CP1252 leaves
      // undefined.
      {{"--charset=UTF-8"}, "Caf\u00E9 \u20AC\u201Cq\u201D\uFFFD\u203A"},
      // In ISO 8859-1 the same bytes are C1 controls, which UTF-8 writes as
      // C2 80 to C2 9F.
      {{"--palm-charset=ISO-8859-1", "--charset=UTF-8"},
       "Caf\u00E9 \\xC2\\x80\\xC2\\x93q\\xC2\\x94\\xC2\\x9D\\xC2\\x9B"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-d", "-v"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.file("book.pdb"));
    args.push_back(dir.file("out.txt"));
    const ProgramResult r = run_palmdoc(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole error output is compared. In the CP1252 case the title contains a U+FFFD, and a
    // summary line for it would make this fail.
    EXPECT_EQ(r.err, "palmdoc: decoding \"" + c.shown + "\": 0\n") << c.options.size();
    EXPECT_EQ(text_of(testsupport::read_file(dir.file("out.txt"))), "text");
  }
}

}  // namespace
