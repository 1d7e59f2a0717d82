// --info --json as scripts read it: one JSON object on one line with the
// fields of --info, which jq parses whatever bytes the title and the
// bookmark names hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/doc_builder.h"
#include "support/run_program.h"
#include "support/test_support.h"

namespace {

using testsupport::bookmark_record;
using testsupport::Bytes;
using testsupport::DocBuilder;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::to_bytes;
using testsupport::write_file;

using testsupport::run_palmdoc;

// jq's answer to `filter` on `json`, raw (-j: strings as their characters,
// nothing added).
ProgramResult jq(const std::string& filter, const std::string& json) {
  ProgramRun run;
  run.program = "/usr/bin/jq";
  run.args = {"-j", filter};
  run.input = json;
  // The call needs no testsupport prefix and no using line, because argument-dependent lookup
  // finds run_program through the namespace of ProgramRun.
  return run_program(run);
}

// The whole output line is compared as one string, so key order, spacing and the final newline are
// all pinned, and a new or moved field means editing the expected text here.
TEST(InfoJson, EveryFieldOfAFileFromAnotherWriter) {
  DocBuilder b;
  b.title = "Moby Dick";
  // The literal is split because a hex escape takes every hex digit that follows; unsplit, the D
  // and c would join the E9. The single byte E9 comes back as the two UTF-8 bytes C3 A9.
  b.creator = "T\xE9" "Dc";
  b.attributes = 0x0008;
  b.version = 1;
  // Palm dates here count seconds from 1904-01-01, and 2082844800 is the distance from there to
  // the Unix epoch. The next value minus this one is 1704067200, which is 2024-01-01 in Unix time.
  b.creation_date = 2082844800u;      // 1970-01-01
  b.modification_date = 3786912000u;  // 2024-01-01
  b.compression = 2;
  b.position = 5;
  b.record0_size = 20;
  // Eight bytes and three bytes give the expected text_length of 11, against which the bookmark
  // offsets are judged: 8 lies inside the text, 999 past its end.
  b.text_records = {to_bytes("Call me "), to_bytes("Ish")};
  // Record 0 and two text records come first, so these five are records 3 to 7, eight in all. The
  // two-byte one is no bookmark and is listed as record 5 under other_records. The
  // sixteen-character name leaves no room for a terminating zero, hence name_terminated false.
  // Bookmarks are reported in record order, not by offset: 0, 8, 3, 999.
  b.trailing_records = {bookmark_record("Start", 0), bookmark_record("Mid \"dle\"", 8), Bytes{0x00, 0x01},
                        bookmark_record("0123456789abcdef", 3), bookmark_record("Far", 999)};
  ScratchDir dir;
  write_file(dir.file("book.pdb"), b.build());
  const ProgramResult r = run_palmdoc({"--info", "--json", dir.file("book.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\"title\":\"Moby Dick\",\"type\":\"TEXt\",\"creator\":\"T\xC3\xA9" "Dc\",\"attributes\":8,\"version\":1,"
            "\"created\":\"1970-01-01T00:00:00Z\",\"modified\":\"2024-01-01T00:00:00Z\",\"backed_up\":null,"
            "\"records\":8,\"compression\":\"Doc\",\"text_length\":11,\"record_size\":4096,\"text_records\":2,"
            "\"missing_text_records\":0,\"position\":5,"
            "\"bookmarks\":[{\"offset\":0,\"name\":\"Start\",\"name_terminated\":true,\"offset_past_end\":false},"
            "{\"offset\":8,\"name\":\"Mid \\\"dle\\\"\",\"name_terminated\":true,\"offset_past_end\":false},"
            "{\"offset\":3,\"name\":\"0123456789abcdef\",\"name_terminated\":false,\"offset_past_end\":false},"
            "{\"offset\":999,\"name\":\"Far\",\"name_terminated\":true,\"offset_past_end\":true}],"
            "\"other_records\":[{\"record\":5,\"size\":2}]}\n");
}

TEST(InfoJson, EncryptedBooksShowTheirKeyFacts) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("Locked away.\n"));
  ASSERT_EQ(run_palmdoc({"-psecret-pass", "-k700", "Locked", dir.file("in.txt"), dir.file("locked.pdb")}).exit_code, 0);
  // No password is passed here: the key facts must be readable without one.
  const ProgramResult r = run_palmdoc({"--info", "--json", "--palm-charset=auto", dir.file("locked.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The match stops after the password_check key, so its value is left open, while the 700 must
  // equal the -k700 given above.
  EXPECT_NE(r.out.find("\"compression\":\"encrypted with a password\",\"iterations\":700,\"password_check\":"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"palm_charset_guess\":null,"), std::string::npos) << r.out;
}

// Titles and bookmark names of every kind of byte: jq parses the object and
// gives back each string as the Palm character set's characters, the bytes
// that are none replaced by U+FFFD.
TEST(InfoJson, JqReadsEveryTitleAndBookmarkName) {
  if (access("/usr/bin/jq", X_OK) != 0) GTEST_SKIP() << "jq is not installed";
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string name;        // as stored
    const char* palm;        // --palm-charset
    // Expected as UTF-8. Byte 85 shows why the character set matters: CP1252 makes it U+2026,
    // ISO-8859-1 the control U+0085. In the invalid UTF-8 case FF and the cut-off C3 each become
    // one U+FFFD, and the parenthesis after them survives.
    std::string characters;  // what jq gives back
  } cases[] = {
      {"quotes and backslashes", "\"Q\" \\n \\", "CP1252", "\"Q\" \\n \\"},
      {"C0 controls and escape sequences", "a\x01\t\x1b]0;x\x07\x1b[2J", "CP1252", "a\x01\t\x1b]0;x\x07\x1b[2J"},
      {"DEL", "x\x7fy", "CP1252", "x\x7fy"},
      {"CP1252 letters in the C1 range", "\x80\x85\x9b", "CP1252", "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\xBA"},
      {"bytes CP1252 leaves undefined", "a\x81\x8d" "b", "CP1252", "a" + fffd + fffd + "b"},
      {"C1 controls of ISO 8859-1", "\x85\x9b", "ISO-8859-1", "\xC2\x85\xC2\x9B"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC", "UTF-8", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"invalid UTF-8", "a\xFF\xC3(", "UTF-8", "a" + fffd + fffd + "("},
      {"Shift_JIS", "\x93\x94\x91\xE4", "SHIFT_JIS", "灯台"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    DocBuilder b;
    b.title = c.name;
    b.text_records = {to_bytes("Text.")};
    // The same bytes serve as title and bookmark name. The longest case has 13 bytes, below the 16
    // at which a bookmark name loses its terminator; keep new cases shorter than that.
    b.trailing_records = {bookmark_record(c.name, 1)};
    write_file(dir.file("book.pdb"), b.build());
    const ProgramResult r =
        run_palmdoc({"--info", "--json", std::string("--palm-charset=") + c.palm, dir.file("book.pdb")});
    ASSERT_EQ(r.exit_code, 0) << c.what << r.err;
    // The first newline must also be the last character, so a raw line break inside a string would
    // fail here.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.what << ": one line";
    const ProgramResult title = jq(".title", r.out);
    EXPECT_EQ(title.exit_code, 0) << c.what << title.err;
    EXPECT_EQ(title.out, c.characters) << c.what;
    const ProgramResult name = jq(".bookmarks[0].name", r.out);
    EXPECT_EQ(name.out, c.characters) << c.what;
  }
}

// None of the named files is created, so the exact message also shows that the options are
// rejected before any file is opened.
TEST(InfoJson, RefusedWhereItMeansNothing) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--json", "-d", "book.pdb"}, "palmdoc: The --json option works only with --info.\n"},
      {{"--json", "T", "in.txt", "out.pdb"}, "palmdoc: The --json option works only with --info.\n"},
      {{"--info", "--json", "--charset=CP1251", "book.pdb"},
       "palmdoc: The --info --json output is UTF-8; --charset can name only UTF-8 with it.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
