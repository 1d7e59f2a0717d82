// Properties of the reflow over thousands of generated texts (see
// support/reflow_texts.h): reflowing a reflowed text changes nothing, and
// the reflow never loses, adds or reorders a character that is not white
// space. The texts are made from seeds, so a failure names the seed that
// shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/reflow_text.h"
#include "support/memory_text.h"
#include "support/reflow_texts.h"

using namespace palmdoc;

namespace {

std::string reflowed(const std::string& text, std::size_t piece = 4096) {
  testsupport::MemoryTextSource source(text, false);
  ReflowTextSource stage(source, true);
  std::string out;
  std::string buffer(piece, '\0');
  for (;;) {
    std::size_t got = 0;
    if (!stage.read_some(reinterpret_cast<std::uint8_t*>(buffer.data()), piece, got).ok()) {
      ADD_FAILURE() << "the stage failed";
      break;
    }
    out.append(buffer.data(), got);
    if (got < piece) break;
  }
  return out;
}

std::string without_white_space(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') out += c;
  }
  return out;
}

constexpr std::uint64_t generated_cases = 4000;

TEST(ReflowProperty, ASecondReflowChangesNothing) {
  std::vector<std::uint64_t> failing;
  std::string first_failure;
  for (std::uint64_t seed = 1; seed <= generated_cases; ++seed) {
    const std::string text = testsupport::generated_reflow_text(seed);
    const std::string once = reflowed(text);
    const std::string twice = reflowed(once);
    if (twice != once) {
      if (failing.empty()) first_failure = "input:\n" + text + "\nonce:\n" + once + "\ntwice:\n" + twice;
      failing.push_back(seed);
    }
  }
  EXPECT_TRUE(failing.empty()) << failing.size() << " of " << generated_cases << " texts change on a second pass; seed "
                               << (failing.empty() ? 0 : failing[0]) << ":\n" << first_failure;
}

TEST(ReflowProperty, NoCharacterButWhiteSpaceIsLostAddedOrMoved) {
  for (std::uint64_t seed = 1; seed <= generated_cases; ++seed) {
    const std::string text = testsupport::generated_reflow_text(seed);
    const std::string once = reflowed(text);
    ASSERT_EQ(without_white_space(once), without_white_space(text)) << "seed " << seed;
  }
}

TEST(ReflowProperty, ThePiecesTheTextIsReadInDoNotMatter) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    const std::string text = testsupport::generated_reflow_text(seed);
    const std::string whole = reflowed(text, 1 << 20);
    for (const std::size_t piece : {1, 7, 4093}) ASSERT_EQ(reflowed(text, piece), whole) << "seed " << seed;
  }
}

}  // namespace
