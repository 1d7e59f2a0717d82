// The built-in rule for chapter headings, line by line, on lines in UTF-8:
// which lines read like a heading, how large a part of the book each names,
// which lines mark the body of a Project Gutenberg text, which lines belong
// to a table of contents, and the words of the eight languages the rule
// knows. Whether a line that reads like a heading is one depends on the
// lines around it too; chapter_finder.h looks at those, and chapter_names.h
// makes the bookmarks' names.
//
// Books name their parts with a keyword and a number ("CHAPTER IV.",
// "Letter 4", "STAVE ONE", "Book the First", "PREMIÈRE PARTIE", "ERSTER
// TEIL", "Глава первая", "FIRST EPILOGUE: 1813 - 20"), with a keyword
// alone for the parts beside the numbered ones ("PREFACE", "_EPILOGUE._"),
// or with a numeral alone ("XIV", "12."). The keywords and the numbers in
// words are those of English, French, German, Spanish, Italian, Portuguese,
// Dutch and Russian; words are compared in small letters and, in the Latin
// script, without their accents, so that "PREMIERE", "Première" and
// "PREMIÈRE" are one word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace palmdoc {

// A line that ends a Project Gutenberg header ("*** START OF ..." or an
// older "*END*THE SMALL PRINT!...") or begins its licence ("*** END OF ..."
// or "End of the Project Gutenberg EBook of ...").
enum class BodyMarker { none, body_starts, body_ends };
BodyMarker body_marker(std::string_view trimmed);

// The longest line, in characters, that can be a heading or its title.
inline constexpr std::size_t heading_line_limit = 80;

// The parts of a book, larger parts first. A lone numeral names a chapter.
inline constexpr int volume_rank = 1;
inline constexpr int book_rank = 2;
inline constexpr int part_rank = 3;
inline constexpr int act_rank = 4;
inline constexpr int chapter_rank = 5;   // chapter, letter, stave, canto
inline constexpr int scene_rank = 6;     // scene, section
// A prologue, preface, epilogue, appendix and the like stand beside the
// largest numbered parts of their book, whichever those are; while the
// text streams by, they count as books (an epilogue may hold chapters).
inline constexpr int matter_rank = book_rank;

// What a line that reads like a heading says about itself. The views point
// into the line given to read_heading().
struct HeadingLine {
  int rank = 0;                 // 0: the line does not read like a heading
  bool matter = false;          // a part beside the numbered ones (prologue, epilogue, ...)
  std::string_view keyword;     // as written ("CHAPITRE", "Глава"); empty for a numeral alone
  std::string_view numeral;     // as written ("XIV", "12", "TWENTY-ONE", "PREMIÈRE"); empty when none
  int number = 0;               // the numeral's value; 0 when there is none
  bool in_words = false;        // the numeral is a word ("TWENTY-ONE", "first")
  bool numeral_first = false;   // the numeral comes before the keyword ("FIRST EPILOGUE")
  std::string_view title;       // what follows ("The Storm" of "CHAPTER I. The Storm"), or empty
};

// Whether `trimmed` (no blanks at either end, at most heading_line_limit
// characters) reads like a heading: a keyword in any case followed by a
// number (digits, roman numerals, or a number in words, cardinal or
// ordinal, "the first" too), or an ordinal in words and a keyword, or, for
// the parts beside the numbered ones, the keyword alone, each then followed
// by nothing, or punctuation, or a blank and a title that does not start
// with a small letter; or a numeral alone (roman in capitals, or up to
// three digits), a full stop after it allowed; or a roman numeral in
// capitals, a full stop and a title ("IV. THE RED CIRCLE"). A line inside
// underscores ("_INTRODUCTION._") is read without them. A keyword alone and
// a line that starts with an ordinal must start with a capital.
HeadingLine read_heading(std::string_view trimmed);
inline int heading_rank(std::string_view trimmed) { return read_heading(trimmed).rank; }

// Whether `text` (no line break in it) is a valid roman numeral, in capitals
// or in small letters but not mixed; its value, 0 when it is not one.
bool is_roman_numeral(std::string_view text);
int roman_value(std::string_view text);

// `line` without the blanks (spaces, tabs) at either end.
std::string_view trim_blanks(std::string_view line);

// `trimmed` without the underscores of emphasis around it.
std::string_view without_emphasis(std::string_view trimmed);

// The characters of a line: its bytes less the continuation bytes of UTF-8.
std::size_t line_characters(std::string_view line);

// Whether every letter of `text` is a capital, and it has two letters or
// more.
bool all_capitals(std::string_view text);

// Whether the first letter of `text` is a small letter.
bool starts_small(std::string_view text);

// An entry of a table of contents that carries its page number: an entry,
// then leaders (two or more dots or blanks, a tab, or a comma and blanks)
// and a page number at the end of the line ("INTRODUCTION,     1",
// "The Storm ........ 12", "Preface    vii").
bool is_contents_entry(std::string_view trimmed);

// The title of a table of contents ("CONTENTS", "Table des matières",
// "Inhalt", "Índice", "Содержание", ...).
bool is_contents_title(std::string_view trimmed);

// A line that opens the credits under a Project Gutenberg header ("Produced
// by ...", "E-text prepared by ...", "Transcribed from the 1897 edition").
bool is_credit_line(std::string_view trimmed);

// The words of a line, in small letters and without accents, one blank
// between them, a page number at its end left out: what a contents entry
// and the heading it lists have in common ("CHAPTER I.--THE STORM ..... 7"
// and "Chapter I. The Storm" both give "chapter i the storm").
std::string heading_key(std::string_view trimmed);

// A keyword made short for a bookmark's name: as written when it has at
// most four letters ("Book", "Akt"), else its first two, a capital and a
// small letter ("CHAPTER" and "Chapitre" give "Ch", "ГЛАВА" gives "Гл").
std::string keyword_abbreviation(std::string_view keyword);

// The first letter of `text`, in capitals ("Book" gives "B").
std::string capital_initial(std::string_view text);

// `text` in small letters, without the accents of the Latin script ("ß"
// becomes "ss", "ё" becomes "е"); other characters as they are.
std::string folded(std::string_view text);

}  // namespace palmdoc
