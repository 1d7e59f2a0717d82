// Small helpers shared by the test programs: scratch directories, whole-file
// reads and writes, generated texts, and the optional benchmark corpus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
Bytes to_bytes(const std::string& text);
bool file_exists(const std::string& path);

// The 6 MB English text of the shared corpus, when the checkout sits beside
// it; tests that use it call GTEST_SKIP() with a message when it is absent.
std::optional<std::string> corpus_path();

// Deterministic generated inputs.
Bytes random_bytes(std::size_t length, std::uint32_t seed);
Bytes text_like(std::size_t length, std::uint32_t seed);  // English-like words, spaces, newlines

}  // namespace testsupport
