// --info as users and scripts run it: the exact lines for each kind of Doc
// file, bad bookmark records shown as they are, and the failures.
#include <gtest/gtest.h>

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
using testsupport::ScratchDir;
using testsupport::to_bytes;
using testsupport::write_file;

using testsupport::run_palmdoc;

// Runs the palmdoc program on small files and compares exit code, standard output and standard
// error with what users and scripts rely on. Most inputs are assembled in memory with DocBuilder,
// some with bytes overwritten afterwards, and the rest are written by palmdoc itself. A run made
// through info_of goes from bytes to a scratch file to a ProgramResult, and value_of then picks
// single lines out of the listing. Where a test also decodes, it ties what --info reports to what
// -d does with the same file. The tests share no state, since each makes its own files.
ProgramResult info_of(const Bytes& doc) {
  ScratchDir dir;
  write_file(dir.file("book.pdb"), doc);
  return run_palmdoc({"--info", dir.file("book.pdb")});
}

// The value of the line `name`, or "(absent)".
std::string value_of(const std::string& out, const std::string& name) {
  // The colon and space belong to the key, so "bookmark" does not match the "bookmarks: 4" line.
  // The newline put before it in the search keeps "records" from matching inside "text records:
  // 2".
  const std::string key = name + ": ";
  // Searching from the end means that a name printed several times, such as "bookmark", gives its
  // last line.
  std::size_t at = out.rfind("\n" + key);
  // The first line has no newline before it, so it is compared separately and wins when it
  // matches. Not found must stay npos: adding 1 would wrap it to 0, which reads as a match at the
  // start of the output.
  at = out.compare(0, key.size(), key) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
  if (at == std::string::npos) return "(absent)";
  const std::size_t end = out.find('\n', at);
  return out.substr(at + key.size(), end - at - key.size());
}

TEST(Info, EveryLineOfAFileFromAnotherWriter) {
  DocBuilder b;
  b.title = "Moby Dick";
  b.creator = "TlDc";
  b.attributes = 0x0008;
  b.version = 1;
  b.creation_date = 2082844800u;       // 1970-01-01
  b.modification_date = 3786912000u;   // 2024-01-01
  b.compression = 2;
  b.position = 5;
  b.record0_size = 20;
  b.text_records = {to_bytes("Call me "), to_bytes("Ish")};
  // Record 0 is the header and records 1 and 2 are the text, so these are records 3 to 8. The
  // third and the last are no bookmarks, which is why the listing names other records 5 and 8 and
  // the total is 9.
  b.trailing_records = {bookmark_record("Start", 0), bookmark_record("Mid \"dle\"", 8),
                        Bytes{0x00, 0x00, 0x01, 0x2C, 0xFF, 0x80},  // a reader's state
                        bookmark_record("0123456789abcdef", 3), bookmark_record("Far", 999),
                        Bytes(24, 'x')};
  const ProgramResult r = info_of(b.build());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The whole listing is compared, so a new, renamed or reordered line fails here. The text length
  // of 11 is 8 bytes of "Call me " and 3 of "Ish". The 16-character name fills its field with no
  // room for a terminating zero, and is still counted as a bookmark.
  EXPECT_EQ(r.out,
            "title: Moby Dick\n"
            "type: TEXt\n"
            "creator: TlDc\n"
            "attributes: 0x0008\n"
            "version: 1\n"
            "created: 1970-01-01T00:00:00Z\n"
            "modified: 2024-01-01T00:00:00Z\n"
            "backed up: never\n"
            "records: 9\n"
            "compression: Doc\n"
            "text length: 11\n"
            "record size: 4096\n"
            "text records: 2\n"
            "position: 5\n"
            "bookmarks: 4\n"
            "bookmark: 0 \"Start\"\n"
            "bookmark: 8 \"Mid \\\"dle\\\"\"\n"
            "bookmark: 3 \"0123456789abcdef\" (name not terminated)\n"
            "bookmark: 999 \"Far\" (offset past the end of the text)\n"
            "other records: 2\n"
            "other record: 5 (6 bytes)\n"
            "other record: 8 (24 bytes)\n");
  // The bookmarks counted are the ones the decoder writes.
  ScratchDir dir;
  write_file(dir.file("book.pdb"), b.build());
  const ProgramResult d = run_palmdoc({"-d", "--bookmarks", dir.file("book.pdb")});
  EXPECT_EQ(d.exit_code, 0) << d.err;
  // Marks come out by offset, not in record order: 0, then 3 after "Cal", then 8 where "Ish"
  // begins. Offset 999 is past the 11 bytes of text, so that mark lands at the end.
  EXPECT_EQ(d.out, "<* Start *>Cal<* 0123456789abcdef *>l me <* Mid \"dle\" *>Ish<* Far *>");
}

