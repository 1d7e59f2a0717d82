// --book as a user runs it on a plain-text edition: UTF-8 with a byte-order
// mark and CR LF line ends, paragraphs hard-wrapped, a contents page and
// chapter headings. One option gives the Palm characters, one line per
// paragraph and one bookmark per chapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"


namespace {

using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::run_palmdoc;
using testsupport::write_file;

// A paragraph of prose wrapped at `width` columns, lines ended by `end`.
std::string wrapped(const std::string& paragraph, std::size_t width, const std::string& end) {
  std::string out, line;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    std::size_t next = paragraph.find(' ', at);
    if (next == std::string::npos) next = paragraph.size();
    const std::string word = paragraph.substr(at, next - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + end;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = next + 1;
  }
  return out + line + end;
}

const std::string p1 =
    "The caf\xC3\xA9 by the harbour opened at six, and the fishermen came in out of the rain with their "
    "nets still dripping on the stones, talking of the weather and of the prices at the market.";
const std::string p2 =
    "By noon the wind had turned, and the boats that had gone out before dawn came back one after "
    "another, low in the water, while the gulls followed them in long and noisy lines across the bay.";

// A plain-text edition of two chapters: a byte-order mark, CR LF line ends,
// a contents page, and paragraphs wrapped at 70 and 66 columns.
std::string harbour_edition() {
  const std::string e = "\r\n";
  std::string text = "\xEF\xBB\xBFThe Harbour" + e + e + "CONTENTS" + e + e + "CHAPTER I. The Caf\xC3\xA9" + e +
                     "CHAPTER II. The Boats" + e + e + e;
  text += "CHAPTER I. The Caf\xC3\xA9" + e + e + wrapped(p1, 70, e) + e + wrapped(p2, 70, e) + e;
  text += "CHAPTER II. The Boats" + e + e + wrapped(p2, 66, e) + e + wrapped(p1, 66, e);
  return text;
}

TEST(Book, MakesAPlainTextEditionABookInOneStep) {
  const std::string text = harbour_edition();
  ScratchDir dir;
  write_file(dir.file("harbour.txt"), text);
  const ProgramResult r = run_palmdoc({"--book", "Harbour", dir.file("harbour.txt"), dir.file("harbour.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::string stored = run_palmdoc({"-d", dir.file("harbour.pdb")}).out;
  // CP1252 characters, no byte-order mark, one line per paragraph.
  std::string p1_palm = p1;
  p1_palm.replace(p1_palm.find("\xC3\xA9"), 2, "\xE9");
  EXPECT_EQ(stored.rfind("The Harbour\n", 0), 0u) << stored;
  EXPECT_NE(stored.find("\n" + p1_palm + "\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\n" + p2 + "\n"), std::string::npos) << stored;
  // The contents entries keep their lines and get no bookmark; the chapters do.
  EXPECT_NE(stored.find("CHAPTER I. The Caf\xE9\nCHAPTER II. The Boats\n"), std::string::npos) << stored;
  const std::string info = run_palmdoc({"--info", dir.file("harbour.pdb")}).out;
  const std::size_t first = stored.rfind("CHAPTER I. The Caf\xE9\n\n");
  const std::size_t second = stored.rfind("CHAPTER II. The Boats\n\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(info.find("bookmarks: 2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("bookmark: " + std::to_string(first) + " \"CHAPTER I. The\"\n"), std::string::npos) << info;
  EXPECT_NE(info.find("bookmark: " + std::to_string(second) + " \"CHAPTER II. The\"\n"), std::string::npos) << info;
}

// A Project Gutenberg edition: the header, the credits under the start
// line, the work, and the licence after the end line.
std::string gutenberg_edition() {
  const std::string e = "\r\n";
  return "The Project Gutenberg eBook of The Harbour" + e + e + "This ebook is for the use of anyone anywhere." + e +
         e + "Title: The Harbour" + e + e + "*** START OF THE PROJECT GUTENBERG EBOOK THE HARBOUR ***" + e + e +
         "Produced by A. Reader and the Online Distributed" + e + "Proofreading Team." + e + e + e +
         "THE HARBOUR" + e + e + "CHAPTER I. The Caf\xC3\xA9" + e + e + wrapped(p1, 70, e) + e +
         "CHAPTER II. The Boats" + e + e + wrapped(p2, 70, e) + e +
         "*** END OF THE PROJECT GUTENBERG EBOOK THE HARBOUR ***" + e + e + "Section 1. General Terms of Use" + e;
}

TEST(Book, AGutenbergEditionOpensAtItsWorkWithTheLicenceOneTapAway) {
  ScratchDir dir;
  write_file(dir.file("harbour.txt"), gutenberg_edition());
  ProgramResult r = run_palmdoc({"--book", "Harbour", dir.file("harbour.txt"), dir.file("harbour.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string stored = run_palmdoc({"-d", dir.file("harbour.pdb")}).out;
  // Nothing is removed: the header and the licence stay in the text.
  EXPECT_EQ(stored.rfind("The Project Gutenberg eBook of The Harbour\n", 0), 0u) << stored;
  EXPECT_NE(stored.find("Section 1. General Terms of Use"), std::string::npos);
  const std::size_t work = stored.find("THE HARBOUR\n\nCHAPTER I.");
  const std::size_t licence = stored.find("*** END OF");
  ASSERT_NE(work, std::string::npos);
  const std::string info = run_palmdoc({"--info", dir.file("harbour.pdb")}).out;
  EXPECT_NE(info.find("position: " + std::to_string(work) + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("bookmarks: 4\nbookmark: " + std::to_string(work) + " \"Start\"\n"), std::string::npos) << info;
  EXPECT_NE(info.find("bookmark: " + std::to_string(licence) + " \"Licence\"\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\"CHAPTER I. The\"\n"), std::string::npos) << info;
  // --chapters alone neither moves the position nor marks the frame.
  r = run_palmdoc({"--chapters", "--charset=UTF-8", "Harbour", dir.file("harbour.txt"), dir.file("plain.pdb")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string plain = run_palmdoc({"--info", dir.file("plain.pdb")}).out;
  EXPECT_NE(plain.find("position: 0\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("bookmarks: 2\n"), std::string::npos) << plain;
  // Without a Gutenberg frame the book opens at its start.
  write_file(dir.file("bare.txt"), harbour_edition());
  ASSERT_EQ(run_palmdoc({"--book", "Harbour", dir.file("bare.txt"), dir.file("bare.pdb")}).exit_code, 0);
  const std::string bare = run_palmdoc({"--info", dir.file("bare.pdb")}).out;
  EXPECT_NE(bare.find("position: 0\n"), std::string::npos) << bare;
  EXPECT_NE(bare.find("bookmarks: 2\n"), std::string::npos) << bare;
}

// The words of a text, one space between them: what two readers that lay
// out lines and paragraphs differently still agree on.
std::string words_of(const std::string& text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// calibre, another program, reads the book: the same words as palmdoc's
// decoder gives, and each paragraph on a line of its own.
TEST(Book, CalibreReadsTheBook) {
  testsupport::ProgramRun look;
  look.program = "/bin/sh";
  look.args = {"-c", "command -v ebook-convert"};
  const ProgramResult found = testsupport::run_program(look);
  if (found.exit_code != 0) GTEST_SKIP() << "calibre's ebook-convert is not installed (Debian package calibre)";
  ScratchDir dir;
  write_file(dir.file("harbour.txt"), harbour_edition());
  ASSERT_EQ(run_palmdoc({"--book", "Harbour", dir.file("harbour.txt"), dir.file("harbour.pdb")}).exit_code, 0);
  const ProgramResult ours = run_palmdoc({"-d", "--charset=UTF-8", dir.file("harbour.pdb")});
  ASSERT_EQ(ours.exit_code, 0) << ours.err;

  testsupport::ProgramRun calibre;
  calibre.program = "/bin/sh";
  calibre.args = {"-c", "exec ebook-convert \"$0\" \"$1\"", dir.file("harbour.pdb"), dir.file("calibre.txt")};
  calibre.environment = {"HOME=" + dir.path().string(), "QT_QPA_PLATFORM=offscreen"};
  const ProgramResult theirs = testsupport::run_program(calibre);
  ASSERT_EQ(theirs.exit_code, 0) << theirs.out << theirs.err;
  const std::string read = testsupport::text_of_file(dir.file("calibre.txt"));
  EXPECT_EQ(words_of(read), words_of(ours.out));
  for (const std::string& paragraph : {p1, p2}) {
    EXPECT_NE(read.find(paragraph + "\n"), std::string::npos) << read;
  }
}

// Texts in other scripts, written for these tests: the boats come home.
const std::string russian_text =
    "\xD0\x93\xD0\xB0\xD0\xB2\xD0\xB0\xD0\xBD\xD1\x8C\n\n"  // Гавань
    "Лодки вернулись поздно вечером, когда над заливом уже горели огни, и\n"
    "женщины с корзинами долго стояли на причале, считая мачты, пока последняя\n"
    "из них не вошла в гавань. Никто не говорил ни слова до самого конца.\n";
const std::string japanese_text = "港\n\n船が遅く帰ってきた。女たちは籠を持って岸壁に立ち、最後の船が港に入るまで帆柱を数えていた。\n";
const std::string chinese_text = "港口\n\n船很晚才回来。妇女们提着篮子站在码头上，数着桅杆，直到最后一条船进了港口。\n";
const std::string traditional_text = "港口\n\n船很晚才回來。婦女們提著籃子站在碼頭上，數著桅杆，直到最後一條船進了港口。\n";
const std::string korean_text = "항구\n\n배들이 늦게 돌아왔다. 여자들은 바구니를 들고 부두에 서 있었다.\n";
const std::string english_quoting =
    "The schoolmaster liked to say that the Greek for sea is \xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83"
    "\xCE\xB1, and the caf\xC3\xA9 owner liked to say that he had heard it before.\n";

// The letters of a text in order, without the blanks and line ends the
// reflow may change.
std::string letters_of(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// --book writes each text in the Palm character set of its script, says
// which with -v, and --info and the decoder's guess name it again.
TEST(Book, ChoosesThePalmCharsetFromTheTextsLetters) {
  const struct {
    const char* name;
    std::string text;
    const char* palm;
  } cases[] = {
      {"russian", russian_text, "CP1251"},       {"japanese", japanese_text, "CP932"},
      {"chinese", chinese_text, "CP936"},        {"traditional", traditional_text, "CP950"},
      {"korean", korean_text, "CP949"},          {"english", english_quoting, "CP1252"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string in = dir.file(std::string(c.name) + ".txt");
    const std::string book = dir.file(std::string(c.name) + ".pdb");
    write_file(in, c.text);
    const ProgramResult r = run_palmdoc({"-v", "--book", "Harbour", in, book});
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    EXPECT_NE(r.err.find("palmdoc: the Palm character set chosen from the text's letters is " + std::string(c.palm) +
                         "\n"),
              std::string::npos)
        << c.name << r.err;
    const ProgramResult info = run_palmdoc({"--info", "--palm-charset=auto", book});
    EXPECT_NE(info.out.find("palm charset guess: " + std::string(c.palm) + "\n"), std::string::npos)
        << c.name << info.out;
    const ProgramResult back = run_palmdoc({"-d", "--charset=UTF-8", "--palm-charset=auto", book});
    ASSERT_EQ(back.exit_code, 0) << c.name << back.err;
    if (std::string(c.palm) != "CP1252") {
      // Every letter comes back: the set holds them all.
      EXPECT_EQ(letters_of(back.out), letters_of(c.text)) << c.name;
      EXPECT_EQ(r.err.find("no equivalent"), std::string::npos) << c.name << r.err;
    } else {
      // The few Greek letters are transliterated, the rest stays.
      EXPECT_NE(r.err.find("7 characters have no equivalent in CP1252"), std::string::npos) << r.err;
      EXPECT_NE(back.out.find("caf\xC3\xA9 owner"), std::string::npos) << back.out;
    }
  }
}

// The choice reads the whole text before converting it, so a text from a
// pipe is read from the copy taken of it, and an explicit Palm set wins.
TEST(Book, ChoosesFromAPipeAndYieldsToANamedSet) {
  ScratchDir dir;
  const ProgramResult piped = run_palmdoc({"-v", "--book", "Harbour", "/dev/stdin", dir.file("piped.pdb")}, russian_text);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_NE(piped.err.find("chosen from the text's letters is CP1251\n"), std::string::npos) << piped.err;
  const ProgramResult back = run_palmdoc({"-d", "--charset=UTF-8", "--palm-charset=CP1251", dir.file("piped.pdb")});
  EXPECT_EQ(letters_of(back.out), letters_of(russian_text));

  write_file(dir.file("ru.txt"), russian_text);
  const ProgramResult named =
      run_palmdoc({"-v", "--book", "--palm-charset=CP1252", "Harbour", dir.file("ru.txt"), dir.file("named.pdb")});
  ASSERT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.err.find("chosen from the text's letters"), std::string::npos) << named.err;
  EXPECT_NE(named.err.find("no equivalent in CP1252"), std::string::npos) << named.err;

  // Without --book, --palm-charset=auto chooses when encoding too, from a
  // text in any character set.
  write_file(dir.file("ru1251.txt"), std::string("\xCB\xEE\xE4\xEA\xE8 \xE2\xE5\xF0\xED\xF3\xEB\xE8\xF1\xFC.\n"));
  const ProgramResult auto_palm = run_palmdoc(
      {"-v", "--charset=CP1251", "--palm-charset=auto", "T", dir.file("ru1251.txt"), dir.file("auto.pdb")});
  ASSERT_EQ(auto_palm.exit_code, 0) << auto_palm.err;
  EXPECT_NE(auto_palm.err.find("chosen from the text's letters is CP1251\n"), std::string::npos) << auto_palm.err;
  EXPECT_EQ(run_palmdoc({"-d", dir.file("auto.pdb")}).out, "\xCB\xEE\xE4\xEA\xE8 \xE2\xE5\xF0\xED\xF3\xEB\xE8\xF1\xFC.\n");
}

TEST(Book, IsRefusedWhereItsPartsAre) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-d", "--book", "b.pdb"},
       "palmdoc: The --book option works only when encoding; -d --charset=UTF-8 decodes a book to UTF-8.\n"},
      {{"--book", "-pPassword", "T", "a.txt", "b.pdb"},
       "palmdoc: You cannot use the --book option together with the -p or -h option.\n"},
      {{"--book=yes", "T", "a.txt", "b.pdb"}, "palmdoc: The --book option takes no value.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
