// Character boundaries of the Palm character sets: the lead bytes of the
// double-byte families, the longer forms of UTF-8, EUC-JP and GB18030, and
// an iconv probe for any other set. A byte below the smallest byte that can
// continue a character always starts one, so a damaged character costs no
// more than itself.
#include "charset/character_boundaries.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace palmdoc {

namespace {

// The name without case, '-', '_', '.' or spaces: "Shift_JIS" and
// "shift-jis" alike become "SHIFTJIS".
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

bool any_of(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// Marks the bytes 0x80-0xFF that iconv cannot convert alone because they
// start a longer character; false when iconv does not know the set.
bool probe_lead_bytes(std::string_view charset, bool (&lead)[256]) {
  const std::string name(charset);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[16];
    char* in_at = in;
    char* out_at = out;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    lead[b] = r == static_cast<std::size_t>(-1) && errno == EINVAL;
  }
  iconv_close(cd);
  return true;
}

}  // namespace

CharacterBoundaries::CharacterBoundaries(std::string_view charset) {
  if (charset.empty()) return;
  const std::string name = folded(charset);
  const auto leads = [this](int from, int to) {
    for (int b = from; b <= to; ++b) lead_[b] = true;
  };
  if (any_of(name, {"UTF8"})) {
    family_ = Family::utf8;
    lowest_trail_ = 0x80;
  } else if (any_of(name, {"EUCJP", "EUCJPMS", "UJIS", "EUCJISX0213"})) {
    family_ = Family::euc_jp;
    lowest_trail_ = 0xA1;
  } else if (any_of(name, {"GB18030"})) {
    family_ = Family::gb18030;
    lowest_trail_ = 0x30;
  } else if (any_of(name, {"SHIFTJIS", "SJIS", "MSKANJI", "CP932", "MS932", "WINDOWS31J", "IBM943",
                           "SHIFTJISX0213"})) {
    family_ = Family::double_byte;
    lowest_trail_ = 0x40;
    leads(0x81, 0x9F);
    leads(0xE0, 0xFC);
  } else if (any_of(name, {"GBK", "CP936", "MS936", "WINDOWS936", "GB2312", "EUCCN", "BIG5", "BIGFIVE", "CP950",
                           "BIG5HKSCS", "CNBIG5", "EUCKR", "CP949", "UHC"})) {
    // The Chinese and Korean double-byte sets: every lead byte lies in
    // 0x81-0xFE (the EUC forms use only 0xA1-0xFE of it), every second
    // byte at 0x40 or above.
    family_ = Family::double_byte;
    lowest_trail_ = 0x40;
    leads(0x81, 0xFE);
  } else if (probe_lead_bytes(charset, lead_)) {
    bool any = false;
    for (const bool b : lead_) any = any || b;
    if (any) {
      family_ = Family::double_byte;
      lowest_trail_ = 0x40;
    }
  }
}

void CharacterBoundaries::push(std::uint8_t byte) {
  if (family_ == Family::single) return;
  if (pending_ > 0 && byte >= lowest_trail_ && !(family_ == Family::utf8 && byte > 0xBF)) {
    --pending_;
    if (gb_second_) {
      gb_second_ = false;
      // A second byte 0x30-0x39 makes a four-byte character.
      if (byte <= 0x39) pending_ = 2;
    }
    return;
  }
  // The byte starts a character.
  pending_ = 0;
  gb_second_ = false;
  switch (family_) {
    case Family::single:
      break;
    case Family::double_byte:
      if (lead_[byte]) pending_ = 1;
      break;
    case Family::utf8:
      if (byte >= 0xC0) pending_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      break;
    case Family::euc_jp:
      // 0x8F opens a three-byte character, 0x8E and 0xA1-0xFE a two-byte one.
      if (byte == 0x8F) {
        pending_ = 2;
      } else if (byte == 0x8E || byte >= 0xA1) {
        pending_ = 1;
      }
      break;
    case Family::gb18030:
      if (byte >= 0x81 && byte <= 0xFE) {
        pending_ = 1;
        gb_second_ = true;
      }
      break;
  }
}

std::size_t CharacterBoundaries::fit(std::string_view bytes, std::size_t limit) const {
  if (bytes.size() <= limit) return bytes.size();
  CharacterBoundaries walk = *this;
  walk.reset();
  std::size_t best = 0;
  for (std::size_t k = 0; k < bytes.size() && k < limit; ++k) {
    walk.push(static_cast<std::uint8_t>(bytes[k]));
    if (walk.at_boundary()) best = k + 1;
  }
  return best;
}

}  // namespace palmdoc
