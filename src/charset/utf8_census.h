// Whether a text that arrives in pieces is UTF-8, and how many of its
// characters are not ASCII: what tells that a text given without a
// character set will show wrongly on a Palm, whose readers take every byte
// as a CP1252 character. One pass over the pieces as they go by; a
// character may be cut between two pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace palmdoc {

class Utf8Census {
 public:
  void feed(const std::uint8_t* bytes, std::size_t length);

  // The text so far is UTF-8 and does not end inside a character.
  bool valid() const { return valid_ && need_ == 0; }
  // The characters above U+007F so far (a byte-order mark among them).
  std::uint64_t non_ascii() const { return non_ascii_; }

 private:
  bool valid_ = true;
  int need_ = 0;             // continuation bytes still to come
  std::uint8_t low_ = 0x80;  // the range the next continuation byte must lie in
  std::uint8_t high_ = 0xBF;
  std::uint64_t non_ascii_ = 0;
};

}  // namespace palmdoc
