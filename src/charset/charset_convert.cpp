// Character-set conversion in two steps through UTF-8; see charset_convert.h.
#include "charset/charset_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <locale.h>

#include "charset/utf8.h"

namespace palmdoc {

namespace {

constexpr std::uint8_t fffd_utf8[3] = {0xEF, 0xBF, 0xBD};


iconv_t as_cd(void* cd) { return static_cast<iconv_t>(cd); }

// Converts `in` whole with a fresh descriptor; false when iconv stops.
bool convert_whole(iconv_t cd, const std::uint8_t* in, std::size_t length, std::vector<std::uint8_t>& out,
                   std::size_t* irreversible = nullptr) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[64];
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
  std::size_t il = length;
  char* op = buffer;
  std::size_t ol = sizeof buffer;
  const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r == static_cast<std::size_t>(-1) || il != 0) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return false;
  out.assign(buffer, op);
  if (irreversible != nullptr) *irreversible = r;
  return true;
}

// What a target writes before the first character of a text, found by
// converting "A" twice without a reset: the first output holds the prefix
// and the letter, the second the letter alone. Empty for most targets.
std::vector<std::uint8_t> start_bytes(iconv_t cd) {
  char first[32], second[32];
  std::size_t lengths[2] = {0, 0};
  char* outputs[2] = {first, second};
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  for (int k = 0; k < 2; ++k) {
    char letter = 'A';
    char* ip = &letter;
    std::size_t il = 1;
    char* op = outputs[k];
    std::size_t ol = sizeof first;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      return {};
    }
    lengths[k] = sizeof first - ol;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const std::size_t n1 = lengths[0], n2 = lengths[1];
  if (n1 <= n2 || std::memcmp(first + (n1 - n2), second, n2) != 0) return {};
  return std::vector<std::uint8_t>(first, first + (n1 - n2));
}

