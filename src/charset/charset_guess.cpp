// The character-set guess; see charset_guess.h.
#include "charset/charset_guess.h"

#include <uchardet/uchardet.h>

namespace palmdoc {

CharsetGuess::CharsetGuess() : detector_(uchardet_new()) {}

CharsetGuess::~CharsetGuess() {
  if (detector_ != nullptr) uchardet_delete(static_cast<uchardet_t>(detector_));
}

bool CharsetGuess::feed(const std::uint8_t* text, std::size_t length) {
  if (detector_ == nullptr) return false;
  return uchardet_handle_data(static_cast<uchardet_t>(detector_), reinterpret_cast<const char*>(text), length) == 0;
}

std::string CharsetGuess::result() {
  if (detector_ == nullptr) return {};
  if (!ended_) {
    uchardet_data_end(static_cast<uchardet_t>(detector_));
    ended_ = true;
  }
  const char* name = uchardet_get_charset(static_cast<uchardet_t>(detector_));
  return name != nullptr ? std::string(name) : std::string();
}

}  // namespace palmdoc