TEST(Info, LinesThatDependOnTheKindOfFile) {
  struct Case {
    const char* name;
    DocBuilder doc;
    // Only the lines named here are checked; "(absent)" as the value demands that the line is not
    // printed.
    std::vector<std::pair<std::string, std::string>> lines;
  };
  std::vector<Case> cases;
  {
    DocBuilder b;
    // A header count of 0 does not hide the text: both records are still reported as text, and
    // none falls through to the other records.
    b.record_count = 0;
    b.text_records = {to_bytes("a"), to_bytes("b")};
    cases.push_back({"count of 0", b,
                     {{"text records", "2"}, {"bookmarks", "0"}, {"other records", "0"}, {"compression", "stored"}}});
  }
  {
    DocBuilder b;
    // The header promises 7 text records and 2 exist, so 5 are missing, yet --info still exits
    // with 0.
    b.record_count = 7;
    b.text_records = {to_bytes("a"), to_bytes("b")};
    cases.push_back({"count past the file", b, {{"text records", "2"}, {"missing text records", "5"}}});
  }
  {
    DocBuilder b;
    b.type = "zDoc";
    b.compression = 0x0100;
    b.record_size = 8192;
    // The length is shown as the header states it, though the only text record holds two bytes.
    // Such a mismatch does not produce a missing records line; that comes from the record count.
    b.text_length = 123456;
    b.text_records = {Bytes{0x00, 0x01}};
    cases.push_back({"zlib", b,
                     {{"compression", "zlib"}, {"record size", "8192"}, {"text length", "123456"},
                      {"missing text records", "(absent)"}, {"iterations", "(absent)"}}});
  }
  {
    DocBuilder b;
    // A compression number the program does not know is shown with its value and is no failure for
    // --info.
    b.compression = 7;
    b.text_records = {to_bytes("?")};
    cases.push_back({"unknown compression", b, {{"compression", "unknown (7)"}, {"text records", "1"}}});
  }
  {
    DocBuilder b;
    b.type = "zDoc";
    b.compression = 0x0300;
    // The iterations are the bytes 0x03 0xE8, high byte first: 3 * 256 + 232 = 1000. The bookmark
    // after this record is readable without a password.
    b.text_records = {Bytes{0x00, 0x05, 0x01, 0x00, 0x03, 0xE8, 1, 2, 3}};
    b.trailing_records = {bookmark_record("Clear", 1)};
    cases.push_back({"encrypted with a password", b,
                     {{"compression", "encrypted with a password"},
                      {"iterations", "1000"},
                      {"password check", "yes"},
                      {"bookmark", "1 \"Clear\""}}});
  }
  {
    DocBuilder b;
    b.type = "zDoc";
    b.compression = 0x0500;
    // The fourth byte is 0x04 here and 0x00 in the case before. The iterations still come out as
    // 3, from 0x00 0x03, so that byte is no part of the number.
    b.text_records = {Bytes{0x00, 0x05, 0x01, 0x04, 0x00, 0x03, 1, 2, 3}};
    cases.push_back({"encrypted with a Hotsync name", b,
                     {{"compression", "encrypted with a Hotsync name"},
                      {"iterations", "3"},
                      {"password check", "no"}}});
  }
  {
    // With no text record there is nothing to read the encryption details from. The lines stay and
    // say "unknown", unlike an unencrypted file, where iterations is absent.
    DocBuilder b;
    b.type = "zDoc";
    b.compression = 0x0300;
    cases.push_back({"encrypted, no text", b, {{"iterations", "unknown"}, {"password check", "unknown"}}});
  }
  {
    DocBuilder b;
    // A raw newline in the title would break the one line per value that scripts read, so it is
    // shown as \x0A and the backslash is doubled. Quotes stay as they are here, because the title
    // is not printed between quotes as bookmark names are.
    b.title = "Line\nbreak \\ \"q\"";
    // The largest 32-bit date counts as unsigned seconds from 1904: less the 2082844800 seconds up
    // to 1970, it falls in 2040. A signed reading would give a date before 1904.
    b.last_backup_date = 0xFFFFFFFFu;
    b.text_records = {to_bytes("a")};
    cases.push_back({"escaped title", b,
                     {{"title", "Line\\x0Abreak \\\\ \"q\""}, {"backed up", "2040-02-06T06:28:15Z"}}});
  }
  for (const Case& c : cases) {
    const ProgramResult r = info_of(c.doc.build());
    EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    for (const auto& [name, value] : c.lines) EXPECT_EQ(value_of(r.out, name), value) << c.name << ": " << name;
  }
}

