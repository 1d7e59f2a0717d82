// Chapter bookmarks on books of many shapes, one small made-up fixture per
// shape: a study whose contents page carries page numbers, a long novel in
// books with two epilogues, a French novel in parts stored in CP1252, a
// Russian one stored in CP1251, a play, a collection of poems, a novel whose
// chapters are numbered in words past twenty, and a Project Gutenberg
// edition whose work starts under the credits. Each says which headings get
// a bookmark, where, and under which name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/charset_convert.h"
#include "convert/chapter_finder.h"
#include "format/bookmark.h"

using namespace palmdoc;

namespace {

std::string converted(const std::string& text, const std::string& from, const std::string& to) {
  if (to.empty() || from.empty() || from == to) return text;
  CharsetConverter c;
  EXPECT_TRUE(c.open(from, to, from == "UTF-8" ? CharsetDirection::encoding : CharsetDirection::decoding));
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(c.convert(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out));
  EXPECT_TRUE(c.finish(out));
  return std::string(out.begin(), out.end());
}

struct Expected {
  std::string name;  // in UTF-8
  std::string line;  // the heading line the bookmark points at, in UTF-8
};

struct Shelf {
  std::string text;          // in UTF-8
  std::string palm_charset;  // what it is stored in; empty: as it came
  bool frame = false;        // bookmarks at the start of the work and of the licence
};

std::vector<Bookmark> find(const Shelf& book) {
  const std::string stored = converted(book.text, "UTF-8", book.palm_charset);
  ChapterFinder finder(true, nullptr, book.palm_charset);
  if (book.frame) finder.mark_frame();
  // In pieces, so that lines are cut between them.
  for (std::size_t at = 0; at < stored.size(); at += 97) {
    const std::size_t n = std::min<std::size_t>(97, stored.size() - at);
    finder.feed(reinterpret_cast<const std::uint8_t*>(stored.data()) + at, n);
  }
  finder.finish();
  return finder.bookmarks();
}

// The bookmarks are the expected ones, in order, each at its heading line;
// none lies before `body` (the first line of the body, when given).
void expect_bookmarks(const Shelf& book, const std::vector<Expected>& expected, const std::string& body = {}) {
  const std::string stored = converted(book.text, "UTF-8", book.palm_charset);
  const std::vector<Bookmark> found = find(book);
  std::vector<std::string> names, wanted;
  for (const Bookmark& b : found) names.push_back(converted(b.name, book.palm_charset, "UTF-8"));
  for (const Expected& e : expected) wanted.push_back(e.name);
  ASSERT_EQ(names, wanted);
  const std::size_t body_at = body.empty() ? 0 : stored.find(converted(body, "UTF-8", book.palm_charset));
  ASSERT_NE(body_at, std::string::npos);
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_LE(found[i].name.size(), bookmark_name_max) << wanted[i];
    const std::string line = converted(expected[i].line, "UTF-8", book.palm_charset) + "\n";
    EXPECT_EQ(stored.compare(found[i].offset, line.size(), line), 0)
        << wanted[i] << " points at: " << stored.substr(found[i].offset, 30);
    EXPECT_GE(found[i].offset, body_at) << wanted[i];
  }
}

const std::string prose1 =
    "The rain had not stopped for three days, and the streets below the window ran like rivers to the harbour.\n";
const std::string prose2 =
    "Nobody in the house could remember a winter as long as this one, nor a spring that came so late after it.\n";

// --- A contents page with page numbers --------------------------------------

std::string study(bool with_title) {
  std::string t = "HOW THE CITY LIVES\n\n";
  if (with_title) t += "CONTENTS\n\n";
  t += "                                                  PAGE\n"
       "    INTRODUCTION,                                    1\n"
       "\n"
       "                       CHAPTER I.\n"
       "\n"
       "    GENESIS OF THE TENEMENT,                         7\n"
       "\n"
       "                       CHAPTER II.\n"
       "\n"
       "    THE AWAKENING,                                  13\n"
       "\n"
       "                       CHAPTER III.\n"
       "\n"
       "    THE MIXED CROWD,                                20\n"
       "\n\n\n"
       "INTRODUCTION\n\n" + prose1 + prose2 +
       "\nCHAPTER I.\n\nGENESIS OF THE TENEMENT\n\n" + prose1 +
       "\nCHAPTER II.\n\nTHE AWAKENING\n\n" + prose2 + prose1 +
       "\nCHAPTER III.\n\nTHE MIXED CROWD\n\n" + prose1;
  return t;
}

