// The character-set guess; see charset_guess.h.
#include "charset/charset_guess.h"

#include <uchardet/uchardet.h>

#include <algorithm>

namespace palmdoc {

CharsetGuess::CharsetGuess() : detector_(uchardet_new()) {}

CharsetGuess::~CharsetGuess() {
  if (detector_ != nullptr) uchardet_delete(static_cast<uchardet_t>(detector_));
}

// uchardet reports success as 0, so true means the bytes were taken. Without a detector this
// returns false, and guess_palm_charset() then falls back to CP1252.
bool CharsetGuess::feed(const std::uint8_t* text, std::size_t length) {
  if (detector_ == nullptr) return false;
  return uchardet_handle_data(static_cast<uchardet_t>(detector_), reinterpret_cast<const char*>(text), length) == 0;
}

std::string CharsetGuess::result() {
  if (detector_ == nullptr) return {};
  // The end of the data is signalled to uchardet only once, so a repeated call just reads the name
  // again.
  if (!ended_) {
    uchardet_data_end(static_cast<uchardet_t>(detector_));
    ended_ = true;
  }
  const char* name = uchardet_get_charset(static_cast<uchardet_t>(detector_));
  return name != nullptr ? std::string(name) : std::string();
}

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII case is ignored, but the whole name must match: "gb18030" finds "GB18030", while
// "GB-18030" does not.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

std::string palm_charset_for(std::string_view name) {
  // uchardet's names for the sets Palm devices used, and the Palm set each
  // one is read as.
  static constexpr struct {
    const char* guessed;
    const char* palm;
  } kept[] = {
      {"WINDOWS-1251", "CP1251"}, {"SHIFT_JIS", "CP932"}, {"GB18030", "CP936"},
      {"GB2312", "CP936"},        {"GBK", "CP936"},       {"BIG5", "CP950"},
      {"EUC-KR", "CP949"},        {"UHC", "CP949"},       {"CP949", "CP949"},
  };
  for (const auto& k : kept) {
    if (same_name(name, k.guessed)) return k.palm;
  }
  // Any other name ends here, including "UTF-8" and the empty string result() gives when there is
  // no guess.
  return "CP1252";
}

std::string guess_palm_charset(const std::uint8_t* text, std::size_t length) {
  // Text without a byte above 0x7F, empty text included, gives the detector nothing to tell these
  // sets apart by, so none is created.
  if (std::none_of(text, text + length, [](std::uint8_t b) { return b > 0x7F; })) return "CP1252";
  CharsetGuess guess;
  if (!guess.feed(text, length)) return "CP1252";
  return palm_charset_for(guess.result());
}

}  // namespace palmdoc
