// --palm-charset=auto as archivists run it: books stored in the character
// sets Palm devices used, each guessed from its own text and decoded
// exactly; the guess shown by -v and by --info; and the command lines where
// a guess means nothing.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "support/doc_builder.h"
#include "support/run_program.h"
#include "support/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::DocBuilder;
using testsupport::ProgramResult;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::run_palmdoc;
using testsupport::to_bytes;
using testsupport::write_file;

// The same short story in four languages, a few sentences each.
const std::vector<std::string> english = {
    "The old lighthouse stood at the edge of the cliff, and every night its beam reached far across the dark water.",
    "The keeper lived alone and wrote the weather, the ships and the birds into a thick notebook \xE2\x80\x94 one line "
    "for each.",
    "In winter the wind brought snow from the sea; in summer a fog covered the shore until noon.",
    "One morning a small boat came to the lighthouse, and a girl with a basket of apples stepped out.",
    "\xE2\x80\x9CMy father is a fisherman,\xE2\x80\x9D she said, \xE2\x80\x9C" "and he asked me to bring you fresh "
    "bread and a caf\xC3\xA9 au lait.\xE2\x80\x9D",
    "From then on she came every week, and the old man taught her to find her way by the stars \xE2\x80\x94 "
    "na\xC3\xAFve as that sounds.",
};
const std::vector<std::string> russian = {
    "Старый маяк стоял на краю скалы, и каждую ночь его свет тянулся далеко над тёмной водой.",
    "Смотритель маяка жил один и записывал в толстую тетрадь погоду, корабли и птиц.",
    "Зимой ветер приносил снег с моря, а летом туман закрывал берег до самого полудня.",
    "Однажды утром к маяку подошла лодка, и из неё вышла девочка с корзиной яблок.",
    "Она сказала, что её отец рыбак и что он просил передать смотрителю свежий хлеб.",
    "С тех пор девочка приходила каждую неделю, и старик учил её читать по звёздам.",
};
const std::vector<std::string> japanese = {
    "古い灯台は岬の先に立っていて、毎晩その光は暗い海の上を遠くまで照らしていました。",
    "灯台守は一人で暮らし、天気や船や鳥のことを厚いノートに書き留めていました。",
    "冬になると海から風が雪を運び、夏には昼まで霧が海岸を覆っていました。",
    "ある朝、小さな舟が灯台に近づき、りんごの籠を持った女の子が降りてきました。",
    "彼女は父親が漁師で、灯台守に焼きたてのパンを届けるように頼まれたと言いました。",
    "それから女の子は毎週やって来て、老人は星の読み方を教えました。",
};
const std::vector<std::string> chinese = {
    "古老的灯塔站在悬崖的边上，每天夜里它的光都照向黑暗的海面。",
    "守塔人独自生活，在一本厚厚的笔记本里记下天气、船只和鸟儿。",
    "冬天海风带来雪花，夏天的雾气一直到中午才从岸边散去。",
    "有一天早上，一条小船靠近灯塔，一个提着苹果篮子的女孩走了下来。",
    "她说她的父亲是渔夫，让她给守塔人送来刚烤好的面包。",
    "从那以后女孩每个星期都来，老人教她怎样看星星认路。",
};