TEST(ChapterBooks, AContentsPageWithPageNumbersGivesNoBookmark) {
  const std::vector<Expected> expected = {{"INTRODUCTION", "INTRODUCTION"},
                                          {"CHAPTER I", "CHAPTER I."},
                                          {"CHAPTER II", "CHAPTER II."},
                                          {"CHAPTER III", "CHAPTER III."}};
  for (bool with_title : {true, false}) {
    SCOPED_TRACE(with_title ? "with a contents title" : "without one");
    expect_bookmarks({study(with_title), ""}, expected, "INTRODUCTION\n\nThe rain");
  }
}

TEST(ChapterBooks, AContentsPageOfHeadingsAndSummariesGivesNoBookmark) {
  // Entries like the headings of the body, each with a summary that is as
  // long as a line of prose.
  const std::string text =
      "CONTENTS\n\n"
      "CHAPTER I. THE ROAD\n"
      "In which the travellers leave the old town before dawn and lose their way.\n\n"
      "CHAPTER II. THE INN\n"
      "In which they find an inn at last, and a landlord who asks no questions.\n\n"
      "CHAPTER III. THE RIVER\n"
      "In which the river is high and the ferryman will not take them across.\n\n\n"
      "CHAPTER I. THE ROAD\n\n" + prose1 + "\nCHAPTER II. THE INN\n\n" + prose2 +
      "\nCHAPTER III. THE RIVER\n\n" + prose1;
  expect_bookmarks({text, ""},
                   {{"CHAPTER I. THE", "CHAPTER I. THE ROAD"},
                    {"CHAPTER II. THE", "CHAPTER II. THE INN"},
                    {"CHAPTER III. TH", "CHAPTER III. THE RIVER"}},
                   "CHAPTER I. THE ROAD\n\nThe rain");
}

// --- A long novel in books, with two epilogues ------------------------------

TEST(ChapterBooks, RepeatedChaptersAreNamedByTheBookTheyLieIn) {
  const std::string text =
      "BOOK ONE: 1805\n\nCHAPTER I\n\n" + prose1 + "\nCHAPTER II\n\n" + prose2 +
      "\nBOOK TWO: 1806\n\nCHAPTER I\n\n" + prose1 + "\nCHAPTER II\n\n" + prose2 +
      "\nFIRST EPILOGUE: 1813 - 20\n\nCHAPTER I\n\n" + prose1 +
      "\nSECOND EPILOGUE\n\nCHAPTER I\n\n" + prose2;
  expect_bookmarks({text, ""}, {{"BOOK ONE: 1805", "BOOK ONE: 1805"},
                                {"B1 Ch I", "CHAPTER I"},
                                {"B1 Ch II", "CHAPTER II"},
                                {"BOOK TWO: 1806", "BOOK TWO: 1806"},
                                {"B2 Ch I", "CHAPTER I"},
                                {"B2 Ch II", "CHAPTER II"},
                                {"FIRST EPILOGUE", "FIRST EPILOGUE: 1813 - 20"},
                                {"E1 Ch I", "CHAPTER I"},
                                {"SECOND EPILOGUE", "SECOND EPILOGUE"},
                                {"E2 Ch I", "CHAPTER I"}});
}

TEST(ChapterBooks, CuttingNeverMakesTwoHeadingsOne) {
  std::string text;
  for (const char* n : {"NINETEEN", "TWENTY", "TWENTY-ONE", "TWENTY-TWO"}) {
    text += std::string("CHAPTER ") + n + "\n\n" + prose1 + "\n";
  }
  // An epigraph between a part's heading and its first chapter.
  text += "BOOK THE SECOND\n\n  The sea is calm to-night.\n  The tide is full.\n\nCHAPTER I\n\n" + prose2;
  expect_bookmarks({text, ""}, {{"CHAPTER 19", "CHAPTER NINETEEN"},
                                {"CHAPTER TWENTY", "CHAPTER TWENTY"},
                                {"CHAPTER 21", "CHAPTER TWENTY-ONE"},
                                {"CHAPTER 22", "CHAPTER TWENTY-TWO"},
                                {"BOOK THE SECOND", "BOOK THE SECOND"},
                                {"CHAPTER I", "CHAPTER I"}});
}

