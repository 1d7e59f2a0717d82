// The encoder on a text whose size is known only once it has been read (the
// output of a stage that converts the text on its way to the records): it
// must write the same file as for the same text with a size, and refuse a
// text past the record limit as soon as it gets there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "format/doc_layout.h"
#include "io/text_source.h"
#include "convert/text_to_doc.h"
#include "support/test_support.h"

using namespace palmdoc;
using testsupport::fixed_entropy;

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

// Bytes from memory without a size, handed out in pieces no larger than
// `piece` so that a reader asking for more must take what it is given and
// come back: the contract says fewer bytes mean the end, so this source
// fills the whole request from its pieces, as a converting stage would.
class UnsizedMemorySource final : public TextSource {
 public:
  explicit UnsizedMemorySource(const Bytes& text) : text_(text) {}
  bool sized() const override { return false; }
  std::uint64_t size() const override { return 0; }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override {
    got = std::min(length, text_.size() - at_);
    if (got > 0) std::memcpy(out, text_.data() + at_, got);
    at_ += got;
    return {};
  }
  std::size_t consumed() const { return at_; }

 private:
  const Bytes& text_;
  std::size_t at_ = 0;
};

// Zero bytes without end, counting how many were asked for.
class EndlessSource final : public TextSource {
 public:
  bool sized() const override { return false; }
  std::uint64_t size() const override { return 0; }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override {
    std::memset(out, 'x', length);
    got = length;
    consumed += length;
    return {};
  }
  std::uint64_t consumed = 0;
};

// A source that stops with a failure of its own after some bytes.
class FailingSource final : public TextSource {
 public:
  bool sized() const override { return false; }
  std::uint64_t size() const override { return 0; }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override {
    if (given_ >= 100000) return failed(Failure::reading, "at 100000", 7);
    got = std::min<std::size_t>(length, 100000 - given_);
    std::memset(out, 'y', got);
    given_ += got;
    return {};
  }

 private:
  std::size_t given_ = 0;
};

struct Progress {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t, std::size_t>> records;
  std::uint64_t source_total = 0, stored_total = 0;
};

struct RecordingReport : ConversionReport {
  Progress progress;
  void record_encoded(std::uint32_t index, std::uint32_t countdown, std::size_t source, std::size_t stored) override {
    progress.records.emplace_back(index, countdown, source, stored);
  }
  void encoding_done(std::uint64_t source, std::uint64_t stored) override {
    progress.source_total = source;
    progress.stored_total = stored;
  }
};

Bytes masked_dates(Bytes doc) {
  std::fill(doc.begin() + 36, doc.begin() + 44, 0);
  return doc;
}

bool operator==(const Progress& a, const Progress& b) {
  return a.records == b.records && a.source_total == b.source_total && a.stored_total == b.stored_total;
}

// The same salt for both files, so encrypted ones compare too.
struct Mode {
  const char* name;
  bool compress, zlib, strip, encrypt;
};

RunSettings settings_for(const Mode& m) {
  RunSettings s;
  s.compression = m.encrypt ? CompressionType::zlib_password
                  : m.zlib    ? CompressionType::zlib
                  : m.compress ? CompressionType::doc
                              : CompressionType::stored;
  s.clean = m.strip;
  if (m.zlib || m.encrypt) s.record_size = 8192;
  if (m.encrypt) {
    key_text_assign(s.key_text, "secret words", 12);
  }
  return s;
}

