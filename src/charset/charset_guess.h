// Guessing a text's character set with uchardet, which weighs the byte
// sequences of a text against the statistics of many languages and
// character sets. The guess is fed the text in pieces and answers at the end.
//
// A Doc file's own character set is guessed with a rule on top of it (see
// guess_palm_charset): the Palm devices wrote Latin text in CP1252 and a few
// non-Latin languages in their own code pages, and uchardet tells those
// apart far better than it tells the Latin code pages from each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace palmdoc {

class CharsetGuess {
 public:
  CharsetGuess();
  ~CharsetGuess();
  CharsetGuess(const CharsetGuess&) = delete;
  CharsetGuess& operator=(const CharsetGuess&) = delete;

  // False when the detector could not be made or refused the bytes.
  bool feed(const std::uint8_t* text, std::size_t length);

  // The name of the most likely character set, in a form iconv knows, or
  // an empty string when uchardet has no answer.
  std::string result();

 private:
  void* detector_ = nullptr;
  bool ended_ = false;
};

// The Palm character set uchardet's answer `name` stands for: the code page
// Palm devices used for that language when it is one of the non-Latin sets
// they knew (CP1251 for Cyrillic; CP932 for Shift_JIS, which Palm's Japanese
// devices extended as Windows did; CP936 for GB2312, GBK and GB18030; CP950
// for Big5; CP949 for EUC-KR and its Windows extension), CP1252 for every
// other answer and for none. Latin text on a Palm was CP1252 whichever Latin
// code page uchardet leans to, and uchardet often names a neighbour of
// CP1252 for English.
std::string palm_charset_for(std::string_view name);

// The Palm character set of `length` bytes of a Doc file's text, stored
// text (decompressed, not converted): uchardet's guess after the rule of
// palm_charset_for. Text without a byte above 0x7F is CP1252: ASCII is the
// same in every Palm character set.
std::string guess_palm_charset(const std::uint8_t* text, std::size_t length);

}  // namespace palmdoc
