// Chapter headings found in a text: the heading rule line by line, the rule
// in context (contents pages, titles, the body of a Project Gutenberg text),
// the offsets in the stored text with and without cleanup, names cut between
// characters, patterns, and the bookmarks a whole encoding stores.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/doc_front.h"
#include "format/bookmark.h"
#include "convert/chapter_finder.h"
#include "convert/chapter_names.h"
#include "convert/chapter_pattern.h"
#include "convert/chapter_rule.h"
#include "format/doc_info.h"
#include "convert/doc_to_text.h"
#include "convert/text_to_doc.h"
#include "support/memory_text.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::write_file;

// --- The rule, line by line ----------------------------------------------

TEST(ChapterRule, LinesThatReadLikeHeadings) {
  const struct {
    const char* line;
    int rank;
  } cases[] = {
      {"CHAPTER I", 5},
      {"Chapter 2.", 5},
      {"chapter xiv", 5},
      {"CHAPTER IV.--THE DEPARTURE", 5},
      {"Chapter 12: In Which We Sail", 5},
      {"Chapter 3 The Storm", 5},
      {"Letter 4", 5},
      {"STAVE ONE", 5},
      {"Stave Twenty-One", 5},
      {"BOOK THE FIRST", 2},
      {"Book the Twelfth. The Return", 2},
      {"VOLUME II", 1},
      {"PART III", 3},
      {"Act V", 4},
      {"SCENE 2. A heath.", 6},
      {"Section 1.", 6},
      {"Chapter 1-The Start", 5},
      {"XLIV", 5},
      {"IX.", 5},
      {"I", 5},
      {"MMXXIV", 5},
      // Not headings.
      {"Part of the reason was the rain.", 0},
      {"Part one of his plan had worked.", 0},
      {"Chapter and verse", 0},
      {"Chapters I to IV", 0},
      {"Chapter", 0},
      {"Letterbox 4", 0},
      {"Book the cook", 0},
      {"IIII", 0},
      {"VX", 0},
      {"IC", 0},
      {"iv", 0},
      {"Chapter IIV", 0},
      {"Chapter 12345", 0},
      {"MIX with care", 0},
      // Other languages, ordinals before and after the keyword, capitals or
      // title case, accents or none.
      {"PREMI\xC3\x88RE PARTIE", 3},
      {"DEUXIEME PARTIE", 3},
      {"Troisi\xC3\xA8me partie", 3},
      {"CHAPITRE PREMIER", 5},
      {"Chapitre XII. Le retour", 5},
      {"ERSTER TEIL", 3},
      {"Erstes Kapitel", 5},
      {"Zweites Buch", 2},
      {"Kapitel 3", 5},
      {"CAP\xC3\x8DTULO PRIMERO", 5},
      {"Primera parte", 3},
      {"LIBRO PRIMO", 2},
      {"Capitolo III", 5},
      {"PRIMEIRA PARTE", 3},
      {"HOOFDSTUK 1", 5},
      {"Eerste deel", 3},
      {"\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 1", 5},                            // Глава 1
      {"\xD0\x93\xD0\x9B\xD0\x90\xD0\x92\xD0\x90 \xD0\x9F\xD0\x95\xD0\xA0\xD0\x92\xD0\x90\xD0\xAF", 5},  // ГЛАВА ПЕРВАЯ
      {"\xD0\xA7\xD0\xB0\xD1\x81\xD1\x82\xD1\x8C \xD0\xB2\xD1\x82\xD0\xBE\xD1\x80\xD0\xB0\xD1\x8F", 3},  // Часть вторая
      {"\xD0\xAD\xD0\x9F\xD0\x98\xD0\x9B\xD0\x9E\xD0\x93", 2},                  // ЭПИЛОГ
      {"ACT III", 4},
      {"Sc\xC3\xA8ne 2", 6},
      {"CANTO XXXIV", 5},
      {"Acte premier", 4},
      // A letter beyond ASCII or a hyphen among the first three of the
      // first word, where prose is told from a heading by those letters.
      {"QUATORZI\xC3\x88ME PARTIE", 3},
      {"Pr\xC3\xB3logo", 2},
      {"Zw\xC3\xB6lftes Kapitel", 5},
      {"Ap\xC3\xA9ndice I", 2},
      // The parts beside the numbered ones, alone, numbered or titled.
      {"PREFACE", 2},
      {"_INTRODUCTION._", 2},
      {"Epilogue", 2},
      {"FIRST EPILOGUE: 1813 - 20", 2},
      {"SECOND EPILOGUE", 2},
      {"Appendix II", 2},
      {"Vorwort", 2},
      // A numeral alone, or a roman numeral and a title.
      {"12", 5},
      {"12.", 5},
      {"IV. THE RED CIRCLE", 5},
      // Not headings.
      {"epilogue", 0},
      {"Introduction to the method is given below.", 0},
      {"First of all, the rain.", 0},
      {"First part of the plan", 0},
      {"I. the list goes on", 0},
      {"1234", 0},
      {"\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0", 0},                                     // Глава
      {"Brief remarks", 0},
      {"Chapter 1. A title so long that no one would take this line for a heading of any book at all", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(heading_rank(c.line), c.rank) << c.line;
}

TEST(ChapterRule, WhatAHeadingSaysAboutItself) {
  const struct {
    const char* line;
    const char* keyword;
    const char* numeral;
    int number;
    bool in_words;
    bool numeral_first;
    const char* title;
  } cases[] = {
      {"CHAPTER TWENTY-ONE. The Storm", "CHAPTER", "TWENTY-ONE", 21, true, false, "The Storm"},
      {"Chapter XIV", "Chapter", "XIV", 14, false, false, ""},
      {"FIRST EPILOGUE: 1813 - 20", "EPILOGUE", "FIRST", 1, true, true, "1813 - 20"},
      {"Book the Twelfth. The Return", "Book", "the Twelfth", 12, true, false, "The Return"},
      {"PREMI\xC3\x88RE PARTIE", "PARTIE", "PREMI\xC3\x88RE", 1, true, true, ""},
      {"Chapter 1-The Start", "Chapter", "1", 1, false, false, "The Start"},
      {"_INTRODUCTION._", "INTRODUCTION", "", 0, false, false, ""},
      {"XLII.", "", "XLII", 42, false, false, ""},
      {"IV. THE RED CIRCLE", "", "IV", 4, false, false, "THE RED CIRCLE"},
  };
  for (const auto& c : cases) {
    const HeadingLine h = read_heading(c.line);
    EXPECT_GT(h.rank, 0) << c.line;
    EXPECT_EQ(h.keyword, c.keyword) << c.line;
    EXPECT_EQ(h.numeral, c.numeral) << c.line;
    EXPECT_EQ(h.number, c.number) << c.line;
    EXPECT_EQ(h.in_words, c.in_words) << c.line;
    EXPECT_EQ(h.numeral_first, c.numeral_first) << c.line;
    EXPECT_EQ(h.title, c.title) << c.line;
  }
  EXPECT_TRUE(read_heading("EPILOGUE").matter);
  EXPECT_FALSE(read_heading("BOOK ONE").matter);
}

TEST(ChapterRule, ContentsEntriesCarryPageNumbers) {
  for (const char* entry : {"INTRODUCTION,     1", "    GENESIS OF THE TENEMENT,     7", "The Storm ........ 12",
                            "The Storm . . . . 12", "Preface    vii", "CHAPTER I.\t3", "The End\xE2\x80\xA6 99"}) {
    EXPECT_TRUE(is_contents_entry(trim_blanks(entry))) << entry;
  }
  for (const char* not_entry : {"CHAPTER 12", "It happened in 1812", "Chapter 12345", "  12", "Gandhi",
                                "Wheat and barley", ""}) {
    EXPECT_FALSE(is_contents_entry(trim_blanks(not_entry))) << not_entry;
  }
  EXPECT_EQ(heading_key("CHAPTER I.--THE STORM ..... 7"), "chapter i the storm");
  EXPECT_EQ(heading_key("_Chapter I. The Storm_"), "chapter i the storm");
  EXPECT_EQ(heading_key("PREMI\xC3\x88RE PARTIE,   3"), "premiere partie");
  EXPECT_TRUE(is_contents_title("CONTENTS"));
  EXPECT_TRUE(is_contents_title("Table des mati\xC3\xA8res"));
  EXPECT_TRUE(is_contents_title("\xD0\xA1\xD0\x9E\xD0\x94\xD0\x95\xD0\xA0\xD0\x96\xD0\x90\xD0\x9D\xD0\x98\xD0\x95"));  // СОДЕРЖАНИЕ
  EXPECT_FALSE(is_contents_title("The contents of the box"));
}

TEST(ChapterRule, RomanNumeralsInTheirStandardForm) {
  for (const char* good : {"I", "II", "III", "IV", "V", "VIII", "IX", "XL", "XC", "CD", "CM", "MCMXCIX", "xlii",
                           "MMMM", "DCCCLXXXVIII"}) {
    EXPECT_TRUE(is_roman_numeral(good)) << good;
  }
  for (const char* bad : {"", "IIII", "VV", "IL", "XM", "VIV", "IXI", "Xi", "MMMMM", "CMC", "LL", "ABC"}) {
    EXPECT_FALSE(is_roman_numeral(bad)) << bad;
  }
}

TEST(ChapterRule, BodyMarkersOfProjectGutenbergTexts) {
  EXPECT_EQ(body_marker("*** START OF THE PROJECT GUTENBERG EBOOK FRANKENSTEIN ***"), BodyMarker::body_starts);
  EXPECT_EQ(body_marker("***START OF THIS PROJECT GUTENBERG EBOOK X***"), BodyMarker::body_starts);
  EXPECT_EQ(body_marker("*END*THE SMALL PRINT! FOR PUBLIC DOMAIN EBOOKS*Ver.02/11/02*END*"),
            BodyMarker::body_starts);
  EXPECT_EQ(body_marker("*** END OF THE PROJECT GUTENBERG EBOOK FRANKENSTEIN ***"), BodyMarker::body_ends);
  EXPECT_EQ(body_marker("End of the Project Gutenberg EBook of Emma, by Jane Austen"), BodyMarker::body_ends);
  EXPECT_EQ(body_marker("End of Project Gutenberg's Emma, by Jane Austen"), BodyMarker::body_ends);
  EXPECT_EQ(body_marker("***START**THE SMALL PRINT!**FOR PUBLIC DOMAIN EBOOKS**START***"), BodyMarker::none);
  EXPECT_EQ(body_marker("* * * * *"), BodyMarker::none);
  EXPECT_EQ(body_marker("The end of the story."), BodyMarker::none);
}

TEST(ChapterRule, NamesAreCutBetweenCharacters) {
  // 15 bytes at most of the Palm character set, blanks and punctuation the
  // cut leaves at the end dropped.
  BookmarkNamer as_came("");
  BookmarkNamer cp1252("CP1252");
  BookmarkNamer utf8("UTF-8");
  EXPECT_EQ(as_came.name("Chapter 2. The Road"), "Chapter 2. The");
  EXPECT_EQ(cp1252.name("CHAPTER I"), "CHAPTER I");
  // UTF-8: a character that would end past the 15th byte stays out whole.
  EXPECT_EQ(as_came.name("Chapter 1234 \xE2\x80\x94 The Road"), "Chapter 1234");
  EXPECT_EQ(as_came.name("Chapter 123 \xE2\x80\xA0 The Road"), "Chapter 123 \xE2\x80\xA0");
  EXPECT_EQ(as_came.name("Chapter 12345 \xC3\x9C"), "Chapter 12345");
  EXPECT_EQ(utf8.name("Chapter 12345 \xC3\x9C"), "Chapter 12345");
  // A single-byte set holds each character in a byte: "Ü" is 0xDC.
  EXPECT_EQ(cp1252.name("Chapter 12345 \xC3\x9C\xC3\x9C"), "Chapter 12345 \xDC");
  // Shift_JIS: a lead byte never ends the name without its trail byte.
  BookmarkNamer sjis("SHIFT_JIS");
  EXPECT_EQ(sjis.name("Chapter 1234 \xE7\xAC\xAC\xE4\xB8\x80"), "Chapter 1234 \x91\xE6");
  BookmarkNamer cp932("CP932");
  EXPECT_EQ(cp932.name("Chapter 12345 \xE7\xAC\xAC"), "Chapter 12345");
  // A text stored as it came that is not UTF-8: any byte is a character.
  EXPECT_EQ(as_came.name("Chapter 12345 \xDC\xDC"), "Chapter 12345 \xDC");
  // No name ends in a blank or punctuation, cut or not; nor in a dash.
  EXPECT_EQ(as_came.name("CHAPTER TWENTY-ONE"), "CHAPTER TWENTY");
  EXPECT_EQ(as_came.name("CHAPTER I."), "CHAPTER I");
  EXPECT_EQ(as_came.name("Chapter 123 \xE2\x80\x94 The Road"), "Chapter 123");
  EXPECT_EQ(cp1252.name("Chapter 1234 \xE2\x80\x94 The Road"), "Chapter 1234");
  EXPECT_EQ(cp1252.name("Chapter 123 \xE2\x80\x94 The Road"), "Chapter 123 \x97 T");
  // What has nothing else keeps its punctuation.
  EXPECT_EQ(as_came.name("***"), "***");
}

// --- The rule in context -------------------------------------------------

std::string cleaned(const std::string& t) { return testsupport::plainly_cleaned(t); }

std::string with_crlf(const std::string& t) {
  std::string out;
  for (char c : t) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The finder's bookmarks for `text`, fed in pieces of random sizes (one
// byte at times), so that lines and CR LF pairs are cut between pieces.
std::vector<Bookmark> find(const std::string& text, bool strip, const ChapterPattern* pattern = nullptr,
                           std::uint32_t seed = 1) {
  ChapterFinder finder(strip, pattern, "");
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = std::min<std::size_t>(text.size() - at, random() % 7 == 0 ? 1 : random() % 300);
    finder.feed(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n);
    at += n;
  }
  finder.finish();
  return finder.bookmarks();
}

std::vector<std::string> names_of(const std::vector<Bookmark>& bookmarks) {
  std::vector<std::string> names;
  for (const Bookmark& b : bookmarks) names.push_back(b.name);
  return names;
}

// Every bookmark points at its heading's first non-blank character in the
// stored text.
void expect_offsets_point_at_headings(const std::vector<Bookmark>& found, const std::string& stored) {
  for (const Bookmark& b : found) {
    ASSERT_LT(b.offset, stored.size()) << b.name;
    EXPECT_EQ(stored.compare(b.offset, b.name.size(), b.name), 0)
        << b.name << " at " << b.offset << ": " << stored.substr(b.offset, 20);
    EXPECT_TRUE(b.offset == 0 || stored[b.offset - 1] == '\n' || stored[b.offset - 1] == ' ') << b.name;
  }
}

// A made-up book in the shape of a Project Gutenberg edition: header,
// contents with and without blank lines between entries, the body with
// headings of every kind, and the licence with its own sections.
const std::string gutenberg_book =
    "\xEF\xBB\xBFThe Project Gutenberg eBook of A Made-Up Tale\n"
    "\n"
    "Chapter 1 of the rules: this ebook is for the use of anyone anywhere.\n"
    "\n"
    "CHAPTER I\n"
    "\n"
    "A heading in the header is no heading of the book, however much it looks like one at first.\n"
    "\n"
    "*** START OF THE PROJECT GUTENBERG EBOOK A MADE-UP TALE ***\n"
    "\n"
    "A MADE-UP TALE\n"
    "\n"
    "CONTENTS\n"
    "\n"
    " CHAPTER I\n"
    " Chapter 2.\n"
    " Letter 4\n"
    "\n"
    "STAVE ONE\n"
    "Marley's Ghost\n"
    "\n"
    "VOLUME II\n"
    "\n"
    "I\n"
    "THE SHIPWRECK\n"
    "\n"
    "II\n"
    "THE ISLAND\n"
    "\n\n\n\n"
    "  CHAPTER I\n"
    "\n"
    "It was a dark and stormy night when the travellers reached the inn at\n"
    "last, wet through and glad of the fire that burned in the wide hearth.\n"
    "\n"
    "Chapter 2. The Road\n"
    "\n"
    "The road ran on between the hedges for many a mile, and nobody they met\n"
    "could tell them where it ended or who had made it so long ago.\n"
    "\n"
    "Letter 4\n"
    "\n"
    "_To Mrs. Saville, England._\n"
    "\n"
    "St. Petersburgh, Dec. 11th.\n"
    "\n"
    "My dear sister, I write to you from the edge of the ice, where the ship\n"
    "lies waiting for the wind to turn and carry us further north.\n"
    "\n"
    "STAVE ONE\n"
    "Marley's Ghost\n"
    "\n"
    "Marley was dead, to begin with. There is no doubt whatever about that.\n"
    "\n"
    "VOLUME II\n"
    "\n"
    "I\n"
    "THE SHIPWRECK\n"
    "\n"
    "The waves rose higher than the masts, and the crew clung to the rigging\n"
    "while the captain shouted orders that nobody could hear over the storm.\n"
    "\n"
    "CHAPTER III\n"
    "A chapter of verse\n"
    "\n"
    "Roses grow\n"
    "In the snow\n"
    "Where winds blow.\n"
    "\n"
    "*** END OF THE PROJECT GUTENBERG EBOOK A MADE-UP TALE ***\n"
    "\n"
    "Section 1. General Terms of Use and Redistributing Project Gutenberg\n"
    "\n"
    "Section 2.\n"
    "\n"
    "Information about the Mission of Project Gutenberg electronic works, which\n"
    "is a licence text and no part of the book.\n";

const std::vector<std::string> gutenberg_headings = {"CHAPTER I", "Chapter 2. The", "Letter 4", "STAVE ONE",
                                                     "VOLUME II", "I",              "CHAPTER III"};

TEST(ChapterFinder, FindsTheHeadingsOfTheBodyAndNoContentsEntry) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    const std::vector<Bookmark> found = find(gutenberg_book, true, nullptr, seed);
    EXPECT_EQ(names_of(found), gutenberg_headings);
    expect_offsets_point_at_headings(found, cleaned(gutenberg_book));
    // The first heading is indented: the offset is that of its first letter.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].offset, cleaned(gutenberg_book).find("  CHAPTER I\n\nIt") + 2);
  }
}

