// Doc files as other writers lay them out, through the decoder: records
// after the text (bookmarks, a reader's state) that record 0 does not count,
// a count of 0, a count larger than the file holds, a longer record 0,
// other creators, other record sizes and text lengths that disagree.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "convert/doc_to_text.h"
#include "convert/text_to_doc.h"
#include "support/doc_builder.h"
#include "support/test_support.h"

using namespace palmdoc;
using testsupport::fixed_entropy;

namespace {

using testsupport::bookmark_record;
using testsupport::Bytes;
using testsupport::DocBuilder;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::to_bytes;
using testsupport::write_file;

struct Recording : ConversionReport {
  std::vector<std::uint32_t> damaged;
  std::uint32_t missing = 0;
  void record_damaged(std::uint32_t index, bool) override { damaged.push_back(index); }
  void text_records_missing(std::uint32_t count) override { missing = count; }
};

struct Decoded {
  ConversionResult result;
  bool written = false;
  std::string text;
  std::vector<std::uint32_t> damaged;
  std::uint32_t missing = 0;
};

Decoded decode(const Bytes& doc, const RunSettings& s = RunSettings{}) {
  ScratchDir dir;
  write_file(dir.file("in.pdb"), doc);
  Recording report;
  Decoded d;
  d.result = doc_to_text(s, dir.file("in.pdb"), dir.file("out.txt"), report);
  d.written = testsupport::file_exists(dir.file("out.txt"));
  if (d.written) {
    const Bytes text = read_file(dir.file("out.txt"));
    d.text.assign(text.begin(), text.end());
  }
  d.damaged = report.damaged;
  d.missing = report.missing;
  return d;
}

// "abc" as a zlib record.
const Bytes zlib_abc = {0x00, 0x03, 0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27};

// A bookmark whose bytes, taken for a Doc-compressed or zlib record, would
// be damaged: 0x80 at the end is a back-reference cut off by the record's end.
Bytes awkward_bookmark() { return bookmark_record("Chapter 1", 0x00000080u); }

TEST(OtherWriters, OnlyTheRecordsThatRecordZeroCountsAreText) {
  const Bytes reader_state = {0x00, 0x00, 0x01, 0x2C, 0xFF, 0x80};
  struct Case {
    const char* name;
    DocBuilder doc;
    std::string text;
  };
  std::vector<Case> cases;
  {
    DocBuilder b;
    b.text_records = {to_bytes("Call me "), to_bytes("Ishmael.")};
    b.trailing_records = {bookmark_record("Start", 0), awkward_bookmark()};
    cases.push_back({"stored, two bookmarks", b, "Call me Ishmael."});
  }
  {
    DocBuilder b;
    b.compression = 2;
    b.text_records = {to_bytes("Doc records")};
    b.trailing_records = {awkward_bookmark(), reader_state};
    cases.push_back({"Doc, bookmark and reader state", b, "Doc records"});
  }
  {
    DocBuilder b;
    b.type = "zDoc";
    b.compression = 0x0100;
    b.text_records = {zlib_abc, zlib_abc};
    b.trailing_records = {awkward_bookmark()};
    cases.push_back({"zlib, one bookmark", b, "abcabc"});
  }
  {
    DocBuilder b;
    b.record_count = 0;
    b.text_records = {to_bytes("every "), to_bytes("record "), to_bytes("is text")};
    cases.push_back({"count of 0", b, "every record is text"});
  }
  {
    DocBuilder b;
    b.record0_size = 20;
    b.text_records = {to_bytes("after a longer record 0")};
    b.trailing_records = {bookmark_record("B", 3)};
    cases.push_back({"record 0 of 20 bytes", b, "after a longer record 0"});
  }
  {
    DocBuilder b;
    b.record_count = 1;
    b.text_records = {to_bytes("only"), to_bytes(" not this")};
    cases.push_back({"count smaller than the list", b, "only"});
  }
  {
    DocBuilder b;
    b.text_records = {to_bytes("text"), Bytes{}};
    b.trailing_records = {Bytes{}, bookmark_record("Empty before", 1)};
    cases.push_back({"empty records on both sides", b, "text"});
  }
  for (const Case& c : cases) {
    const Decoded d = decode(c.doc.build());
    EXPECT_TRUE(d.result.ok()) << c.name << ": " << static_cast<int>(d.result.failure);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_TRUE(d.damaged.empty()) << c.name;
  }
}

// The records that are there are decoded; the run then ends damaged and
// says how many are missing.
TEST(OtherWriters, CountLargerThanTheFileDecodesWhatIsThereAndEndsDamaged) {
  DocBuilder b;
  b.record_count = 5;
  b.text_records = {to_bytes("one "), to_bytes("two")};
  Decoded d = decode(b.build());
  EXPECT_EQ(d.result.failure, Failure::damaged_records);
  EXPECT_TRUE(d.written);
  EXPECT_EQ(d.text, "one two");
  EXPECT_EQ(d.missing, 3u);

  b.text_records.clear();
  b.record_count = 1;
  d = decode(b.build());
  EXPECT_EQ(d.result.failure, Failure::damaged_records);
  EXPECT_EQ(d.text, "");
  EXPECT_EQ(d.missing, 1u);
}

// A list entry that only a record after the text has wrong never stops a
// decode; the entry that ends the last text record still has to be sound.
TEST(OtherWriters, BadListEntriesAfterTheTextDoNotMatter) {
  DocBuilder b;
  b.text_records = {to_bytes("kept")};
  b.trailing_records = {bookmark_record("A", 1), bookmark_record("B", 2)};
  Bytes doc = b.build();
  const std::size_t last_entry = 78 + 8 * 3;
  testsupport::put_be32(doc, last_entry, 0xFFFFFFF0u);  // past the end of the file
  Decoded d = decode(doc);
  EXPECT_TRUE(d.result.ok());
  EXPECT_EQ(d.text, "kept");

  // A list far longer than the file: only the entries of the text matter.
  Bytes cut = b.build();
  testsupport::put_be16(cut, 76, 60000);
  d = decode(cut);
  EXPECT_TRUE(d.result.ok());
  EXPECT_EQ(d.text, "kept");
  testsupport::put_be16(cut, 78 + 8 * 4 + 8, 0);  // a count of 0 makes every listed record text
  d = decode(cut);
  EXPECT_EQ(d.result.failure, Failure::reading);

  Bytes end_bad = b.build();
  testsupport::put_be32(end_bad, 78 + 8 * 2, 1);  // the first bookmark "starts" before the text record
  d = decode(end_bad);
  EXPECT_EQ(d.result.failure, Failure::reading);
  EXPECT_FALSE(d.written);
}

// The records of a Doc file after record 0, as stored.
std::vector<Bytes> stored_records(const Bytes& doc) {
  const std::uint16_t count = load_be16(doc.data() + 76);
  std::vector<Bytes> records;
  for (std::uint16_t i = 1; i < count; ++i) {
    const std::uint32_t start = load_be32(doc.data() + 78 + 8 * i);
    const std::uint32_t end = i + 1 < count ? load_be32(doc.data() + 78 + 8 * (i + 1))
                                            : static_cast<std::uint32_t>(doc.size());
    records.emplace_back(doc.begin() + start, doc.begin() + end);
  }
  return records;
}

// Records after the text of an encrypted document are never authenticated
// or decrypted: they are not encrypted, so checking them would refuse the
// right key.
TEST(OtherWriters, EncryptedDocumentsIgnoreTheRecordsAfterTheText) {
  for (bool hotsync : {false, true}) {
    RunSettings s;
    s.compression = hotsync ? CompressionType::zlib_hotsync : CompressionType::zlib_password;
    s.record_size = 8192;
    const std::string key = hotsync ? "Reader" : "a secret phrase";
    key_text_assign(s.key_text, key.data(), key.size());
    const std::string text(20000, 'e');
    ScratchDir dir;
    write_file(dir.file("in.txt"), text);
    ConversionReport quiet;
    ASSERT_TRUE(text_to_doc(s, "T", dir.file("in.txt"), dir.file("enc.pdb"), quiet, fixed_entropy).ok());
    DocBuilder b;
    b.type = "zDoc";
    b.compression = static_cast<std::uint16_t>(s.compression);
    b.text_records = stored_records(read_file(dir.file("enc.pdb")));
    ASSERT_EQ(b.text_records.size(), 3u);
    b.trailing_records = {bookmark_record("Middle", 10000), awkward_bookmark()};
    const Decoded d = decode(b.build(), s);
    EXPECT_TRUE(d.result.ok()) << hotsync << ": " << static_cast<int>(d.result.failure);
    EXPECT_EQ(d.text, text) << hotsync;
    s.bookmarks = true;
    const Decoded tagged = decode(b.build(), s);
    EXPECT_TRUE(tagged.result.ok()) << hotsync;
    EXPECT_EQ(tagged.text, text.substr(0, 0x80) + "<* Chapter 1 *>" + text.substr(0x80, 10000 - 0x80) +
                               "<* Middle *>" + text.substr(10000))
        << hotsync;
  }
}

// The stored text records of a built file, and its trailing records too
// when every record is text.
Bytes concat_text(const DocBuilder& b, bool trailing_too) {
  Bytes text;
  for (const Bytes& r : b.text_records) text.insert(text.end(), r.begin(), r.end());
  if (trailing_too) {
    for (const Bytes& r : b.trailing_records) text.insert(text.end(), r.begin(), r.end());
  }
  return text;
}

TEST(OtherWriters, OtherCreatorsAreDocFilesWhenRecordZeroReadsAsOne) {
  const struct {
    const char* name;
    const char* type;
    const char* creator;
    std::uint16_t compression;
    std::optional<std::uint16_t> count;
    bool record0_readable;
    Failure failure;
  } cases[] = {
      {"TealDoc", "TEXt", "TlDc", 2, std::nullopt, true, Failure::none},
      {"zDoc, any creator", "zDoc", "abcd", 1, std::nullopt, true, Failure::none},
      {"count of 0 (the bookmark is text then)", "TEXt", "TlDc", 1, 0, true, Failure::none},
      {"unknown compression", "TEXt", "TlDc", 7, std::nullopt, true, Failure::not_doc_file},
      {"count past the list", "TEXt", "TlDc", 2, 9, true, Failure::not_doc_file},
      {"record 0 out of the file", "TEXt", "TlDc", 2, std::nullopt, false, Failure::not_doc_file},
      {"other type", "BOOK", "TlDc", 2, std::nullopt, true, Failure::not_doc_file},
      {"REAd, count past the list", "TEXt", "REAd", 2, 9, true, Failure::damaged_records},
      {"REAd, record 0 out of the file", "TEXt", "REAd", 2, std::nullopt, false, Failure::reading},
  };
  for (const auto& c : cases) {
    DocBuilder b;
    b.type = c.type;
    b.creator = c.creator;
    b.compression = c.compression;
    b.record_count = c.count;
    b.text_records = {to_bytes("Tea "), to_bytes("time")};
    b.trailing_records = {bookmark_record("Tea", 0)};
    Bytes doc = b.build();
    if (!c.record0_readable) testsupport::put_be32(doc, 78, static_cast<std::uint32_t>(doc.size()) - 4);
    const Decoded d = decode(doc);
    EXPECT_EQ(d.result.failure, c.failure) << c.name;
    if (c.failure == Failure::none) {
      const Bytes text = concat_text(b, c.count && *c.count == 0);
      EXPECT_EQ(d.text, std::string(text.begin(), text.end())) << c.name;
    }
  }
}

// Other writers use other record sizes, and some state a text length that
// is not the length of the text; the decoder goes by the records alone.
TEST(OtherWriters, RecordSizeAndTextLengthOfRecordZeroAreNotTrusted) {
  const std::string big(6000, 'q');  // literal bytes: a valid Doc-compressed record
  const struct {
    const char* name;
    std::uint16_t compression;
    std::uint16_t record_size;
    std::uint32_t text_length;
    std::vector<Bytes> records;
    std::string text;
  } cases[] = {
      {"Doc, 8192-byte records", 2, 8192, 12000, {to_bytes(big), to_bytes(big)}, big + big},
      {"stored, 1024-byte records, length too small", 1, 1024, 5, {to_bytes(std::string(1024, 'a')), to_bytes("b")},
       std::string(1024, 'a') + "b"},
      {"stored, record size 0, length too large", 1, 0, 99999999, {to_bytes("short")}, "short"},
      {"zlib, 65535-byte records", 0x0100, 65535, 0, {zlib_abc}, "abc"},
  };
  for (const auto& c : cases) {
    DocBuilder b;
    b.compression = c.compression;
    b.record_size = c.record_size;
    b.text_length = c.text_length;
    b.text_records = c.records;
    b.trailing_records = {bookmark_record("x", 1)};
    const Decoded d = decode(b.build());
    EXPECT_TRUE(d.result.ok()) << c.name;
    EXPECT_TRUE(d.text == c.text) << c.name;
  }
}

}  // namespace
