// Outputs open side by side (a run over many files writes one per thread):
// a signal that ends the process must remove every temporary file, not
// only the one opened last, and leave no target touched.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/output_file.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

TEST(OutputFiles, SignalRemovesEveryTemporaryFileOpenAtOnce) {
  testsupport::ScratchDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile outputs[3];
    const char* names[] = {"a.txt", "b.txt", "c.txt"};
    for (int k = 0; k < 3; ++k) {
      if (!outputs[k].open(dir.file(names[k]))) _exit(3);
      std::fputs("some text", outputs[k].stream());
      std::fflush(outputs[k].stream());
    }
    std::raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left[0]);
}

// More outputs than any fixed table would hold: every one is removed.
TEST(OutputFiles, SignalRemovesTemporaryFilesBeyondAnyFixedNumber) {
  testsupport::ScratchDir dir;
  constexpr int count = 150;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<OutputFile> outputs(count);
    for (int k = 0; k < count; ++k) {
      if (!outputs[k].open(dir.file(std::to_string(k)))) _exit(3);
    }
    std::raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(left, 0u);
}

}  // namespace
