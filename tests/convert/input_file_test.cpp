// Input without a size (a pipe) copied aside so it can be read at offsets:
// the copy holds the bytes already taken and the rest, and stops at its
// limit.
#include "io/input_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace palmdoc;

namespace {

// A pipe holding `bytes`, its writing end closed, opened by its /dev/fd name.
struct FilledPipe {
  int fds[2] = {-1, -1};
  explicit FilledPipe(const std::string& bytes) {
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write");
    }
    close(fds[1]);
  }
  ~FilledPipe() { close(fds[0]); }
  std::string name() const { return "/dev/fd/" + std::to_string(fds[0]); }
};

TEST(InputFile, UnsizedInputIsCopiedAsideUpToItsLimit) {
  const std::string bytes = "HEADER" + std::string(1000, 'x') + "END";
  const struct {
    std::uint64_t limit;
    bool copied;
  } cases[] = {
      {bytes.size() + 1, true},
      {bytes.size(), true},
      {bytes.size() - 1, false},
      {3, false},
  };
  for (const auto& c : cases) {
    FilledPipe source(bytes);
    InputFile input;
    ASSERT_TRUE(input.open(source.name()));
    ASSERT_EQ(input.size(), -1);
    std::uint8_t prefix[6];
    ASSERT_EQ(std::fread(prefix, 1, sizeof prefix, input.stream()), sizeof prefix);
    EXPECT_EQ(input.spool_unsized(prefix, sizeof prefix, c.limit), c.copied) << c.limit;
    if (!c.copied) continue;
    ASSERT_EQ(input.size(), static_cast<std::int64_t>(bytes.size()));
    std::vector<std::uint8_t> all(bytes.size());
    ASSERT_TRUE(input.read_at(0, all.data(), all.size()));
    EXPECT_EQ(std::string(all.begin(), all.end()), bytes);
    // The stream goes on after the bytes already taken.
    char next[3];
    ASSERT_EQ(std::fread(next, 1, sizeof next, input.stream()), sizeof next);
    EXPECT_EQ(std::string(next, 3), "xxx");
  }
}

}  // namespace
