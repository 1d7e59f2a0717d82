// Where characters begin in text of a Palm character set. In a single-byte
// set every byte is a character; the multibyte sets Palm devices use for
// Japanese, Chinese and Korean text (Shift_JIS, GBK, Big5, EUC-KR, EUC-JP,
// GB18030 and their kin) start a character of two or more bytes with a lead
// byte, and the bytes after it may look like ASCII ("ア" in Shift_JIS is
// 0x83 0x41, the second byte an "A"). A search for a name in such text, or a
// cut of it to a field's length, must go by characters, not bytes.
//
// The known families are told by their names. For any other set, iconv is
// asked which bytes cannot stand alone; each such byte is taken to start a
// two-byte character. A set iconv does not know is taken byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace palmdoc {

class CharacterBoundaries {
 public:
  // For text in `charset`; an empty name means bytes as they are, one
  // character each.
  explicit CharacterBoundaries(std::string_view charset = {});

  // Every byte is a character.
  bool single_byte() const { return family_ == Family::single; }

  // As a stream: whether the next byte starts a character, and taking it.
  bool at_boundary() const { return pending_ == 0; }
  void push(std::uint8_t byte);
  void reset() { pending_ = 0; gb_second_ = false; }

  // How much of `bytes` fits in `limit` bytes: all of it when it is not
  // longer, else the longest start that ends where a character ends.
  std::size_t fit(std::string_view bytes, std::size_t limit) const;

 private:
  enum class Family { single, double_byte, utf8, euc_jp, gb18030 };

  Family family_ = Family::single;
  bool lead_[256] = {};           // double_byte: the bytes that start a two-byte character
  std::uint8_t lowest_trail_ = 0;  // a smaller byte never continues a character
  int pending_ = 0;               // bytes of the current character still to come
  bool gb_second_ = false;        // gb18030: the next byte is a character's second
};

}  // namespace palmdoc
