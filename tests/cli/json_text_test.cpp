// The JSON writer: every string of bytes comes out as a JSON string that
// parses (checked with jq when it is installed), with the controls escaped
// and the bytes that are no UTF-8 replaced, and objects keep their fields
// in order.
#include "cli/json_text.h"

#include "charset/utf8.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/run_program.h"

namespace {

using namespace palmdoc::cli;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::run_program;

const struct {
  const char* what;
  std::string bytes;
  std::string json;
} strings[] = {
    {"plain", "Moby Dick", "\"Moby Dick\""},
    {"empty", "", "\"\""},
    {"quotes and backslashes", "a \"b\" \\c\\", "\"a \\\"b\\\" \\\\c\\\\\""},
    {"short escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
    {"zero and other C0 bytes", std::string("a\0b\x01\x1b[2J\x1f", 9), "\"a\\u0000b\\u0001\\u001b[2J\\u001f\""},
    {"DEL", "x\x7fy", "\"x\\u007fy\""},
    {"C1 controls as UTF-8", "\xC2\x80\xC2\x9B\xC2\x9F", "\"\\u0080\\u009b\\u009f\""},
    {"first character after C1 kept", "\xC2\xA0\xC2\xA9", "\"\xC2\xA0\xC2\xA9\""},
    {"line separators", "\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
    {"UTF-8 of every length kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x96", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x96\""},
    {"C1 bytes alone", "\x85\x9b", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"CP1252 letters", "caf\xE9", "\"caf\xEF\xBF\xBD\""},
    {"cut sequence, then ASCII", "\xE2\x82" "A", "\"\xEF\xBF\xBD\xEF\xBF\xBD" "A\""},
    {"cut at the end", "A\xF0\x9F\x93", "\"A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"overlong three bytes", "\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"highest character kept", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
    {"bytes that never start UTF-8", "\xFE\xFF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
};

TEST(JsonText, StringsAreEscapedAndBadBytesReplaced) {
  for (const auto& s : strings) EXPECT_EQ(json_string(s.bytes), s.json) << s.what;
}

TEST(JsonText, ValidUtf8TellsWhichStringsLoseBytes) {
  for (const auto& s : strings) {
    const bool replaced = s.json.find("\xEF\xBF\xBD") != std::string::npos;
    EXPECT_EQ(palmdoc::utf8_valid(s.bytes), !replaced) << s.what;
  }
  EXPECT_EQ(hex_text(std::string("Mo\x00\xFF", 4)), "4D6F00FF");
}

TEST(JsonText, ObjectsKeepTheirFieldsInOrderOnOneLine) {
  JsonArray marks;
  marks.add_json(JsonObject().add_number("offset", 0).add_string("name", "Start").text());
  marks.add_json(json_string("\"two\""));
  JsonObject o;
  o.add_string("title", "A \"B\"")
      .add_number("records", std::uint16_t{3})
      .add_number("offset", std::uint64_t{4294967296})
      .add_number("exit", -1)
      .add_bool("encrypted", false)
      .add_null("created")
      .add_decimal("seconds", 1.5, 3)
      .add_decimal("ratio", 1.0 / 0.0, 2)
      .add_json("bookmarks", marks.text())
      .add_json("others", JsonArray().text());
  EXPECT_EQ(o.text(),
            "{\"title\":\"A \\\"B\\\"\",\"records\":3,\"offset\":4294967296,\"exit\":-1,\"encrypted\":false,"
            "\"created\":null,\"seconds\":1.500,\"ratio\":null,\"bookmarks\":[{\"offset\":0,\"name\":\"Start\"},"
            "\"\\\"two\\\"\"],\"others\":[]}");
  EXPECT_EQ(JsonObject().text(), "{}");
}

// jq reads each string back as one value: the escaped string parses, and
// jq writes the same characters (control characters escaped its own way).
TEST(JsonText, JqParsesEveryString) {
  if (access("/usr/bin/jq", X_OK) != 0) GTEST_SKIP() << "jq is not installed";
  JsonObject o;
  for (std::size_t k = 0; k < std::size(strings); ++k) {
    std::string name = std::to_string(k);
    name.insert(0, 1, 's');  // not "s" + ...: g++ 12 warns of an overlap there that is not one
    o.add_string(name, strings[k].bytes);
  }
  ProgramRun run;
  run.program = "/usr/bin/jq";
  run.args = {"-c", "[.[] | length]"};
  run.input = o.text() + "\n";
  const ProgramResult r = run_program(run);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Lengths in characters, as jq counts them: each replaced byte is one U+FFFD.
  EXPECT_EQ(r.out, "[9,0,9,5,9,3,3,2,2,3,2,4,3,4,2,3,3,4,1,2]\n");
}

}  // namespace
