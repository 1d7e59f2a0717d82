// The library's one check of the settings (settings_rules.h), over the
// table of refused settings that every entry point's tests read: each case
// is refused with its kind of failure, the converters refuse it before
// they open any file, and settings close to the refused ones pass.
#include <gtest/gtest.h>

#include "convert/doc_to_text.h"
#include "convert/settings_rules.h"

#include "convert/chapter_pattern.h"
#include "convert/text_to_doc.h"
#include "crypt/encryption_state.h"
#include "support/settings_rule_cases.h"
#include "support/test_support.h"

namespace palmdoc {
namespace {

using testsupport::ScratchDir;
using testsupport::SettingsRuleCase;

// The settings a case names, as the C interface builds them from
// palmdoc_options (book=1 as the program's --book).
RunSettings settings_of(const SettingsRuleCase& c) {
  RunSettings s;
  const auto& o = c.options;
  if (auto it = o.find("compression"); it != o.end()) {
    s.compression = it->second == "password"  ? CompressionType::zlib_password
                    : it->second == "hotsync" ? CompressionType::zlib_hotsync
                    : it->second == "zlib"    ? CompressionType::zlib
                    : it->second == "stored"  ? CompressionType::stored
                                              : CompressionType::doc;
    if (s.hotsync()) s.crypt_flags |= crypt_flag_hotsync;
  }
  if (auto it = o.find("key"); it != o.end()) key_text_assign(s.key_text, it->second.data(), it->second.size());
  if (auto it = o.find("iterations"); it != o.end()) s.iterations = static_cast<std::uint16_t>(std::stoi(it->second));
  if (auto it = o.find("crypt_flags"); it != o.end()) {
    s.crypt_flags = static_cast<std::uint8_t>(s.crypt_flags | std::stoi(it->second));
  }
  if (auto it = o.find("charset"); it != o.end()) s.charset = it->second;
  if (auto it = o.find("palm_charset"); it != o.end()) {
    s.palm_charset = it->second;
    s.palm_charset_given = true;
  }
  if (auto it = o.find("chapter_pattern"); it != o.end()) {
    std::string reason;
    s.chapter_pattern = ChapterPattern::compile(it->second, reason);
  }
  s.chapters = o.count("chapters") > 0;
  s.bookmarks = o.count("bookmarks") > 0;
  s.reflow = o.count("reflow") > 0;
  if (o.count("book") > 0) apply_book(s);
  return s;
}

std::string status_of(const SettingsCheck& check) {
  if (check.rule == SettingsRule::key_text_refused) return "KEY_TEXT";
  return is_charset_rule(check.rule) ? "CHARSET" : "ARGUMENT";
}

TEST(SettingsRules, EveryCaseOfTheTableIsRefusedWithItsKind) {
  const auto cases = testsupport::settings_rule_cases();
  for (const SettingsRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunSettings s = settings_of(c);
    const SettingsCheck check =
        check_settings(s, c.decoding ? RunDirection::decoding : RunDirection::encoding);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(status_of(check), c.status);
    EXPECT_FALSE(settings_reason(check).empty());
    EXPECT_FALSE(settings_failure(check).ok());
  }
}

// The converters check the settings before anything else: the output is
// never created, and an input that does not exist is not even looked for.
TEST(SettingsRules, ConvertersRefuseBeforeTheyTouchAFile) {
  ScratchDir dir;
  for (const SettingsRuleCase& c : testsupport::settings_rule_cases()) {
    SCOPED_TRACE(c.name);
    const RunSettings s = settings_of(c);
    const SettingsCheck check =
        check_settings(s, c.decoding ? RunDirection::decoding : RunDirection::encoding);
    ConversionReport quiet;
    const ConversionResult r =
        c.decoding ? doc_to_text(s, dir.file("missing.pdb"), dir.file("out.txt"), quiet)
                   : text_to_doc(s, "T", dir.file("missing.txt"), dir.file("out.pdb"), quiet);
    EXPECT_EQ(r.failure, settings_failure(check).failure);
    EXPECT_NE(r.failure, Failure::open_input);
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb")));
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt")));
  }
}

// Settings next to the refused ones that go together.
TEST(SettingsRules, SettingsThatGoTogetherPass) {
  RunSettings encrypted;
  encrypted.compression = CompressionType::zlib_password;
  key_text_assign(encrypted.key_text, "secret123", 9);
  EXPECT_TRUE(check_settings(encrypted, RunDirection::encoding).ok());
  // A decoder opens what the book holds: bookmarks and a key go together.
  RunSettings opening = encrypted;
  opening.bookmarks = true;
  EXPECT_TRUE(check_settings(opening, RunDirection::decoding).ok());
  EXPECT_FALSE(check_settings(opening, RunDirection::encoding).ok());

  RunSettings guessed;
  guessed.charset = "UTF-8";
  guessed.palm_charset = "auto";
  guessed.palm_charset_given = true;
  EXPECT_TRUE(check_settings(guessed, RunDirection::decoding).ok());

  RunSettings book;
  apply_book(book);
  EXPECT_TRUE(check_settings(book, RunDirection::encoding).ok());
  EXPECT_EQ(book.charset, "auto");
  EXPECT_TRUE(book.reflow && book.chapters);
  RunSettings named;
  named.charset = "ISO-8859-1";
  apply_book(named);
  EXPECT_EQ(named.charset, "ISO-8859-1");

  for (const char* palm : {"CP1252", "UTF-8", "ISO-8859-5", "SHIFT_JIS", "KOI8-R"}) {
    RunSettings s;
    s.charset = "UTF-8";
    s.palm_charset = palm;
    s.palm_charset_given = true;
    EXPECT_TRUE(check_settings(s, RunDirection::encoding).ok()) << palm;
  }
}

}  // namespace
}  // namespace palmdoc