TEST(ChapterBooks, StoriesWithNumberedSections) {
  // Each story's title is a roman numeral and a title, and its sections
  // are numerals alone: both are headings, a section lying in its story.
  const std::string text = "CONTENTS\n\n  I. A Scandal in the Square\n  II. The Red Lamp\n\n\n"
                           "I. A SCANDAL IN THE SQUARE\n\n\nI.\n\n" + prose1 + "\nII.\n\n" + prose2 +
                           "\n\nII. THE RED LAMP\n\n\nI.\n\n" + prose1;
  expect_bookmarks({text, ""}, {{"I. A SCANDAL IN", "I. A SCANDAL IN THE SQUARE"},
                                {"I.I", "I."},
                                {"II", "II."},
                                {"II. THE RED LAM", "II. THE RED LAMP"},
                                {"II.I", "I."}},
                   "I. A SCANDAL IN THE SQUARE\n");
}

// --- Other languages ----------------------------------------------------------

TEST(ChapterBooks, AFrenchNovelInPartsStoredInCp1252) {
  const std::string p = "La pluie tombait depuis trois jours, et les rues descendaient vers le port comme des "
                        "rivi\xC3\xA8res.\n";
  const std::string text = "_AVANT-PROPOS._\n\n" + p + "\nPREMI\xC3\x88RE PARTIE\n\nI\n\n" + p + "\nII\n\n" + p +
                           "\nDEUXI\xC3\x88ME PARTIE\n\nI\n\n" + p + "\nII\n\n" + p + "\n\xC3\x89PILOGUE\n\n" + p;
  expect_bookmarks({text, "CP1252"}, {{"AVANT-PROPOS", "_AVANT-PROPOS._"},
                                      {"PREMI\xC3\x88RE PARTIE", "PREMI\xC3\x88RE PARTIE"},
                                      {"P1 I", "I"},
                                      {"P1 II", "II"},
                                      {"DEUXI\xC3\x88ME PARTIE", "DEUXI\xC3\x88ME PARTIE"},
                                      {"P2 I", "I"},
                                      {"P2 II", "II"},
                                      {"\xC3\x89PILOGUE", "\xC3\x89PILOGUE"}});
}

TEST(ChapterBooks, ARussianNovelStoredInCp1251) {
  // ЧАСТЬ ПЕРВАЯ, Глава 1, Глава 2, ЧАСТЬ ВТОРАЯ, Глава 1, ЭПИЛОГ.
  const std::string part1 = "\xD0\xA7\xD0\x90\xD0\xA1\xD0\xA2\xD0\xAC \xD0\x9F\xD0\x95\xD0\xA0\xD0\x92\xD0\x90\xD0\xAF";
  const std::string part2 = "\xD0\xA7\xD0\x90\xD0\xA1\xD0\xA2\xD0\xAC \xD0\x92\xD0\xA2\xD0\x9E\xD0\xA0\xD0\x90\xD0\xAF";
  const std::string chapter = "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 ";
  const std::string epilogue = "\xD0\xAD\xD0\x9F\xD0\x98\xD0\x9B\xD0\x9E\xD0\x93";
  // "Дождь шёл три дня, и улицы текли к гавани, как реки, а в доме никто не помнил такой зимы."
  const std::string p =
      "\xD0\x94\xD0\xBE\xD0\xB6\xD0\xB4\xD1\x8C \xD1\x88\xD1\x91\xD0\xBB \xD1\x82\xD1\x80\xD0\xB8 \xD0\xB4\xD0\xBD"
      "\xD1\x8F, \xD0\xB8 \xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD1\x8B \xD1\x82\xD0\xB5\xD0\xBA\xD0\xBB\xD0\xB8 \xD0\xBA "
      "\xD0\xB3\xD0\xB0\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xB8, \xD0\xBA\xD0\xB0\xD0\xBA \xD1\x80\xD0\xB5\xD0\xBA\xD0\xB8, "
      "\xD0\xB0 \xD0\xB2 \xD0\xB4\xD0\xBE\xD0\xBC\xD0\xB5 \xD0\xBD\xD0\xB8\xD0\xBA\xD1\x82\xD0\xBE \xD0\xBD\xD0\xB5 "
      "\xD0\xBF\xD0\xBE\xD0\xBC\xD0\xBD\xD0\xB8\xD0\xBB \xD1\x82\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xB9 "
      "\xD0\xB7\xD0\xB8\xD0\xBC\xD1\x8B.\n";
  const std::string text = part1 + "\n\n" + chapter + "1\n\n" + p + "\n" + chapter + "2\n\n" + p + "\n" + part2 +
                           "\n\n" + chapter + "1\n\n" + p + "\n" + epilogue + "\n\n" + p;
  const std::string ch = "\xD0\xA7";                 // Ч
  const std::string gl = "\xD0\x93\xD0\xBB";        // Гл
  expect_bookmarks({text, "CP1251"}, {{part1, part1},
                                      {ch + "1 " + gl + " 1", chapter + "1"},
                                      {chapter + "2", chapter + "2"},
                                      {part2, part2},
                                      {ch + "2 " + gl + " 1", chapter + "1"},
                                      {epilogue, epilogue}});
}