TEST(ChapterFinder, OffsetsCountTheStoredTextWithAndWithoutCleanup) {
  const std::string crlf = with_crlf(gutenberg_book);
  // Cleaned: CR LF is one byte, and control bytes go.
  std::string noisy = crlf;
  const std::size_t control_at = noisy.find("Chapter 2.");
  noisy = noisy.substr(0, control_at) + std::string("\x01\x02", 2) + noisy.substr(control_at);
  const std::size_t feed_at = noisy.find("STAVE ONE\r\nMarley's Ghost\r\n\r\nMarley");
  noisy = noisy.substr(0, feed_at) + std::string("\f") + noisy.substr(feed_at);
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    const std::vector<Bookmark> cleaned_found = find(noisy, true, nullptr, seed);
    EXPECT_EQ(names_of(cleaned_found), gutenberg_headings);
    expect_offsets_point_at_headings(cleaned_found, cleaned(noisy));
    // Kept as they are (-b): the offsets count every byte.
    const std::vector<Bookmark> raw_found = find(crlf, false, nullptr, seed);
    EXPECT_EQ(names_of(raw_found), gutenberg_headings);
    expect_offsets_point_at_headings(raw_found, crlf);
  }
  // A lone CR ends a line too.
  std::string old_mac = gutenberg_book;
  for (char& c : old_mac) {
    if (c == '\n') c = '\r';
  }
  const std::vector<Bookmark> found = find(old_mac, true);
  EXPECT_EQ(names_of(found), gutenberg_headings);
  expect_offsets_point_at_headings(found, cleaned(old_mac));
}

