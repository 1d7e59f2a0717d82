// Small helpers shared by the test programs: scratch directories, whole-file
// reads and writes, generated texts, and the optional benchmark corpus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& text);
Bytes to_bytes(std::string_view text);
std::string text_of(const Bytes& bytes);         // the bytes as a string
std::string text_of_file(const std::string& path);  // a file's bytes as a string

// Hex text for the known-answer tables: "61 0D 0a" -> {0x61, 0x0D, 0x0A}.
// Blanks and line ends between the digits are skipped; anything else, or an
// odd digit at the end, fails the test that asked.
Bytes from_hex(std::string_view hex);
// Lower-case hex digits, no blanks.
std::string to_hex(const std::uint8_t* data, std::size_t length);
std::string to_hex(const Bytes& bytes);
bool file_exists(const std::string& path);

// The 6 MB English text of the shared corpus, when the checkout sits beside
// it; tests that use it call GTEST_SKIP() with a message when it is absent.
std::optional<std::string> corpus_path();

// Deterministic generated inputs.
Bytes random_bytes(std::size_t length, std::uint32_t seed);
Bytes text_like(std::size_t length, std::uint32_t seed);  // English-like words, spaces, newlines

// Stand-ins for the system's random source where a test needs the same
// salts every run: two different fixed sequences (EntropyFunction's shape).
std::uint32_t fixed_entropy(std::uint8_t* buffer, std::uint32_t length);
std::uint32_t other_entropy(std::uint8_t* buffer, std::uint32_t length);

}  // namespace testsupport
