// Guessing a text's character set with uchardet, which weighs the byte
// sequences of a text against the statistics of many languages and
// character sets. The guess is fed the text in pieces and answers at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace palmdoc