TEST(ChapterFinder, OlderMarkersAndNoMarkers) {
  const std::string body =
      "CONTENTS\n"
      "\n"
      "Chapter 1\n"
      "\n"
      "Chapter 2\n"
      "\n"
      "Chapter 1\n"
      "\n"
      "The first chapter starts with a line of prose that is long enough to be one.\n"
      "\n"
      "Chapter 2\n"
      "\n"
      "The second chapter starts like the first, with a line that is long enough.\n";
  const std::string older = "The Project Gutenberg Etext of A Tale\n\nChapter 9\n\nA header line that reads like "
                            "prose and goes on for a while longer.\n\n"
                            "*END*THE SMALL PRINT! FOR PUBLIC DOMAIN ETEXTS*Ver.04.29.93*END*\n\n" +
                            body +
                            "\nEnd of the Project Gutenberg EBook of A Tale\n\nSection 1.\n\nThe licence goes on "
                            "here for a good many lines of small print.\n";
  const std::vector<std::string> expected = {"Chapter 1", "Chapter 2"};
  std::vector<Bookmark> found = find(older, true);
  EXPECT_EQ(names_of(found), expected);
  expect_offsets_point_at_headings(found, cleaned(older));
  // No markers: the whole text is the body.
  found = find(body, true);
  EXPECT_EQ(names_of(found), expected);
  expect_offsets_point_at_headings(found, cleaned(body));
  // A heading on the first line of a text stands at the start of its body.
  found = find("Chapter 1\n\nProse that follows the heading, long enough to count as prose.\n", true);
  EXPECT_EQ(names_of(found), std::vector<std::string>{"Chapter 1"});
  EXPECT_EQ(found[0].offset, 0u);
}

