// The choice of a Palm character set from a text's letters; see
// palm_charset_choice.h. The scripts are told by Unicode blocks: close
// enough for a vote over a whole text, where a few symbols filed as letters
// (or letters missed) change nothing.
#include "charset/palm_charset_choice.h"

#include <iconv.h>

#include <cstring>
#include <vector>

#include "charset/utf8.h"

namespace palmdoc {

namespace {

enum class Script { none, cyrillic, kana, han, hangul, other };

Script script_of(char32_t c) {
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA ? Script::other : Script::none;
  if (c <= 0x24F) return c == 0xD7 || c == 0xF7 ? Script::none : Script::other;
  if (c >= 0x370 && c <= 0x3FF) return Script::other;   // Greek
  if (c >= 0x400 && c <= 0x52F) return Script::cyrillic;
  if (c >= 0x530 && c <= 0x10FF) return Script::other;  // Armenian to Georgian
  if (c >= 0x1100 && c <= 0x11FF) return Script::hangul;  // jamo
  if (c >= 0x1200 && c <= 0x1FFF) return Script::other;  // Ethiopic to Greek Extended
  if (c >= 0x3040 && c <= 0x30FF) return c == 0x30FB ? Script::none : Script::kana;
  if (c >= 0x3130 && c <= 0x318F) return Script::hangul;  // compatibility jamo
  if (c >= 0x31F0 && c <= 0x31FF) return Script::kana;
  if (c >= 0x3400 && c <= 0x4DBF) return Script::han;
  if (c >= 0x4E00 && c <= 0x9FFF) return Script::han;
  if (c >= 0xAC00 && c <= 0xD7A3) return Script::hangul;
  if (c >= 0xF900 && c <= 0xFAFF) return Script::han;
  if (c >= 0xFF66 && c <= 0xFF9D) return Script::kana;  // half-width katakana
  if (c >= 0x20000 && c <= 0x3134F) return Script::han;
  return Script::none;
}

void put_utf8(char32_t c, std::string& out) {
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// How many of the counted characters `charset` holds: each is converted on
// its own, and one that iconv cannot convert is not held.
std::uint64_t held_by(const char* charset, const std::vector<std::pair<char32_t, std::uint64_t>>& characters) {
  const iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  std::uint64_t held = 0;
  std::string in;
  char out[16];
  for (const auto& [c, n] : characters) {
    in.clear();
    put_utf8(c, in);
    char* from = in.data();
    std::size_t from_left = in.size();
    char* to = out;
    std::size_t to_left = sizeof out;
    if (iconv(cd, &from, &from_left, &to, &to_left) != static_cast<std::size_t>(-1) && from_left == 0) held += n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return held;
}

}  // namespace

void LetterScripts::count(char32_t c) {
  switch (script_of(c)) {
    case Script::none: return;
    case Script::cyrillic: ++cyrillic_; return;
    case Script::kana: ++kana_; return;
    case Script::hangul: ++hangul_; return;
    case Script::other: ++other_; return;
    case Script::han:
      ++han_total_;
      if (c >= 0x4E00 && c <= 0x9FFF) {
        if (han_common_.empty()) han_common_.resize(han_common_size);
        ++han_common_[c - 0x4E00];
      } else {
        ++han_rare_[c];
      }
      return;
  }
}

void LetterScripts::feed(const std::uint8_t* utf8, std::size_t length) {
  std::size_t i = 0;
  // A character the last piece cut off.
  while (partial_length_ > 0 && i < length) {
    partial_[partial_length_++] = utf8[i++];
    const int n = utf8_sequence(partial_.data(), partial_length_);
    if (n == 0) continue;  // still cut off
    if (n > 0) count(utf8_code_point(partial_.data(), n));
    partial_length_ = 0;
  }
  while (i < length) {
    // Runs of ASCII are no letters beyond it: passed eight bytes at a time.
    while (length - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, utf8 + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    while (i < length && utf8[i] < 0x80) ++i;
    if (i == length) break;
    const int n = utf8_sequence(utf8 + i, length - i);
    if (n < 0) {
      ++i;  // no character: the conversion that follows tells of it
      continue;
    }
    if (n == 0) {
      partial_length_ = length - i;
      for (std::size_t k = 0; k < partial_length_; ++k) partial_[k] = utf8[i + k];
      break;
    }
    count(utf8_code_point(utf8 + i, n));
    i += static_cast<std::size_t>(n);
  }
}

void LetterScripts::add(const LetterScripts& other) {
  cyrillic_ += other.cyrillic_;
  kana_ += other.kana_;
  hangul_ += other.hangul_;
  other_ += other.other_;
  han_total_ += other.han_total_;
  if (!other.han_common_.empty()) {
    if (han_common_.empty()) han_common_.resize(han_common_size);
    for (std::size_t k = 0; k < han_common_size; ++k) han_common_[k] += other.han_common_[k];
  }
  for (const auto& [c, n] : other.han_rare_) han_rare_[c] += n;
}

std::string LetterScripts::palm_charset() const {
  const std::uint64_t total = letters();
  if (cyrillic_ * 2 > total) return "CP1251";
  if (kana_ > 0 && kana_ * 10 >= kana_ + han_total_) {
    return (kana_ + han_total_) * 2 > total ? "CP932" : "CP1252";
  }
  if (hangul_ > 0 && hangul_ >= han_total_) {
    return (hangul_ + han_total_) * 2 > total ? "CP949" : "CP1252";
  }
  if (han_total_ * 2 <= total) return "CP1252";
  std::vector<std::pair<char32_t, std::uint64_t>> characters;
  for (std::size_t k = 0; k < han_common_.size(); ++k) {
    if (han_common_[k] > 0) characters.emplace_back(static_cast<char32_t>(0x4E00 + k), han_common_[k]);
  }
  for (const auto& [c, n] : han_rare_) characters.emplace_back(c, n);
  return held_by("CP936", characters) > held_by("CP950", characters) ? "CP936" : "CP950";
}

}  // namespace palmdoc