TEST(ChapterBooks, GermanSpanishItalianPortugueseAndDutchParts) {
  const struct {
    const char* part;
    const char* chapter;
  } languages[] = {
      {"ERSTER TEIL", "Erstes Kapitel"},
      {"PRIMERA PARTE", "Cap\xC3\xADtulo II"},
      {"LIBRO PRIMO", "Capitolo I"},
      {"PRIMEIRA PARTE", "Cap\xC3\xADtulo 1"},
      {"EERSTE DEEL", "Hoofdstuk 1"},
  };
  for (const auto& l : languages) {
    const std::string text = std::string(l.part) + "\n\n" + l.chapter + "\n\n" + prose1 + "\n";
    expect_bookmarks({text, "CP1252"}, {{l.part, l.part}, {l.chapter, l.chapter}});
  }
  // A name that would cut a number in words writes it in numerals.
  const std::string spanish = "CAP\xC3\x8DTULO PRIMERO\n\n" + prose1;
  expect_bookmarks({spanish, "CP1252"}, {{"CAP\xC3\x8DTULO 1", "CAP\xC3\x8DTULO PRIMERO"}});
}

// --- A play -----------------------------------------------------------------

TEST(ChapterBooks, APlayOfShortSpeeches) {
  const std::string speeches = "BARNABY\nWho goes there?\n\nFENWICK\nA friend, and cold.\n\nBARNABY\nThen come in.\n";
  const std::string text = "THE WATCH\n\nA PLAY IN TWO ACTS\n\n\nACT I\n\nSCENE 1.\n\nA gate. Night.\n\n" + speeches +
                           "\nSCENE 2.\n\n" + speeches + "\nACT II\n\nSCENE 1.\n\n" + speeches;
  expect_bookmarks({text, ""}, {{"ACT I", "ACT I"},
                                {"A1 Sc 1", "SCENE 1."},
                                {"SCENE 2", "SCENE 2."},
                                {"ACT II", "ACT II"},
                                {"A2 Sc 1", "SCENE 1."}});
}

// --- A collection of poems ---------------------------------------------------

const std::string lighthouse =
    "The lamp is lit above the bay,\nThe keeper climbs the winding stair,\n"
    "And all the night until the day\nHe trims the wick and watches there.\n\n"
    "The ships go by with sails of grey,\nThe gulls are sleeping on the stone,\n"
    "And none will thank him, come the day,\nFor keeping watch so long alone.\n";
const std::string morning =
    "Wake, the sun is on the hill,\nThe baker's fire is burning still,\nThe cart is rolling down the lane,\n"
    "And all the town is up again.\n";
const std::string sparrow =
    "Little bird upon the wall,\nYou have no coat, you have no shawl,\nBut sing as if the frost were kind\n"
    "And winter only in the mind.\n";