TEST(ChapterFinder, ContentsPagesOfEveryShapeAreNoHeadings) {
  const std::string prose = "\nThe text of the chapter, long enough on its line to be taken for prose.\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"entries without blank lines", "Chapter 1\nChapter 2\nChapter 3\n\nChapter 1\n" + prose, {"Chapter 1"}},
      {"entries with blank lines", "Chapter 1\n\nChapter 2\n\nChapter 3\n\n\nChapter 1\n" + prose, {"Chapter 1"}},
      {"entries with titles", "I\nThe Start\n\nII\nThe End\n\nI\nThe Start\n" + prose, {"I"}},
      {"entries with titles after a blank", "Chapter 1\n\nThe Start\n\nChapter 2\n\nThe End\n\nChapter 1\n" + prose,
       {"Chapter 1"}},
      {"parts and chapters", "PART I\nChapter 1\nChapter 2\nPART II\nChapter 3\n\nPART I\n\nChapter 1\n" + prose,
       {"PART I", "Chapter 1"}},
      {"a larger part after a chapter", "Chapter 9\n\nVOLUME II\n\nChapter 1\n" + prose, {"VOLUME II", "Chapter 1"}},
      {"no blank line before", "The story so far.\nChapter 1\n" + prose, {}},
      {"prose straight after", "Chapter 1\nThe text of the chapter, long enough on its line to be prose.\n", {}},
      {"a heading at the end", "Chapter 1\n" + prose + "\nChapter 2\n", {"Chapter 1"}},
      {"a stanza is prose", "I\n\nRoses grow\nIn the snow\nWhere winds blow.\n\nII\n\nAnd so\nThe rivers flow\nTo "
                            "the sea below.\n",
       {"I", "II"}},
  };
  for (const auto& c : cases) {
    const std::vector<Bookmark> found = find(c.text, true);
    EXPECT_EQ(names_of(found), c.expected) << c.name;
    expect_offsets_point_at_headings(found, cleaned(c.text));
  }
}

