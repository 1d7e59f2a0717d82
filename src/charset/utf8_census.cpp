// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. The second byte of a sequence carries those limits (E0 needs
// A0-BF, ED 80-9F, F0 90-BF, F4 80-8F); every other continuation byte is
// 80-BF. Runs of ASCII, the bulk of most texts, are passed over eight bytes
// at a time.
#include "charset/utf8_census.h"

#include <cstring>

namespace palmdoc {

void Utf8Census::feed(const std::uint8_t* bytes, std::size_t length) {
  std::size_t j = 0;
  while (valid_ && j < length) {
    if (need_ == 0) {
      while (length - j >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + j, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        j += 8;
      }
      if (j == length) break;
      const std::uint8_t b = bytes[j++];
      if (b < 0x80) continue;
      ++non_ascii_;
      low_ = 0x80;
      high_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        if (b == 0xE0) low_ = 0xA0;
        if (b == 0xED) high_ = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;
      } else {
        valid_ = false;
      }
    } else {
      const std::uint8_t b = bytes[j++];
      if (b < low_ || b > high_) {
        valid_ = false;
      } else {
        --need_;
        low_ = 0x80;
        high_ = 0xBF;
      }
    }
  }
}

}  // namespace palmdoc