TEST(UnsizedText, WritesTheSameFileAndProgressAsTheSizedText) {
  // Texts that end on and beside record and batch boundaries, with CR LF
  // pairs cut by record boundaries.
  Bytes crlf = testsupport::text_like(600000, 5);
  for (std::size_t at = 4095; at + 1 < crlf.size(); at += 4096) {
    crlf[at] = '\r';
    crlf[at + 1] = '\n';
  }
  Bytes mixed = testsupport::text_like(1200000, 7);
  const Bytes noise = testsupport::random_bytes(200000, 8);
  mixed.insert(mixed.begin() + 300000, noise.begin(), noise.end());
  struct NamedText {
    const char* name;
    Bytes text;
  };
  const std::vector<NamedText> texts = {
      {"empty", Bytes{}},
      {"one byte", Bytes{'a'}},
      {"one record", testsupport::text_like(4096, 3)},
      {"one record and a byte", testsupport::text_like(4097, 4)},
      {"CR LF at every record end", crlf},
      {"a batch exactly", testsupport::text_like(256 * 1024, 6)},
      {"long with binary", mixed},
  };

  const Mode modes[] = {{"doc+clean", true, false, true, false},
                        {"stored", false, false, false, false},
                        {"stored+clean", false, false, true, false},
                        {"zlib+clean", true, true, true, false},
                        {"encrypted", true, true, true, true}};
  for (const auto& [name, text] : texts) {
    for (const Mode& m : modes) {
      const RunSettings s = settings_for(m);
      ScratchDir dir;
      write_file(dir.file("in.txt"), text);
      RecordingReport sized_report, unsized_report;
      ASSERT_TRUE(text_to_doc(s, "T", dir.file("in.txt"), dir.file("sized.pdb"), sized_report, fixed_entropy).ok());
      UnsizedMemorySource source(text);
      const ConversionResult r =
          text_source_to_doc(s, "T", source, dir.file("in.txt"), dir.file("unsized.pdb"), unsized_report, fixed_entropy);
      ASSERT_TRUE(r.ok()) << name << ' ' << m.name << ": " << static_cast<int>(r.failure);
      EXPECT_TRUE(masked_dates(read_file(dir.file("sized.pdb"))) == masked_dates(read_file(dir.file("unsized.pdb"))))
          << name << ' ' << m.name;
      EXPECT_TRUE(sized_report.progress == unsized_report.progress) << name << ' ' << m.name;
      EXPECT_EQ(source.consumed(), text.size()) << name << ' ' << m.name;
    }
  }
}

TEST(UnsizedText, RecordLimitIsCheckedAsRecordsAreCut) {
  // Small records reach the limit of the record list quickly: a text of
  // exactly the limit is written, one byte more is too large.
  RunSettings s = settings_for({"stored", false, false, false, false});
  s.record_size = 64;
  const Bytes at_limit(std::size_t{max_text_records} * 64, 'z');
  ScratchDir dir;
  {
    RecordingReport report;
    UnsizedMemorySource source(at_limit);
    ASSERT_TRUE(text_source_to_doc(s, "T", source, "in.txt", dir.file("full.pdb"), report).ok());
    const Bytes doc = read_file(dir.file("full.pdb"));
    EXPECT_EQ(doc[76] * 256 + doc[77], static_cast<int>(max_text_records + 1));
    EXPECT_EQ(doc.size(), doc_info_offset(max_text_records) + 16 + at_limit.size());
  }
  {
    Bytes over = at_limit;
    over.push_back('z');
    RecordingReport report;
    UnsizedMemorySource source(over);
    const ConversionResult r = text_source_to_doc(s, "T", source, "in.txt", dir.file("over.pdb"), report);
    EXPECT_EQ(r.failure, Failure::too_large);
    EXPECT_EQ(r.subject, "in.txt");
    EXPECT_FALSE(testsupport::file_exists(dir.file("over.pdb")));
    EXPECT_TRUE(report.progress.records.empty());
  }
  {
    // An endless text stops within a batch of the limit, not at its end.
    RecordingReport report;
    EndlessSource source;
    const ConversionResult r = text_source_to_doc(s, "T", source, "in.txt", dir.file("endless.pdb"), report);
    EXPECT_EQ(r.failure, Failure::too_large);
    EXPECT_LE(source.consumed, std::uint64_t{max_text_records} * 64 + 256 * 1024);
    EXPECT_FALSE(testsupport::file_exists(dir.file("endless.pdb")));
  }
}

TEST(UnsizedText, FailureOfTheSourceIsPassedOnWithNoOutput) {
  for (const Mode& m : {Mode{"doc+clean", true, false, true, false}, Mode{"stored", false, false, false, false}}) {
    ScratchDir dir;
    RecordingReport report;
    FailingSource source;
    const ConversionResult r =
        text_source_to_doc(settings_for(m), "T", source, "in.txt", dir.file("out.pdb"), report);
    EXPECT_EQ(r.failure, Failure::reading) << m.name;
    EXPECT_EQ(r.subject, "at 100000") << m.name;
    EXPECT_EQ(r.code, 7u) << m.name;
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.pdb"))) << m.name;
  }
}

}  // namespace