std::shared_ptr<const ChapterPattern> compiled(const std::string& text) {
  std::string reason;
  std::shared_ptr<const ChapterPattern> p = ChapterPattern::compile(text, reason);
  EXPECT_NE(p, nullptr) << text << ": " << reason;
  return p;
}

TEST(ChapterFinder, PatternMarksEveryMatchingLine) {
  auto pattern = compiled("^ *(Chapter|CHAPTER) [0-9IVX]+");
  ASSERT_NE(pattern, nullptr);
  const std::string text = "Chapter 1\nprose\n  CHAPTER IV here\nnot Chapter 2\n\nChapter 3";
  const std::vector<Bookmark> found = find(text, true, pattern.get());
  ASSERT_EQ(names_of(found), (std::vector<std::string>{"Chapter 1", "CHAPTER IV here", "Chapter 3"}));
  expect_offsets_point_at_headings(found, text);
  // The pattern sees no markers and no context: every match counts.
  pattern = compiled("^Section");
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(find(gutenberg_book, true, pattern.get()).size(), 2u);
  // A blank line has nothing to point at.
  pattern = compiled("^ *$");
  ASSERT_NE(pattern, nullptr);
  EXPECT_TRUE(find("a\n\n   \nb\n", true, pattern.get()).empty());
}