// The C.UTF-8 locale on the calling thread for as long as the scope lasts:
// transliteration follows the thread's locale, and the user's must not
// decide what a book holds.
class LocaleScope {
 public:
  explicit LocaleScope(void* locale) {
    if (locale != nullptr) saved_ = uselocale(static_cast<locale_t>(locale));
  }
  ~LocaleScope() {
    if (saved_ != nullptr) uselocale(saved_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t saved_ = nullptr;
};

bool valid_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

bool charset_is_utf8(std::string_view name) {
  std::string plain;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    plain += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return plain == "UTF8";
}

bool charset_keeps_ascii(std::string_view name) {
  if (!valid_name(name)) return false;
  const iconv_t cd = iconv_open(std::string(name).c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Letters, digits, the blanks and line ends cleanup knows, and the
  // characters of bookmark tags.
  static constexpr char probe[] = "AZaz09 \t\r\n.<*>";
  constexpr std::size_t length = sizeof probe - 1;
  std::vector<std::uint8_t> converted;
  const bool same = convert_whole(cd, reinterpret_cast<const std::uint8_t*>(probe), length, converted) &&
                    converted.size() == length && std::memcmp(converted.data(), probe, length) == 0;
  iconv_close(cd);
  return same;
}

bool charset_known(std::string_view name) {
  if (!valid_name(name)) return false;
  const std::string n(name);
  const iconv_t in = iconv_open("UTF-8", n.c_str());
  if (in == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(in);
  const iconv_t out = iconv_open(n.c_str(), "UTF-8");
  if (out == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(out);
  return true;
}

bool CharsetConverter::Descriptor::open(const char* to, const char* from) {
  cd = iconv_open(to, from);
  return ok();
}

void CharsetConverter::Descriptor::close() {
  if (ok()) iconv_close(as_cd(cd));
  cd = reinterpret_cast<void*>(-1);
}

CharsetConverter::~CharsetConverter() {
  source_.close();
  strict_.close();
  translit_.close();
  ascii_translit_.close();
  if (locale_ != nullptr) freelocale(static_cast<locale_t>(locale_));
}

bool CharsetConverter::open(std::string_view from, std::string_view to, CharsetDirection direction) {
  if (!valid_name(from) || !valid_name(to)) return false;
  direction_ = direction;
  prefix_.clear();
  prefix_written_ = false;
  from_utf8_ = charset_is_utf8(from);
  to_utf8_ = charset_is_utf8(to);
  const std::string from_name(from), to_name(to);
  if (locale_ == nullptr) {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == nullptr) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    locale_ = l;
  }
  LocaleScope scope(locale_);

  if (!from_utf8_ && !open_source(from_name)) return false;
  if (to_utf8_) {
    ascii_out_ = true;
    fffd_ok_ = true;
    question_ = {'?'};
    fffd_target_.assign(fffd_utf8, fffd_utf8 + 3);
    return true;
  }
  return open_target(to_name);
}

// The conversion from a source that is not UTF-8 into UTF-8. A source whose
// every byte is a character on its own (or no character at all) is read
// through a table.
bool CharsetConverter::open_source(const std::string& from) {
  if (!source_.open("UTF-8", from.c_str())) return false;
  table_.single_byte = true;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::vector<std::uint8_t> utf8;
    if (convert_whole(as_cd(source_.cd), &byte, 1, utf8)) {
      if (utf8.empty() || utf8.size() > 4) {
        table_.single_byte = false;
        break;
      }
      std::memcpy(table_.utf8[b], utf8.data(), utf8.size());
      table_.length[b] = static_cast<std::uint8_t>(utf8.size());
    } else if (errno != EILSEQ) {
      table_.single_byte = false;  // the start of a longer character, or a shift
      break;
    }
  }
  iconv(as_cd(source_.cd), nullptr, nullptr, nullptr, nullptr);
  table_.ascii_identity = table_.single_byte;
  for (int b = 0; b < 128 && table_.ascii_identity; ++b) {
    table_.ascii_identity = table_.length[b] == 1 && table_.utf8[b][0] == b;
  }
  return true;
}

// The conversion from UTF-8 into a target that is not UTF-8, and what is
// known of the target beforehand: whether it writes ASCII as ASCII, its
// '?', whether it holds U+FFFD, and whether iconv substitutes what it
// cannot convert.
bool CharsetConverter::open_target(const std::string& to) {
  if (!strict_.open(to.c_str(), "UTF-8")) return false;
  // Optional: a C library without transliteration writes '?' instead.
  translit_.open((to + "//TRANSLIT").c_str(), "UTF-8");
  ascii_translit_.open("ASCII//TRANSLIT", "UTF-8");
  prefix_ = start_bytes(as_cd(strict_.cd));
  ascii_out_ = true;
  for (int b = 0; b < 128 && ascii_out_; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::vector<std::uint8_t> converted;
    ascii_out_ = convert_whole(as_cd(strict_.cd), &byte, 1, converted) && converted.size() == 1 &&
                 converted[0] == byte;
  }
  const std::uint8_t q = '?';
  if (!convert_whole(as_cd(strict_.cd), &q, 1, question_)) question_.clear();
  // U+10FFFD, a private-use character of the last plane, which no
  // character set but the Unicode forms holds.
  static constexpr std::uint8_t private_use[4] = {0xF4, 0x8F, 0xBF, 0xBD};
  std::vector<std::uint8_t> stand_in;
  std::size_t counted = 0;
  substitutes_ = convert_whole(as_cd(strict_.cd), private_use, 4, stand_in, &counted) && counted > 0;
  std::size_t irreversible = 0;
  fffd_ok_ = convert_whole(as_cd(strict_.cd), fffd_utf8, 3, fffd_target_, &irreversible) && irreversible == 0;
  // Each is written as a character in the middle of the text.
  drop_prefix(question_, 0, false);
  drop_prefix(fffd_target_, 0, false);
  return true;
}

// Takes the target's prefix off `bytes` where it stands at `from`. When the
// bytes there were converted from U+FEFF (`feff_first`), the prefix is
// taken off only when it stands before that character's bytes.
void CharsetConverter::drop_prefix(std::vector<std::uint8_t>& bytes, std::size_t from, bool feff_first) const {
  const std::size_t p = prefix_.size();
  const auto starts_with_prefix = [&](std::size_t at) {
    return bytes.size() - at >= p &&
           std::equal(prefix_.begin(), prefix_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (p == 0 || !starts_with_prefix(from)) return;
  if (feff_first && !starts_with_prefix(from + p)) return;
  const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  bytes.erase(start, start + static_cast<std::ptrdiff_t>(p));
}

// Returns the strict descriptor to its initial state, writing what the
// target needs to get there (a shift back to ASCII, say). A descriptor that
// has written nothing yet may write its prefix here too.
void CharsetConverter::reset_state(Descriptor& d, std::vector<std::uint8_t>& out) {
  char buffer[32];
  char* op = buffer;
  std::size_t ol = sizeof buffer;
  iconv(as_cd(d.cd), nullptr, nullptr, &op, &ol);
  const std::size_t old = out.size();
  out.insert(out.end(), buffer, op);
  drop_prefix(out, old, false);
}

// Converts with the strict descriptor until the input is used up (true) or
// iconv stops at a character (false, with its errno in `error`).
bool CharsetConverter::strict_run(const std::uint8_t*& in, std::size_t& left, std::vector<std::uint8_t>& out,
                                  int& error) {
  for (;;) {
    // iconv starts its output with the target's prefix after a reset and
    // after some of its errors, and the text holds it once already. U+FEFF
    // at the start of the input is a character whose bytes may be the
    // prefix's own.
    const bool starts_with_feff = left >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF;
    const std::size_t room = left * 4 + 16;
    const std::size_t old = out.size();
    out.resize(old + room);
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
    char* op = reinterpret_cast<char*>(out.data() + old);
    std::size_t ol = room;
    const std::size_t r = iconv(as_cd(strict_.cd), &ip, &left, &op, &ol);
    const int e = errno;
    out.resize(old + (room - ol));
    drop_prefix(out, old, starts_with_feff);
    in = reinterpret_cast<const std::uint8_t*>(ip);
    if (r != static_cast<std::size_t>(-1)) {
      // Some tables map a character to a near one without being asked to.
      counts_.transliterated += r;
      return true;
    }
    if (e != E2BIG) {
      error = e;
      return false;
    }
  }
}

// One character through the strict descriptor of an iconv that
// substitutes: false, with nothing written, when iconv counted it (a
// stand-in, or a near character it chose), so that the character is
// handled as one the target lacks.
bool CharsetConverter::strict_character(const std::uint8_t* in, std::size_t length, std::vector<std::uint8_t>& out) {
  char buffer[32];
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
  std::size_t il = length;
  char* op = buffer;
  std::size_t ol = sizeof buffer;
  const std::size_t r = iconv(as_cd(strict_.cd), &ip, &il, &op, &ol);
  if (r != 0 || il != 0) {
    iconv(as_cd(strict_.cd), nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  const std::size_t old = out.size();
  out.insert(out.end(), buffer, op);
  drop_prefix(out, old, length == 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF);
  return true;
}

// A character the target lacks: its transliteration where the locale knows
// one, '?' otherwise.
void CharsetConverter::lacking_character(const std::uint8_t* in, std::size_t length, std::vector<std::uint8_t>& out) {
  char buffer[64];
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
  std::size_t il = length;
  char* op = buffer;
  std::size_t ol = sizeof buffer;
  bool done = false;
  if (translit_.ok()) {
    const std::size_t r = iconv(as_cd(translit_.cd), &ip, &il, &op, &ol);
    done = r != static_cast<std::size_t>(-1) && il == 0 &&
           iconv(as_cd(translit_.cd), nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1);
    if (!done) iconv(as_cd(translit_.cd), nullptr, nullptr, nullptr, nullptr);
  }
  // Each transliteration starts from the initial state, so with the
  // target's prefix, which the text holds once already.
  const char* start = buffer;
  if (done && !prefix_.empty() && static_cast<std::size_t>(op - buffer) >= prefix_.size() &&
      std::memcmp(buffer, prefix_.data(), prefix_.size()) == 0) {
    start += prefix_.size();
  }
  // The locale's last resort is '?' itself; that is a replacement, not a
  // transliteration.
  const auto written = static_cast<std::size_t>(op - start);
  if (done && !(written == question_.size() && std::memcmp(start, question_.data(), written) == 0)) {
    out.insert(out.end(), start, static_cast<const char*>(op));
    ++counts_.transliterated;
    return;
  }
  // A statically linked program loads the modules of most character sets
  // (CP1252, SHIFT_JIS) with a C library of their own, whose transliteration
  // does not see the locale set here; ASCII is built in and does. When the
  // target writes ASCII as ASCII, its equivalent there is the next best.
  if (ascii_out_ && ascii_translit_.ok()) {
    ip = const_cast<char*>(reinterpret_cast<const char*>(in));
    il = length;
    op = buffer;
    ol = sizeof buffer;
    const std::size_t a = iconv(as_cd(ascii_translit_.cd), &ip, &il, &op, &ol);
    iconv(as_cd(ascii_translit_.cd), nullptr, nullptr, nullptr, nullptr);
    if (a != static_cast<std::size_t>(-1) && il == 0 && !(op - buffer == 1 && buffer[0] == '?')) {
      out.insert(out.end(), buffer, op);
      ++counts_.transliterated;
      return;
    }
  }
  out.insert(out.end(), question_.begin(), question_.end());
  ++counts_.replaced;
}

// Decoding: a byte sequence with no character, written as U+FFFD or '?'
// into the UTF-8 between the steps or into the target.
void CharsetConverter::undefined_bytes(std::vector<std::uint8_t>& out, bool in_pivot) {
  ++counts_.undefined;
  if (in_pivot) {
    if (fffd_ok_) {
      out.insert(out.end(), fffd_utf8, fffd_utf8 + 3);
    } else {
      out.push_back('?');
    }
  } else {
    const std::vector<std::uint8_t>& r = fffd_ok_ ? fffd_target_ : question_;
    out.insert(out.end(), r.begin(), r.end());
  }
}

bool CharsetConverter::from_utf8(const std::uint8_t* in, std::size_t length, bool final, std::size_t& used,
                                 std::vector<std::uint8_t>& out) {
  if (length > 0 && !prefix_written_) {
    out.insert(out.end(), prefix_.begin(), prefix_.end());
    prefix_written_ = true;
  }
  std::size_t i = 0;
  while (i < length) {
    if (ascii_out_ && in[i] < 0x80) {
      std::size_t j = i + 1;
      while (j < length && in[j] < 0x80) ++j;
      out.insert(out.end(), in + i, in + j);
      i = j;
      continue;
    }
    // A run up to the next ASCII byte, which always starts a character.
    std::size_t j = length;
    if (ascii_out_) {
      j = i + 1;
      while (j < length && in[j] >= 0x80) ++j;
    }
    const std::uint8_t* p = in + i;
    const RunEnd end = from_utf8_run(p, j - i, j == length && !final, out);
    if (end == RunEnd::cut) {
      used = static_cast<std::size_t>(p - in);
      return true;
    }
    if (end == RunEnd::bad) {
      bad_offset_ = piece_base_ + static_cast<std::uint64_t>(p - in);
      return false;
    }
    i = j;
  }
  used = length;
  return true;
}

// Converts the `left` bytes at `p`, which start and end between characters
// unless `may_be_cut` (the piece goes on in the next), and moves `p` past
// what it converted. A run cut inside a character stops before it; bytes
// that are not UTF-8 stop the run when encoding, and are replaced when
// decoding.
CharsetConverter::RunEnd CharsetConverter::from_utf8_run(const std::uint8_t*& p, std::size_t left, bool may_be_cut,
                                                         std::vector<std::uint8_t>& out) {
  while (left > 0) {
    int error = 0;
    if (to_utf8_) {
      const int n = utf8_sequence(p, left);
      if (n > 0) {
        out.insert(out.end(), p, p + n);
        p += n;
        left -= static_cast<std::size_t>(n);
        continue;
      }
      error = n == 0 ? EINVAL : EILSEQ;
    } else if (substitutes_) {
      const int n = utf8_sequence(p, left);
      if (n > 0 && strict_character(p, static_cast<std::size_t>(n), out)) {
        p += n;
        left -= static_cast<std::size_t>(n);
        continue;
      }
      error = n == 0 ? EINVAL : EILSEQ;
    } else if (strict_run(p, left, out, error)) {
      break;
    }
    const int n = utf8_sequence(p, left);
    if (n > 0) {  // a character the target lacks
      lacking_character(p, static_cast<std::size_t>(n), out);
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 && may_be_cut) {  // cut by the end of the piece
      if (!to_utf8_) reset_state(strict_, out);
      return RunEnd::cut;
    }
    if (direction_ == CharsetDirection::encoding) return RunEnd::bad;
    undefined_bytes(out, false);
    ++p;
    --left;
  }
  if (!to_utf8_) reset_state(strict_, out);
  return RunEnd::done;
}

bool CharsetConverter::to_utf8(const std::uint8_t* in, std::size_t length, bool final, std::size_t& used,
                               std::vector<std::uint8_t>& out) {
  if (table_.single_byte) return table_to_utf8(in, length, used, out);
  const std::uint8_t* p = in;
  std::size_t left = length;
  while (left > 0) {
    const std::size_t room = left * 4 + 16;
    const std::size_t old = out.size();
    out.resize(old + room);
    char* ip = const_cast<char*>(reinterpret_cast<const char*>(p));
    char* op = reinterpret_cast<char*>(out.data() + old);
    std::size_t ol = room;
    const std::size_t r = iconv(as_cd(source_.cd), &ip, &left, &op, &ol);
    const int e = errno;
    out.resize(old + (room - ol));
    p = reinterpret_cast<const std::uint8_t*>(ip);
    if (r != static_cast<std::size_t>(-1) || e == E2BIG) continue;
    if (e == EINVAL && !final) {
      used = static_cast<std::size_t>(p - in);
      return true;
    }
    if (direction_ == CharsetDirection::encoding) {
      bad_offset_ = piece_base_ + static_cast<std::uint64_t>(p - in);
      return false;
    }
    undefined_bytes(out, true);
    iconv(as_cd(source_.cd), nullptr, nullptr, nullptr, nullptr);
    if (e == EINVAL) {  // the text ends in the middle of a character
      left = 0;
    } else {
      ++p;
      --left;
    }
  }
  used = length;
  return true;
}

// A source of one byte per character, through its table.
bool CharsetConverter::table_to_utf8(const std::uint8_t* in, std::size_t length, std::size_t& used,
                                     std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < length) {
    if (table_.ascii_identity && in[i] < 0x80) {
      std::size_t j = i + 1;
      while (j < length && in[j] < 0x80) ++j;
      out.insert(out.end(), in + i, in + j);
      i = j;
      continue;
    }
    const std::uint8_t b = in[i];
    const std::uint8_t n = table_.length[b];
    if (n == 0) {
      if (direction_ == CharsetDirection::encoding) {
        bad_offset_ = piece_base_ + i;
        return false;
      }
      undefined_bytes(out, true);
    } else {
      out.insert(out.end(), table_.utf8[b], table_.utf8[b] + n);
    }
    ++i;
  }
  used = length;
  return true;
}

bool CharsetConverter::convert_piece(const std::uint8_t* in, std::size_t length, bool final, std::size_t& used,
                                     std::vector<std::uint8_t>& out) {
  if (from_utf8_) return from_utf8(in, length, final, used, out);
  if (to_utf8_) return to_utf8(in, length, final, used, out);
  pivot_.clear();
  if (!to_utf8(in, length, final, used, pivot_)) return false;
  // The first step writes whole characters only.
  std::size_t pivot_used = 0;
  return from_utf8(pivot_.data(), pivot_.size(), true, pivot_used, out);
}

bool CharsetConverter::convert(const std::uint8_t* in, std::size_t length, std::vector<std::uint8_t>& out) {
  LocaleScope scope(locale_);
  const std::uint8_t* data = in;
  std::size_t size = length;
  if (!carry_.empty()) {
    joined_.assign(carry_.begin(), carry_.end());
    joined_.insert(joined_.end(), in, in + length);
    data = joined_.data();
    size = joined_.size();
  }
  piece_base_ = consumed_;
  std::size_t used = 0;
  if (!convert_piece(data, size, false, used, out)) return false;
  consumed_ += used;
  carry_.assign(data + used, data + size);
  return true;
}

bool CharsetConverter::finish(std::vector<std::uint8_t>& out) {
  if (carry_.empty()) return true;
  LocaleScope scope(locale_);
  piece_base_ = consumed_;
  std::size_t used = 0;
  const bool ok = convert_piece(carry_.data(), carry_.size(), true, used, out);
  consumed_ += carry_.size();
  carry_.clear();
  return ok;
}

}  // namespace palmdoc
