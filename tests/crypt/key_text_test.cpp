// The key text's one length rule, its fixed buffer, and the key mode and
// salt length that follow from its length.
#include "crypt/key_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace palmdoc;

namespace {

// The rows sit on both sides of each limit: passwords start at 8 characters and Hotsync names at
// 1, while 32 is the most for both.
TEST(KeyText, LengthRuleForPasswordsAndHotsyncNames) {
  const struct {
    std::size_t length;
    bool hotsync;
    KeyTextLength result;
  } cases[] = {
      {0, false, KeyTextLength::too_short},  {0, true, KeyTextLength::too_short},
      {1, false, KeyTextLength::too_short},  {1, true, KeyTextLength::accepted},
      {7, false, KeyTextLength::too_short},  {7, true, KeyTextLength::accepted},
      {8, false, KeyTextLength::accepted},   {32, false, KeyTextLength::accepted},
      {32, true, KeyTextLength::accepted},   {33, false, KeyTextLength::too_long},
      {33, true, KeyTextLength::too_long},   {1000, false, KeyTextLength::too_long},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_key_text_length(c.length, c.hotsync), c.result) << c.length << (c.hotsync ? " Hotsync" : "");
  }
}

TEST(KeyText, AssignKeepsUpTo32BytesWithoutZeroBytes) {
  KeyText key{};
  const std::string longest(32, 'k');
  ASSERT_TRUE(key_text_assign(key, longest.data(), longest.size()));
  EXPECT_EQ(key.length, 32u);
  // Building the string from the bare pointer reads up to a zero byte, so this also needs a
  // terminator after the 32nd character.
  EXPECT_EQ(std::string(key.bytes), longest);

  // A refused text leaves nothing of the one before behind.
  const std::string too_long(33, 'x');
  EXPECT_FALSE(key_text_assign(key, too_long.data(), too_long.size()));
  EXPECT_TRUE(key.empty());
  // Nine bytes with the zero at index 2: the length is within the limit, so only the zero can
  // cause the refusal.
  const char inner_zero[] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_FALSE(key_text_assign(key, inner_zero, sizeof inner_zero));
  const KeyText zero{};
  // Compares the whole object, so text left in the buffer behind a length of 0 would show up here.
  EXPECT_EQ(std::memcmp(&key, &zero, sizeof key), 0);

  // An empty text is accepted by the assignment, although the length rule calls it too short.
  ASSERT_TRUE(key_text_assign(key, "", 0));
  EXPECT_TRUE(key.empty());
}

// Only the full 32 characters select mode 2; 1 to 31 select mode 1.
TEST(KeyText, ModeAndSaltLengthFollowFromTheLength) {
  for (std::size_t length = 1; length < 32; ++length) {
    EXPECT_EQ(key_mode_for(length), 1) << length;
  }
  EXPECT_EQ(key_mode_for(32), 2);
  EXPECT_EQ(salt_length_for(1), 8u);
  EXPECT_EQ(salt_length_for(2), 12u);
}

}  // namespace