TEST(ChapterPattern, RefusesWhatItCannotBoundOrWouldReadOtherwise) {
  const struct {
    const char* pattern;
    const char* reason;  // the start of it
  } cases[] = {
      {"^(Chapter", "Unmatched ( or \\("},
      {"Chapter)", "Unmatched ) or \\)"},
      {"[z-a]", "Invalid range end"},
      {"[[:letter:]]", "Invalid character class name"},
      {"*Chapter", "Invalid preceding regular expression"},
      {"Chapter\\", "Trailing backslash"},
      // Repetitions that would compile to billions of steps.
      {"x{1,1000}{1,1000}", "Invalid repetition {1,1000}"},
      {"x{1001}", "Invalid repetition {1001}"},
      // Too large to compile within the memory a pattern may take.
      {"(.{999}.{999}.{999}.{999}.{999}.{999}.{999}.{999})", "The pattern is too large"},
      // Back-references have no linear-time matcher.
      {"(.*)\\1$", "Back-references (\\1 to \\9) are not supported"},
      {"^(.*)(.*)\\2\\1$", "Back-references (\\1 to \\9) are not supported"},
      // What RE2 would take for other characters than POSIX means.
      {"\\<Chapter\\>", "\\< is not supported"},
      {"Chapter\\>", "\\> is not supported"},
      {"[[.hyphen.]]", "Collating elements and equivalence classes ([. .])"},
      {"[[=e=]]", "Collating elements and equivalence classes ([= =])"},
      {"\\Qx", "Invalid escape \\Q"},
      {"+", "The pattern is empty"},
      {"Chapter \xC8", "The pattern is not UTF-8"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(ChapterPattern::compile(c.pattern, reason), nullptr) << c.pattern;
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.pattern << ": " << reason;
  }
  // Escapes inside brackets are RE2's; a class name is no collating element.
  for (const char* good : {"^Chapter [0-9]+", "[\\]x]", "[[:upper:]]+$", "\\bPART\\b", "^\\d+\\.$", "a|b",
                           "^(PART|BOOK) [IVX]+$", "x{1,1000}", "[]x]", "[^]x]"}) {
    std::string reason;
    EXPECT_NE(ChapterPattern::compile(good, reason), nullptr) << good << ": " << reason;
  }
}

TEST(ChapterPattern, PatternsThatOnceRanAwayFinishWithTheRightAnswer) {
  // Lines that a backtracking matcher takes minutes over: RE2 reads each
  // once. The answers are checked, not the time.
  const std::string long_line(5000, 'a');
  auto p = compiled("(.*)(.*)(.*)b$");
  ASSERT_NE(p, nullptr);
  std::string text;
  for (int i = 0; i < 4; ++i) text += long_line + "\n";
  EXPECT_TRUE(find(text, true, p.get()).empty());
  EXPECT_EQ(find(text + long_line + "b\n", true, p.get()).size(), 1u);
  p = compiled("^(a|aa)*c$");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(find(text, true, p.get()).empty());
  EXPECT_EQ(find(long_line + "c\n", true, p.get()).size(), 1u);
}

// The finder over a text stored in `palm_charset`.
std::vector<Bookmark> find_in(const std::string& text, const std::string& palm_charset,
                              const ChapterPattern* pattern) {
  ChapterFinder finder(true, pattern, palm_charset);
  finder.feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  finder.finish();
  return finder.bookmarks();
}

TEST(ChapterPattern, MatchesTheTextsCharactersWhateverTheyAreStoredIn) {
  const std::string prose = "\nProse of the part, long enough on its line to be read as prose.\n\n";
  const struct {
    const char* pattern;
    std::string stored;
    const char* palm_charset;
  } cases[] = {
      // "DEUXIÈME PARTIE" stored in CP1252, the pattern in UTF-8.
      {"^DEUXI\xC3\x88ME PARTIE$", "DEUXI\xC8ME PARTIE\n", "CP1252"},
      // One character is one '.', however many bytes it takes.
      {"^DEUXI.ME PARTIE$", "DEUXI\xC8ME PARTIE\n", "CP1252"},
      {"^DEUXI.ME PARTIE$", "DEUXI\xC3\x88ME PARTIE\n", "UTF-8"},
      {"^DEUXI.ME PARTIE$", "DEUXI\xC3\x88ME PARTIE\n", ""},
      // "Глава 1" in CP1251.
      {"^\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0 [0-9]+$", "\xC3\xEB\xE0\xE2\xE0 1\n", "CP1251"},
      // A text stored as it came that is not UTF-8: byte by byte.
      {"^Caf. 1$", "Caf\xE9 1\n", ""},
  };
  for (const auto& c : cases) {
    auto p = compiled(c.pattern);
    ASSERT_NE(p, nullptr);
    const std::vector<Bookmark> found = find_in(prose + c.stored + prose, c.palm_charset, p.get());
    ASSERT_EQ(found.size(), 1u) << c.pattern << " on " << c.stored;
    EXPECT_EQ(found[0].offset, prose.size()) << c.pattern;
  }
  // The byte is read in the set it is stored in: 0xC8 is "Č" in CP1250,
  // and 0xC9 is "É" in CP1252.
  auto p = compiled("^DEUXI\xC3\x88ME");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(find_in("DEUXI\xC8ME PARTIE\n", "CP1252", p.get()).size(), 1u);
  EXPECT_TRUE(find_in("DEUXI\xC8ME PARTIE\n", "CP1250", p.get()).empty());
  EXPECT_TRUE(find_in("DEUXI\xC9ME PARTIE\n", "CP1252", p.get()).empty());
}

TEST(ChapterPattern, APlusKeepsTheRuleAndAddsThePatternsLines) {
  const std::string text =
      "CHAPTER I\n\nThe chapter starts with a line of prose that is long enough to be one.\n\n"
      "THE SONG OF THE SEA\n\nThe song goes on with a line of prose that is long enough to be one.\n\n"
      "CHAPTER II\n\nThe chapter starts with a line of prose that is long enough to be one.\n";
  auto plus = compiled("+^THE SONG");
  ASSERT_NE(plus, nullptr);
  EXPECT_TRUE(plus->adds_to_rule());
  EXPECT_EQ(plus->text(), "+^THE SONG");
  EXPECT_EQ(names_of(find(text, true, plus.get())),
            (std::vector<std::string>{"CHAPTER I", "THE SONG OF THE", "CHAPTER II"}));
  auto alone = compiled("^THE SONG");
  ASSERT_NE(alone, nullptr);
  EXPECT_FALSE(alone->adds_to_rule());
  EXPECT_EQ(names_of(find(text, true, alone.get())), std::vector<std::string>{"THE SONG OF THE"});
  // A line both finds gives one bookmark.
  auto both = compiled("+^CHAPTER I$");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(names_of(find(text, true, both.get())), (std::vector<std::string>{"CHAPTER I", "CHAPTER II"}));
}

// --- Through the encoder -------------------------------------------------

std::string decoded(const ScratchDir& dir, const std::string& pdb) {
  RunSettings s;
  ConversionReport quiet;
  EXPECT_TRUE(doc_to_text(s, pdb, dir.file("decoded.txt"), quiet).ok());
  const Bytes b = testsupport::read_file(dir.file("decoded.txt"));
  return std::string(b.begin(), b.end());
}

std::vector<Bookmark> stored_bookmarks(const std::string& pdb) {
  DocFileInfo info;
  EXPECT_TRUE(read_doc_file_info(pdb, info).ok());
  std::vector<Bookmark> out;
  for (const BookmarkRecordView& v : info.bookmarks) {
    EXPECT_TRUE(v.sound_size());
    out.push_back({v.name, v.offset});
  }
  return out;
}

TEST(ChapterEncoding, TagsAndHeadingsGiveOneListInOffsetOrder) {
  ScratchDir dir;
  // Small records, so that the text spans many of them.
  const std::string text = with_crlf("<* Start *>Front matter\n\n" + gutenberg_book.substr(3) +
                                     "\n<* Last *>The end.\n");
  write_file(dir.file("book.txt"), text);
  RunSettings s;
  s.bookmarks = true;
  s.chapters = true;
  s.record_size = 64;
  ConversionReport quiet;
  ASSERT_TRUE(text_to_doc(s, "Tale", dir.file("book.txt"), dir.file("book.pdb"), quiet).ok());
  const std::vector<Bookmark> stored = stored_bookmarks(dir.file("book.pdb"));
  std::vector<std::string> expected = {"Start"};
  expected.insert(expected.end(), gutenberg_headings.begin(), gutenberg_headings.end());
  expected.push_back("Last");
  EXPECT_EQ(names_of(stored), expected);
  const std::string stored_text = decoded(dir, dir.file("book.pdb"));
  for (std::size_t i = 1; i < stored.size(); ++i) EXPECT_LE(stored[i - 1].offset, stored[i].offset);
  for (std::size_t i = 1; i + 1 < stored.size(); ++i) {
    EXPECT_EQ(stored_text.compare(stored[i].offset, stored[i].name.size(), stored[i].name), 0) << stored[i].name;
  }
  EXPECT_EQ(stored_text.compare(stored.back().offset, 8, "The end."), 0);
}

TEST(ChapterEncoding, TooManyBookmarksForTheRecordListAreRefused) {
  ScratchDir dir;
  // 65,535 matching lines of two bytes: the bookmarks alone pass the limit.
  std::string text;
  for (int i = 0; i < 65535; ++i) text += "x\n";
  write_file(dir.file("many.txt"), text);
  RunSettings s;
  s.chapters = true;
  ASSERT_TRUE(compile_chapter_pattern("x", s.chapter_pattern).ok());
  ConversionReport quiet;
  const ConversionResult r = text_to_doc(s, "Many", dir.file("many.txt"), dir.file("many.pdb"), quiet);
  EXPECT_EQ(r.failure, Failure::too_large);
  EXPECT_FALSE(testsupport::file_exists(dir.file("many.pdb")));
}

}  // namespace
