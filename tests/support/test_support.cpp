/*
 * Gives tests temporary directories, whole-file input and output, hex conversion and generated
 * data that repeats from run to run. Bytes is the common form: strings are turned into it before
 * they are written, and files are read into it before they become strings. File trouble is thrown
 * as runtime_error, whereas bad hex is recorded as a test failure and the bytes decoded so far are
 * still returned.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>


namespace testsupport {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "palmdoc-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so path_ can be taken only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The filesystem calls below report through ec, since an exception leaving a destructor would
  // end the test program.
  std::error_code ec;
  // Tests may remove permissions; give them back so the tree can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // This must happen before the iterator advances, because advancing opens the directory just
    // visited. Files are left alone: removing one needs write permission on its directory, not on
    // the file.
    if (it->is_directory(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                                           std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) { write_file(path, to_bytes(text)); }

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes from_hex(std::string_view hex) {
  Bytes out;
  int high = -1;
  for (const char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == '\t') continue;
    else {
      ADD_FAILURE() << "not a hex digit: '" << c << "' in \"" << hex << '"';
      return out;
    }
    // `high` holds a waiting first digit, or -1 for none. Blanks leave it untouched, so "4a" and
    // "4 a" both give 4 << 4 | 10 = 0x4a.
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) ADD_FAILURE() << "odd number of hex digits in \"" << hex << '"';
  return out;
}

std::string to_hex(const std::uint8_t* data, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string to_hex(const Bytes& bytes) { return to_hex(bytes.data(), bytes.size()); }

bool file_exists(const std::string& path) {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::optional<std::string> corpus_path() {
  const char* env = std::getenv("PALMDOC_CORPUS");
  // A set variable wins even if it names no file; the default path is not tried then.
  std::filesystem::path p = env != nullptr ? std::filesystem::path(env)
                                           : std::filesystem::path(PALMDOC_SOURCE_DIR) / ".." /
                                                 "shared" / "corpus" / "brown.txt";
  std::error_code ec;
  if (std::filesystem::is_regular_file(p, ec)) return p.string();
  return std::nullopt;
}

Bytes random_bytes(std::size_t length, std::uint32_t seed) {
  // The standard fixes mt19937's sequence, so a seed gives the same bytes with every library.
  std::mt19937 rng(seed);
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes text_like(std::size_t length, std::uint32_t seed) {
  static const char* const words[] = {
      "the", "of", "and", "to", "a", "in", "that", "is", "was", "he", "for", "it", "with",
      "as", "his", "on", "be", "at", "by", "I", "had", "not", "are", "but", "from", "or",
      "have", "an", "they", "which", "one", "you", "were", "her", "all", "she", "there",
      "would", "their", "we", "him", "been", "has", "when", "who", "will", "more", "no",
      "Palm", "document", "reader", "record", "compression", "Zurich", "naive", "quickly"};
  std::mt19937 rng(seed);
  Bytes out;
  // The last round can overshoot by at most 11 bytes: "compression" plus its separator, begun one
  // byte short. The final resize cuts that off, perhaps in mid-word.
  out.reserve(length + 16);
  while (out.size() < length) {
    const char* w = words[rng() % std::size(words)];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    unsigned r = rng() % 16;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  out.resize(length);
  return out;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string text_of_file(const std::string& path) { return text_of(read_file(path)); }

std::uint32_t fixed_entropy(std::uint8_t* buffer, std::uint32_t length) {
  // The sum wraps modulo 256: 11, 48, 85 and so on, with i = 7 giving 270 - 256 = 14. As 37 is
  // odd, values repeat only after 256 bytes.
  for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return length;
}

std::uint32_t other_entropy(std::uint8_t* buffer, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(i * 91 + 5);
  return length;
}

}  // namespace testsupport