TEST(ChapterBooks, TheTitlesOfACollectionOfPoems) {
  // A stanza may hold a long line; titles that the cut would make one keep
  // their long words; the preface holds no poem.
  const std::string long_line = "And the lantern swung above the water, slow and small and bright,\n";
  const std::string text = "SMALL POEMS\n\nCONTENTS\n\nTHE LIGHTHOUSE\nMORNING SONG\nTo a Sparrow\n\n\nPREFACE\n\n" +
                           prose1 + "\n\nTHE LIGHTHOUSE\n\n" + lighthouse + "\n\nMORNING SONG\n\n" + long_line +
                           morning + "\n\n\nTo a Sparrow\n\n" + sparrow + "\n\nTHE HARBOUR AND THE SEA\n\n" + morning +
                           "\n\nTHE HARBOUR AND THE STAR\n\n" + sparrow;
  expect_bookmarks({text, ""}, {{"PREFACE", "PREFACE"},
                                {"THE LIGHTHOUSE", "THE LIGHTHOUSE"},
                                {"MORNING SONG", "MORNING SONG"},
                                {"To a Sparrow", "To a Sparrow"},
                                {"HARBOUR SEA", "THE HARBOUR AND THE SEA"},
                                {"HARBOUR STAR", "THE HARBOUR AND THE STAR"}},
                   "PREFACE\n\nThe rain");
}

TEST(ChapterBooks, ANovelQuotingAVerseHasNoPoemTitles) {
  // The same shapes inside a book of prose are no poems' titles: a song
  // quoted under a line in capitals, an address after two blank lines.
  const std::string text = "CHAPTER I\n\n" + prose1 + prose2 + prose1 + "\n\nTHE KEEPER'S SONG\n\n" + morning +
                           "\n" + prose2 + prose1 + prose2 + "\n\n\nNo. 4, Harbour Row\n\nFalmouth\nCornwall\n\n" +
                           prose1 + prose2 + "\nCHAPTER II\n\n" + prose1 + prose2;
  expect_bookmarks({text, ""}, {{"CHAPTER I", "CHAPTER I"}, {"CHAPTER II", "CHAPTER II"}});
}

// --- A Project Gutenberg edition ------------------------------------------------

TEST(ChapterBooks, TheFrameOfAGutenbergEdition) {
  const std::string text =
      "The Project Gutenberg eBook of The Harbour\n\nThis ebook is for the use of anyone anywhere in the world.\n\n"
      "Title: The Harbour\n\n"
      "*** START OF THE PROJECT GUTENBERG EBOOK THE HARBOUR ***\n\n"
      "Produced by A. Reader and the Online Distributed\nProofreading Team.\n\n\n\n"
      "THE HARBOUR\n\nA Tale\n\n"
      "CHAPTER I\n\n" + prose1 + "\nCHAPTER II\n\n" + prose2 +
      "\n*** END OF THE PROJECT GUTENBERG EBOOK THE HARBOUR ***\n\nSection 1. General Terms of Use\n\n" + prose1;
  expect_bookmarks({text, "", true}, {{"Start", "THE HARBOUR"},
                                      {"CHAPTER I", "CHAPTER I"},
                                      {"CHAPTER II", "CHAPTER II"},
                                      {"Licence", "*** END OF THE PROJECT GUTENBERG EBOOK THE HARBOUR ***"}});
  // The work starts at the title, after the credits.
  ChapterFinder finder(true, nullptr, "");
  finder.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  finder.finish();
  ASSERT_TRUE(finder.work_start().has_value());
  EXPECT_EQ(*finder.work_start(), text.find("THE HARBOUR\n\nA Tale"));
  // Without the frame asked for, only the headings; without a frame, no
  // start.
  EXPECT_EQ(finder.bookmarks().size(), 2u);
  ChapterFinder plain(true, nullptr, "");
  plain.mark_frame();
  const std::string body = text.substr(text.find("THE HARBOUR\n\nA Tale"));
  plain.feed(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  plain.finish();
  EXPECT_FALSE(plain.work_start().has_value());
}

}  // namespace