// UTF-8 text in another character set, by iconv.
std::string converted(const std::string& utf8, const char* charset) {
  const iconv_t cd = iconv_open(charset, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(cd, &in, &in_left, &to, &out_left);
  iconv_close(cd);
  EXPECT_NE(done, static_cast<std::size_t>(-1)) << charset;
  out.resize(out.size() - out_left);
  return out;
}

// A text of at least `size` bytes in `charset`: the sentences in an order
// that changes from paragraph to paragraph, so that no two paragraphs are
// the same. Whole lines, so the UTF-8 text is exactly what decoding gives back.
struct Book {
  std::string utf8;
  std::string stored;
};

Book book_of(const std::vector<std::string>& sentences, const char* charset, std::size_t size) {
  Book b;
  for (std::size_t paragraph = 0; b.stored.size() < size; ++paragraph) {
    std::string lines;
    for (std::size_t k = 0; k < sentences.size(); ++k) {
      const std::size_t step = paragraph % 5 + 1;  // 1..5, each prime to 6
      lines += sentences[(k * step + paragraph) % sentences.size()] + "\n";
    }
    lines += "\n";
    b.utf8 += lines;
    b.stored += converted(lines, charset);
  }
  return b;
}

// Writes the stored text as a Doc file: compressed by palmdoc with every
// byte kept (-b), so what is stored is exactly the bytes in `charset`.
std::string write_book(ScratchDir& dir, const std::string& name, const Book& b) {
  write_file(dir.file(name + ".in"), b.stored);
  const ProgramResult r = run_palmdoc({"-b", "Lighthouse", dir.file(name + ".in"), dir.file(name + ".pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return dir.file(name + ".pdb");
}

const struct {
  const char* language;
  const std::vector<std::string>* sentences;
  const char* charset;  // what the book is written in
  const char* guess;    // the Palm name the guess gives
} languages[] = {
    {"English", &english, "CP1252", "CP1252"},
    {"Russian", &russian, "CP1251", "CP1251"},
    {"Japanese", &japanese, "SHIFT_JIS", "CP932"},
    {"Chinese", &chinese, "GB2312", "CP936"},
};

// Every book of 2 KB and more: the guess is right, -v says it, and the text
// decodes to exactly the UTF-8 it was made from. 100 KB is more than the
// sample the guess reads, so the rest of the text follows the sample.
TEST(PalmCharsetGuess, BooksOfTwoKilobytesAndMoreAreGuessedAndDecodedExactly) {
  ScratchDir dir;
  for (const auto& l : languages) {
    for (const std::size_t size : {std::size_t{2048}, std::size_t{5000}, std::size_t{20000}, std::size_t{100000}}) {
      const Book b = book_of(*l.sentences, l.charset, size);
      const std::string pdb = write_book(dir, l.language, b);
      const std::string out = dir.file(std::string(l.language) + ".txt");
      const ProgramResult r = run_palmdoc({"-d", "-v", "--charset=UTF-8", "--palm-charset=auto", pdb, out});
      SCOPED_TRACE(std::string(l.language) + " " + std::to_string(size));
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err.find("palmdoc: the Palm character set looks like " + std::string(l.guess) + "\n"), 0u) << r.err;
      EXPECT_TRUE(read_file(out) == to_bytes(b.utf8));
    }
  }
}

// Below 2 KB the guess is made the same way, from all the text there is: a
// few sentences are enough for the non-Latin sets. Text with no byte above
// 0x7F, and an empty text, are CP1252.
TEST(PalmCharsetGuess, ShortTextsAreGuessedTheSameWay) {
  ScratchDir dir;
  const struct {
    std::string utf8;
    const char* charset;
    const char* guess;
  } cases[] = {
      {russian[0] + "\n", "CP1251", "CP1251"},
      {japanese[1] + "\n", "SHIFT_JIS", "CP932"},
      {chinese[2] + "\n" + chinese[3] + "\n", "GB2312", "CP936"},
      {"Plain ASCII only.\n", "CP1252", "CP1252"},
      {"", "CP1252", "CP1252"},
  };
  for (const auto& c : cases) {
    DocBuilder builder;
    const std::string stored = converted(c.utf8, c.charset);
    if (!stored.empty()) builder.text_records = {to_bytes(stored)};
    write_file(dir.file("short.pdb"), builder.build());
    const ProgramResult r =
        run_palmdoc({"-d", "-v", "--charset=UTF-8", "--palm-charset=auto", dir.file("short.pdb"), dir.file("out.txt")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("palmdoc: the Palm character set looks like " + std::string(c.guess) + "\n"), 0u)
        << c.utf8 << r.err;
    EXPECT_TRUE(read_file(dir.file("out.txt")) == to_bytes(c.utf8)) << c.utf8;
  }
}

// An encrypted book is guessed from its decrypted text; its bookmark names
// are decoded in the guessed set like the text.
TEST(PalmCharsetGuess, EncryptedBooksAndBookmarkNamesFollowTheGuess) {
  ScratchDir dir;
  const Book b = book_of(russian, "CP1251", 3000);
  write_file(dir.file("ru.in"), b.stored);
  ASSERT_EQ(run_palmdoc({"-pLighthouse", "Lighthouse", dir.file("ru.in"), dir.file("enc.pdb")}).exit_code, 0);
  ProgramResult r = run_palmdoc({"-d", "-v", "-pLighthouse", "--charset=UTF-8", "--palm-charset=auto",
                                 dir.file("enc.pdb"), dir.file("enc.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("looks like CP1251\n"), std::string::npos) << r.err;
  EXPECT_TRUE(read_file(dir.file("enc.txt")) == to_bytes(b.utf8));

  DocBuilder builder;
  builder.text_records = {to_bytes(b.stored.substr(0, 3000))};
  builder.trailing_records = {testsupport::bookmark_record(converted("Маяк", "CP1251"), 10)};
  write_file(dir.file("marks.pdb"), builder.build());
  r = run_palmdoc({"-d", "--bookmarks", "--charset=UTF-8", "--palm-charset=auto", dir.file("marks.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("<* Маяк *>"), std::string::npos);
}

// --info shows the guess on a line of its own, and the title converted from
// the guessed set when --charset names one; an encrypted book's guess is
// unknown without its key text.
TEST(PalmCharsetGuess, InfoShowsTheGuess) {
  ScratchDir dir;
  const Book b = book_of(japanese, "SHIFT_JIS", 4000);
  DocBuilder builder;
  builder.title = converted("灯台", "SHIFT_JIS");
  builder.text_records = {to_bytes(b.stored.substr(0, 4096))};
  write_file(dir.file("ja.pdb"), builder.build());
  ProgramResult r = run_palmdoc({"--info", "--palm-charset=auto", "--charset=UTF-8", dir.file("ja.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("title: 灯台\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("\nposition: 0\npalm charset guess: CP932\nbookmarks: 0\n"), std::string::npos) << r.out;
  r = run_palmdoc({"--info", dir.file("ja.pdb")});
  EXPECT_EQ(r.out.find("palm charset guess"), std::string::npos) << "shown only when asked for";

  write_file(dir.file("ru.in"), book_of(russian, "CP1251", 3000).stored);
  ASSERT_EQ(run_palmdoc({"-pLighthouse", "Lighthouse", dir.file("ru.in"), dir.file("enc.pdb")}).exit_code, 0);
  r = run_palmdoc({"--info", "--palm-charset=auto", dir.file("enc.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\npalm charset guess: unknown\n"), std::string::npos) << r.out;
}

// A guess is made only where a text is converted from the Palm character
// set: refused when decoding without --charset. (Encoding, auto chooses the
// set from the text's letters; see the --book tests.)
TEST(PalmCharsetGuess, RefusedWhereNothingIsConvertedFromThePalmCharset) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("Some text.\n"));
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-d", "--palm-charset=auto", dir.file("out.pdb"), dir.file("out.txt")},
       "palmdoc: The --palm-charset option needs the --charset option: without it no text is converted.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb")));
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt")));
  }
}

}  // namespace
