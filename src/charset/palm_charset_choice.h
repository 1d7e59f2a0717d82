// Choosing the Palm character set for a text from the script of its
// letters, when a book is written (--book, --palm-charset=auto). Palm
// devices showed Latin text in CP1252 and a few other scripts in the code
// pages of their own editions; only those sets are candidates, the ones the
// decoder's guess (guess_palm_charset) can name again from the stored
// bytes:
//
//   Cyrillic letters                      CP1251
//   Japanese kana (with kanji)            CP932, Shift_JIS as Windows extends it
//   Han without kana                      CP936 (GBK) or CP950 (Big5), whichever
//                                         holds more of the text's Han characters;
//                                         on a tie CP950, as a text that Big5
//                                         holds whole is in traditional characters
//   Hangul (with hanja)                   CP949
//   anything else                         CP1252
//
// The script must hold more than half of the text's letters beyond ASCII;
// otherwise the choice is CP1252, so that an English book quoting a few
// Greek or Russian words stays in the set every Palm reads. Kana count as
// Japanese when they are at least a tenth of the kana and Han together (a
// Chinese text naming a Japanese place is still Chinese).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace palmdoc {

class LetterScripts {
 public:
  // Counts the letters of the next `length` bytes of a UTF-8 text; a
  // character cut by the end of the piece is completed by the next one.
  // Bytes that are not UTF-8 count as nothing.
  void feed(const std::uint8_t* utf8, std::size_t length);

  // Adds the letters `other` counted (of another part of the text).
  void add(const LetterScripts& other);

  // The Palm character set for the letters counted so far (see above).
  std::string palm_charset() const;

  std::uint64_t letters() const { return cyrillic_ + kana_ + han_total_ + hangul_ + other_; }
  std::uint64_t cyrillic() const { return cyrillic_; }
  std::uint64_t kana() const { return kana_; }
  std::uint64_t han() const { return han_total_; }
  std::uint64_t hangul() const { return hangul_; }

 private:
  void count(char32_t c);

  std::uint64_t cyrillic_ = 0;
  std::uint64_t kana_ = 0;
  std::uint64_t hangul_ = 0;
  std::uint64_t other_ = 0;  // other letters beyond ASCII: Latin, Greek, ...
  std::uint64_t han_total_ = 0;
  // Each Han character's count, to ask which set holds more of them: the
  // common block in a table (made at the first Han character: most texts
  // have none, and a table costs 84 KB to clear), the rest in a map.
  static constexpr std::size_t han_common_size = 0x9FFF - 0x4E00 + 1;
  std::vector<std::uint32_t> han_common_;
  std::map<char32_t, std::uint64_t> han_rare_;
  // A character cut by the end of the last piece.
  std::array<std::uint8_t, 4> partial_{};
  std::size_t partial_length_ = 0;
};

}  // namespace palmdoc
