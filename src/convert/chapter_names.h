// The names of the bookmarks set at headings. A bookmark's name holds at
// most 15 bytes of the Palm character set, and a reader lists the names as
// the book's table of contents, so each name must tell its heading from
// every other:
//
// - A name is the heading line, stored in the Palm character set and cut
//   between characters (CharacterBoundaries, as the names of bookmark tags
//   are cut), without blanks or punctuation at its end.
// - A number in words that the cut would break is written in numerals
//   ("CHAPTER NINETEEN" becomes "CHAPTER 19").
// - Where two headings that differ would get the same name, each of them is
//   named more compactly, in this order, until the names differ: numbers
//   in words become numerals ("CHAPTER TWENTY-ONE" becomes "CHAPTER 21");
//   then the keyword is shortened ("Ch 21 The Storm", "Ch XIV"); then the
//   part the heading lies in goes first, as the initial of its keyword and
//   its number ("B2 Ch IV": chapter IV of book 2; "E1 Ch 3": chapter 3 of
//   the first epilogue); then every part above it ("V1B2 Ch IV").
// - A name that is unique stays the plain heading line; headings that are
//   the same at every level (a heading and its repetition) keep the same
//   name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "charset/character_boundaries.h"
#include "charset/charset_convert.h"

namespace palmdoc {

// Makes names in the Palm character set from text in UTF-8.
class BookmarkNamer {
 public:
  // `palm_charset`: the set the text is stored in; empty when it is stored
  // as it came (a name is then its bytes, cut between UTF-8 characters
  // when it is UTF-8).
  explicit BookmarkNamer(std::string palm_charset);

  // `text` stored in the Palm set, at most 15 bytes, cut between characters,
  // without blanks or punctuation at its end (unless nothing else is left).
  std::string name(std::string_view text);

  // The bytes `text` takes in the Palm set, uncut.
  std::size_t stored_size(std::string_view text) { return to_palm(text).size(); }

 private:
  std::string to_palm(std::string_view text);
  std::string from_palm(std::string_view bytes);

  bool convert_ = false;
  CharsetConverter to_palm_;
  CharsetConverter from_palm_;
  CharacterBoundaries palm_;
  CharacterBoundaries utf8_{"UTF-8"};
  std::vector<std::uint8_t> buffer_;
};

// The names of the headings `lines` (trimmed, in UTF-8, in the order of the
// text), as the rules above make them.
std::vector<std::string> heading_names(const std::vector<std::string>& lines, BookmarkNamer& namer);

}  // namespace palmdoc