// A record after the text whose list entry points out of the file is no
// bookmark; it is shown among the other records (with the record before
// it, which would end there), and does not stop the decode either. The entry after the last text record is where that
// record ends, so it must be sound.
TEST(Info, RecordOutsideTheFileIsShownAndNeverStopsADecode) {
  DocBuilder b;
  b.text_records = {to_bytes("text")};
  b.trailing_records = {bookmark_record("Sound", 2), bookmark_record("Lost", 1)};
  Bytes doc = b.build();
  // The record list starts at byte 78 with 8 bytes an entry, so 78 + 24 is the entry of record 3,
  // "Lost". Record 2, "Sound", ends where record 3 starts, so it loses its end and is listed as
  // outside the file too.
  testsupport::put_be32(doc, 78 + 24, 0xFFFFFF00u);
  ScratchDir dir;
  write_file(dir.file("book.pdb"), doc);
  ProgramResult r = run_palmdoc({"--info", dir.file("book.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("bookmarks: 0\nother records: 2\nother record: 2 (outside the file)\n"
                       "other record: 3 (outside the file)\n"),
            std::string::npos)
      << r.out;
  r = run_palmdoc({"-d", "--bookmarks", dir.file("book.pdb")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Neither bookmark is inserted, and the text comes out whole with exit code 0.
  EXPECT_EQ(r.out, "text");
}

TEST(Info, FileWrittenByPalmdocNeedsNoKey) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string(10000, 'w'));
  ASSERT_EQ(run_palmdoc({"My Title", dir.file("in.txt"), dir.file("plain.pdb")}).exit_code, 0);
  // The locked file is made with a password, but the --info run on it below gives none: everything
  // checked there can be read without it.
  ASSERT_EQ(run_palmdoc({"-psecret-pass", "-k1000", "Locked", dir.file("in.txt"), dir.file("locked.pdb")}).exit_code, 0);
  ProgramResult r = run_palmdoc({dir.file("plain.pdb"), "--info"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(value_of(r.out, "title"), "My Title");
  EXPECT_EQ(value_of(r.out, "creator"), "REAd");
  EXPECT_EQ(value_of(r.out, "compression"), "Doc");
  // 10000 bytes in records of 4096 make two full ones and a third of 1808.
  EXPECT_EQ(value_of(r.out, "text records"), "3");
  EXPECT_EQ(value_of(r.out, "text length"), "10000");
  EXPECT_EQ(value_of(r.out, "backed up"), "never");
  // The creation time depends on when the test runs, so only the length of the date is compared.
  EXPECT_EQ(value_of(r.out, "created").size(), std::string("2026-01-01T00:00:00Z").size());
  r = run_palmdoc({"--info=" + dir.file("locked.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(value_of(r.out, "type"), "zDoc");
  EXPECT_EQ(value_of(r.out, "compression"), "encrypted with a password");
  EXPECT_EQ(value_of(r.out, "iterations"), "1000");
  EXPECT_EQ(value_of(r.out, "password check"), "yes");
}

// A Doc file from a pipe is copied aside and shown like any other.
TEST(Info, DocFileFromAPipe) {
  DocBuilder b;
  b.text_records = {to_bytes("piped")};
  b.trailing_records = {bookmark_record("Pipe", 2)};
  const Bytes doc = b.build();
  // The string is built from the full byte range because a Doc file contains zero bytes, where a C
  // string would end.
  const ProgramResult r = run_palmdoc({"--info", "/dev/stdin"}, std::string(doc.begin(), doc.end()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(value_of(r.out, "text records"), "1");
  EXPECT_EQ(value_of(r.out, "bookmark"), "2 \"Pipe\"");
}

TEST(Info, FailuresGiveTheUsualMessagesAndExitCodes) {
  ScratchDir dir;
  write_file(dir.file("text.txt"), std::string(200, 't'));
  DocBuilder b;
  b.text_records = {to_bytes("a"), to_bytes("b")};
  Bytes backwards = b.build();
  testsupport::put_be32(backwards, 78 + 16, 10);  // record 2 starts before record 1 ends
  write_file(dir.file("backwards.pdb"), backwards);
  // An unknown compression alone is only reported, as with 7 above; together with this foreign
  // creator the file is refused.
  DocBuilder foreign;
  foreign.creator = "XXXX";
  foreign.compression = 9;
  write_file(dir.file("foreign.pdb"), foreign.build());
  const struct {
    std::string file;
    int exit_code;
    std::string err;
  } cases[] = {
      {dir.file("text.txt"), 6, "palmdoc: " + dir.file("text.txt") + " is not a Doc file\n"},
      {dir.file("foreign.pdb"), 6, "palmdoc: " + dir.file("foreign.pdb") + " is not a Doc file\n"},
      {dir.file("backwards.pdb"), 4, "palmdoc: reading failed\n"},
      {dir.file("none.pdb"), 2,
       "palmdoc: can not open " + dir.file("none.pdb") + " for input\npalmdoc: " + dir.file("none.pdb") +
           ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc({"--info", c.file});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.file;
    // A failed run prints no part of a listing, so a script never reads half of one.
    EXPECT_EQ(r.out, "") << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
  }
}

TEST(Decode, MissingTextRecordsAreCountedAndEndTheRunDamaged) {
  DocBuilder b;
  b.record_count = 4;
  b.text_records = {to_bytes("one "), to_bytes("two")};
  ScratchDir dir;
  write_file(dir.file("book.pdb"), b.build());
  const ProgramResult r = run_palmdoc({"-d", dir.file("book.pdb")});
  // The two records that exist are still written out; the exit code and the message tell that 4 -
  // 2 = 2 are missing. The same kind of gap leaves --info at exit code 0.
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "one two");
  EXPECT_EQ(r.err, "palmdoc: 2 text records are missing\n");
}

}  // namespace

namespace {

// --info shows the title and the bookmark names in the character set
// --charset names, as the decoded text would hold them; without it, as
// stored.
TEST(Info, TitleAndNamesComeInTheCharacterSetCharsetNames) {
  testsupport::ScratchDir dir;
  // The name is two-byte UTF-8 at both accented letters. In the file each becomes one byte, 0xC9
  // and 0xE9, which is what the run without --charset must show below.
  testsupport::write_file(dir.file("in.txt"), std::string("<* \xC3\x89t\xC3\xA9 *>Summer.\n"));
  ASSERT_EQ(testsupport::run_palmdoc({"--charset=UTF-8", "--bookmarks", "Caf\xC3\xA9", dir.file("in.txt"),
                                      dir.file("book.pdb")})
                .exit_code,
            0);
  const std::string shown = testsupport::run_palmdoc({"--info", "--charset=UTF-8", dir.file("book.pdb")}).out;
  EXPECT_NE(shown.find("title: Caf\xC3\xA9\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("bookmark: 0 \"\xC3\x89t\xC3\xA9\"\n"), std::string::npos) << shown;
  const std::string stored = testsupport::run_palmdoc({"--info", dir.file("book.pdb")}).out;
  EXPECT_NE(stored.find("title: Caf\xE9\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("bookmark: 0 \"\xC9t\xE9\"\n"), std::string::npos) << stored;
  // auto guesses a text's character set; --info has no text to guess from.
  const testsupport::ProgramResult r = testsupport::run_palmdoc({"--info", "--charset=auto", dir.file("book.pdb")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
