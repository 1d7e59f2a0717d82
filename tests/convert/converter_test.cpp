// The two converters in process: the exact bytes of written files, round
// trips over texts of every shape, and how damaged files are decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <string>
#include <vector>

#include <zlib.h>

#include "codec/doc_compress_reference.h"
#include "common/byte_order.h"
#include "format/doc_layout.h"
#include "convert/doc_to_text.h"
#include "convert/text_to_doc.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

// One way of writing a file, turned into converter settings by settings_for; name only labels
// failed checks.
struct Mode {
  const char* name;
  // Has no effect when zlib is true: settings_for looks at zlib first, then at this. With both
  // false the text is stored as it is.
  bool compress;
  bool zlib;
  // Turns cleanup on, so a test with strip set compares against cleaned(text), and otherwise
  // against the source bytes.
  bool strip;
};

RunSettings settings_for(const Mode& m) {
  RunSettings s;
  s.compression = m.zlib ? CompressionType::zlib : m.compress ? CompressionType::doc : CompressionType::stored;
  s.clean = m.strip;
  // Zlib files use records of 8192 bytes, seen as 0x20 0x00 in the expected record 0. The other
  // modes keep the default, which the tests expect to be 4096. Tests that place bytes at record
  // boundaries therefore read s.record_size.
  if (m.zlib) s.record_size = 8192;
  return s;
}

// Keeps what a converter reports in the order of the calls, so a test can check the order as well
// as the content. Damaged indexes count record 0, which makes the first text record 1.
struct RecordingReport : ConversionReport {
  std::vector<std::uint32_t> damaged;
  std::vector<std::size_t> stored_lengths;
  void record_damaged(std::uint32_t index, bool) override { damaged.push_back(index); }
  void record_encoded(std::uint32_t, std::uint32_t, std::size_t, std::size_t stored) override {
    stored_lengths.push_back(stored);
  }
};

// Runs text_to_doc on real files in a scratch directory and returns the bytes written. The default
// title "T" matches the name that header_for puts in the expected headers.
Bytes encode(const Bytes& text, const RunSettings& s, const std::string& title = "T") {
  ScratchDir dir;
  write_file(dir.file("in.txt"), text);
  RecordingReport report;
  const ConversionResult r = text_to_doc(s, title, dir.file("in.txt"), dir.file("out.pdb"), report);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void. After a failed conversion the helper therefore goes on to read the output.
  EXPECT_TRUE(r.ok()) << static_cast<int>(r.failure);
  return read_file(dir.file("out.pdb"));
}

// Everything a decoding test looks at: the outcome, the text written, and the indexes of the
// records reported as damaged.
struct Decoded {
  ConversionResult result;
  Bytes text;
  std::vector<std::uint32_t> damaged;
};

Decoded decode(const Bytes& doc) {
  ScratchDir dir;
  write_file(dir.file("in.pdb"), doc);
  RecordingReport report;
  // Default settings, whatever mode the file was written in: the decoder has to learn the
  // compression from the file itself.
  RunSettings s;
  Decoded d;
  d.result = doc_to_text(s, dir.file("in.pdb"), dir.file("out.txt"), report);
  // A failed conversion may leave no output file. Text then stays empty, just as it does for an
  // output file of no bytes.
  if (testsupport::file_exists(dir.file("out.txt"))) d.text = read_file(dir.file("out.txt"));
  d.damaged = report.damaged;
  return d;
}

// Cleanup written out plainly over the whole text: CR LF and lone CR and
// form feed to LF, 0x00-0x08 dropped. Where the records are cut must not
// matter.
Bytes cleaned(const Bytes& text) {
  Bytes out;
  for (std::size_t j = 0; j < text.size(); ++j) {
    const std::uint8_t b = text[j];
    // Only the output loses these bytes; the CR test below still looks at the source. CR, 0x01, LF
    // therefore gives two line ends, because the byte after the CR is not LF.
    if (b <= 0x08) continue;
    // Drops the CR of a pair and leaves its LF to be copied on the next turn, so "a\r\nb" becomes
    // "a\nb". A CR that is the last byte of the text has no partner and becomes LF below.
    if (b == 0x0D && j + 1 < text.size() && text[j + 1] == 0x0A) continue;
    out.push_back(b == 0x0C || b == 0x0D ? 0x0A : b);
  }
  return out;
}

std::uint32_t stored_text_length(const Bytes& doc) {
  // The record list starts at byte 78, right after the header, and its first four bytes are the
  // offset of record 0.
  const std::uint32_t info_offset = load_be32(doc.data() + 78);
  return load_doc_info_record(doc.data() + info_offset).text_length;
}

Bytes masked_dates(Bytes doc) {
  // Bytes 36 to 43 hold two four-byte dates taken from the clock. Zeroing them lets two runs, or a
  // run and a header from header_for, be compared byte for byte.
  std::fill(doc.begin() + 36, doc.begin() + 44, 0);
  return doc;
}

// Takes int so that character literals and values above 0x7F can stand in one list without a
// narrowing error.
Bytes hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 78-byte header that encode should produce with masked dates: name "T", type and creator at
// 60 and 64, record count at 76, zero elsewhere. num_records includes record 0, so a file without
// text has 1.
Bytes header_for(const char* type, int num_records) {
  Bytes h(78, 0);
  h[0] = 'T';
  std::memcpy(h.data() + 60, type, 4);
  std::memcpy(h.data() + 64, "REAd", 4);
  store_be16(h.data() + 76, static_cast<std::uint16_t>(num_records));
  return h;
}

// In the Doc case "abcabcabc" is three literals, a back-reference and a last literal. The pair
// 0x80 0x1A has 0x1A = 26 in its low 14 bits: distance 26 >> 3 = 3, length (26 & 7) + 3 = 5. That
// makes 3 + 5 + 1 = 9 bytes. A zlib record begins with two bytes, here 0x00 0x03 for the three
// bytes of "abc", before the zlib stream. An empty text has record 0 and nothing else.
TEST(TextToDoc, WritesTheExactBytesOfSmallFiles) {
  const Mode doc{"doc", true, false, true}, zlib{"zlib", true, true, true}, stored{"stored", false, false, true};
  const struct {
    const char* text;
    Mode mode;
    Bytes expected;
  } cases[] = {
      {"", doc,
       concat({header_for("TEXt", 1), hex({0, 0, 0, 86, 0x40, 0x6F, 0x80, 0x00}),
               hex({0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0})})},
      {"abcabcabc", doc,
       concat({header_for("TEXt", 2), hex({0, 0, 0, 94, 0x40, 0x6F, 0x80, 0x00, 0, 0, 0, 110, 0x40, 0x6F, 0x80, 0x01}),
               hex({0, 2, 0, 0, 0, 0, 0, 9, 0, 1, 0x10, 0, 0, 0, 0, 0}),
               hex({0x61, 0x62, 0x63, 0x80, 0x1A, 0x63})})},
      {"abc", zlib,
       concat({header_for("zDoc", 2), hex({0, 0, 0, 94, 0x40, 0x6F, 0x80, 0x00, 0, 0, 0, 110, 0x40, 0x6F, 0x80, 0x01}),
               hex({1, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0x20, 0, 0, 0, 0, 0}),
               hex({0x00, 0x03, 0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27})})},
      {"", zlib,
       concat({header_for("zDoc", 1), hex({0, 0, 0, 86, 0x40, 0x6F, 0x80, 0x00}),
               hex({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0})})},
      {"a\r\nb", stored,
       concat({header_for("TEXt", 2), hex({0, 0, 0, 94, 0x40, 0x6F, 0x80, 0x00, 0, 0, 0, 110, 0x40, 0x6F, 0x80, 0x01}),
               hex({0, 1, 0, 0, 0, 0, 0, 3, 0, 1, 0x10, 0, 0, 0, 0, 0}), hex({'a', '\n', 'b'})})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(masked_dates(encode(testsupport::to_bytes(c.text), settings_for(c.mode))), c.expected)
        << c.mode.name << " \"" << c.text << "\"";
  }
}

TEST(TextToDoc, DatesAreTheClockInPalmSeconds) {
  // Reading the clock on both sides of the conversion gives a range the dates must fall in, so a
  // second that passes during the test does no harm.
  const std::uint32_t before = palm_date(std::time(nullptr));
  const Bytes doc = encode(testsupport::to_bytes("x"), settings_for({"doc", true, false, true}));
  const std::uint32_t after = palm_date(std::time(nullptr));
  for (std::size_t at : {36u, 40u}) {
    const std::uint32_t date = load_be32(doc.data() + at);
    EXPECT_GE(date, before);
    EXPECT_LE(date, after);
  }
  // Palm dates count from 1904, so the Unix epoch is 2082844800, or 0x7C25B080.
  EXPECT_EQ(palm_date(0), 0x7C25B080u);
  // The sum is kept to 32 bits: this time plus 2082844800 is exactly 2^32, which wraps to 0.
  EXPECT_EQ(palm_date(static_cast<std::time_t>(0xFFFFFFFFu - 2082844800u) + 1), 0u);
}

// The name field has 32 bytes and the last is kept for a zero, leaving 31. A title of 31 is stored
// whole; one of 32 keeps its first 28 bytes and gets three dots, again 31.
TEST(TextToDoc, TitleIsCutToThirtyOneBytesWithAnEllipsis) {
  const struct {
    std::string title;
    std::string stored;
  } cases[] = {
      {std::string(31, 'a'), std::string(31, 'a')},
      {std::string(32, 'b'), std::string(28, 'b') + "..."},
      {"An Exceedingly Long Title For A Small Book", "An Exceedingly Long Title Fo..."},
      {"x", "x"},
  };
  for (const auto& c : cases) {
    const auto name = doc_name_from_title(c.title);
    std::string expected = c.stored;
    // Pads with zeros to the full field, so the comparison also proves that nothing is left behind
    // the name.
    expected.resize(32, '\0');
    EXPECT_EQ(std::string(name.begin(), name.end()), expected) << c.title;
  }
}

TEST(TextToDoc, RecordsFollowTheListAndEndAtTheEndOfTheFile) {
  const Bytes text = testsupport::random_bytes(10000, 3);
  const Bytes doc = encode(text, settings_for({"stored", false, false, false}));
  // 10000 bytes need three records of 4096, and record 0 makes four. The header and list take 78 +
  // 4 * 8 = 110 bytes and record 0 takes 16, so the text starts at 126.
  ASSERT_EQ(doc.size(), 126u + 10000u);
  EXPECT_EQ(load_be16(doc.data() + 76), 4);
  const std::uint32_t offsets[] = {110, 126, 126 + 4096, 126 + 8192};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(load_be32(doc.data() + 78 + 8 * i), offsets[i]);
    // The second half of each list entry is 0x406F8000 plus the record's index, so the ids rise by
    // one from record to record.
    EXPECT_EQ(load_be32(doc.data() + 82 + 8 * i), 0x406F8000u + i);
  }
  const DocInfoRecord info = load_doc_info_record(doc.data() + 110);
  EXPECT_EQ(info.compression_type, 1);
  EXPECT_EQ(info.text_length, 10000u);
  EXPECT_EQ(info.record_count, 3);
  EXPECT_EQ(info.record_size, 4096);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), doc.begin() + 126));
}

// Record 0 states the length of the text the records hold: the cleaned
// text, or the source as it is when cleanup is off.
TEST(TextToDoc, TextLengthIsTheLengthOfTheStoredText) {
  // Eight bytes as they stand. Cleanup drops both CRs, 0x01 and 0x02, leaving "a\nb\n", which is
  // four.
  const Bytes text = testsupport::to_bytes("a\r\nb\x01\x02\r\n");
  const struct {
    Mode mode;
    std::uint32_t length;
  } cases[] = {
      {{"doc+clean", true, false, true}, 4},  {{"zlib+clean", true, true, true}, 4},
      {{"stored+clean", false, false, true}, 4}, {{"doc", true, false, false}, 8},
  };
  for (const auto& c : cases) {
    const Bytes doc = encode(text, settings_for(c.mode));
    // With one text record the list has two entries, so record 0 lies at 78 + 2 * 8 = 94.
    EXPECT_EQ(load_doc_info_record(doc.data() + 94).text_length, c.length) << c.mode.name;
  }
}

// A CR LF pair cut in two by a record boundary is one line end, as it is
// anywhere else: the decoded text is the whole text cleaned at once. The
// pairs sit at, just before and just after every record boundary, across
// more than one batch of records.
TEST(TextToDoc, LineEndsCutByRecordBoundariesStayOneLineEnd) {
  const Mode modes[] = {{"doc+clean", true, false, true}, {"zlib+clean", true, true, true},
                        {"stored+clean", false, false, true}};
  for (const Mode& m : modes) {
    const RunSettings s = settings_for(m);
    // Shift 0 puts the CR last in one record and the LF first in the next. With -1 the pair ends
    // the record, with -2 it ends one byte earlier, and with 1 it opens the next record.
    for (int shift : {-2, -1, 0, 1}) {
      Bytes text;
      // For 4096-byte records this is 2 * 64 + 3 = 131 boundaries, for 8192-byte records 67.
      const std::size_t records = 2 * 262144 / s.record_size + 3;
      for (std::size_t r = 1; r <= records; ++r) {
        // The CR lands on byte r * record_size + shift - 1 of the text.
        const auto cr_at = static_cast<std::size_t>(static_cast<long>(r * s.record_size) + shift - 1);
        while (text.size() < cr_at) text.push_back(static_cast<std::uint8_t>('a' + text.size() % 26));
        text.push_back('\r');
        text.push_back('\n');
      }
      SCOPED_TRACE(std::string(m.name) + " shift " + std::to_string(shift));
      const Bytes doc = encode(text, s);
      const Decoded d = decode(doc);
      ASSERT_TRUE(d.result.ok());
      EXPECT_TRUE(d.text == cleaned(text));
      // Record 0 must count the text after cleanup across the cuts. A split pair counted as two
      // line ends would make the length too large even if the text came out right.
      EXPECT_EQ(stored_text_length(doc), d.text.size());
    }
    // The smallest case: the pair split by the first boundary.
    Bytes text(s.record_size - 1, 'a');
    for (char c : std::string("\r\nsecond")) text.push_back(static_cast<std::uint8_t>(c));
    Bytes expected(s.record_size - 1, 'a');
    for (char c : std::string("\nsecond")) expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(decode(encode(text, s)).text, expected) << m.name;
  }
}

TEST(TextToDoc, RecordThatCleanupEmptiesIsStoredEmpty) {
  // Fills the first record exactly with bytes that cleanup drops, so "hi" falls in the second.
  Bytes text(4096, 0x01);
  text.push_back('h');
  text.push_back('i');
  for (const Mode& m : {Mode{"stored", false, false, true}, Mode{"doc", true, false, true}}) {
    const Bytes doc = encode(text, settings_for(m));
    // Entries 1 and 2 holding the same offset means record 1 has no bytes. It still has its place
    // in the list, so the records after it keep their numbers.
    EXPECT_EQ(load_be32(doc.data() + 78 + 8), load_be32(doc.data() + 78 + 16)) << m.name;
    const Decoded d = decode(doc);
    EXPECT_TRUE(d.result.ok()) << m.name;
    EXPECT_EQ(d.text, testsupport::to_bytes("hi")) << m.name;
  }
}

// The sizes sit on and one past the record sizes 4096 and 8192. The other texts bring line ends,
// dropped control bytes, bytes from 0x80 up that Doc cannot store as plain literals, long repeats,
// and noise that hardly compresses.
std::vector<std::pair<std::string, Bytes>> texts_of_every_shape() {
  std::vector<std::pair<std::string, Bytes>> texts;
  texts.emplace_back("empty", Bytes{});
  texts.emplace_back("one byte", Bytes{'x'});
  texts.emplace_back("4096", testsupport::text_like(4096, 1));
  texts.emplace_back("4097", testsupport::text_like(4097, 2));
  texts.emplace_back("8192", testsupport::text_like(8192, 3));
  texts.emplace_back("8193", testsupport::text_like(8193, 4));
  std::string crlf;
  for (int i = 0; i < 2000; ++i) crlf += "line " + std::to_string(i) + "\r\n";
  texts.emplace_back("CRLF", testsupport::to_bytes(crlf));
  std::string cr;
  for (int i = 0; i < 2000; ++i) cr += "mac line " + std::to_string(i) + "\r";
  texts.emplace_back("lone CR", testsupport::to_bytes(cr));
  Bytes all;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  }
  texts.emplace_back("all byte values", all);
  Bytes runs(20000, ' ');
  std::fill(runs.begin() + 5000, runs.begin() + 12000, 0x80);
  std::fill(runs.begin() + 12000, runs.end(), 'z');
  texts.emplace_back("long runs", runs);
  std::string utf8;
  for (int i = 0; i < 600; ++i) utf8 += "Grüße aus Zürich — 日本語のテキスト ";
  texts.emplace_back("UTF-8", testsupport::to_bytes(utf8));
  texts.emplace_back("binary", testsupport::random_bytes(30000, 9));
  return texts;
}

TEST(RoundTrip, EveryShapeInEveryModeDecodesToTheCleanedText) {
  const Mode modes[] = {
      {"stored", false, false, false}, {"stored+clean", false, false, true}, {"doc", true, false, false},
      {"doc+clean", true, false, true}, {"zlib", true, true, false},         {"zlib+clean", true, true, true},
  };
  for (const auto& [name, text] : texts_of_every_shape()) {
    for (const Mode& m : modes) {
      const RunSettings s = settings_for(m);
      const Bytes doc = encode(text, s);
      // Rounded up from the size of the source, not of the cleaned text: cleanup shortens records
      // but does not merge them. An empty text gives n = 0 and a header count of 1.
      const std::size_t n = (text.size() + s.record_size - 1) / s.record_size;
      EXPECT_EQ(load_be16(doc.data() + 76), n + 1) << name << " " << m.name;
      const Decoded d = decode(doc);
      ASSERT_TRUE(d.result.ok()) << name << " " << m.name;
      const Bytes expected = m.strip ? cleaned(text) : text;
      EXPECT_EQ(d.text, expected) << name << " " << m.name;
      EXPECT_EQ(stored_text_length(doc), d.text.size()) << name << " " << m.name;
    }
  }
}

// The text of each record of a Doc file, by the plain Doc decoder or by
// zlib's uncompress, read straight from the record list.
Bytes text_by_plain_decoders(const Bytes& doc) {
  const std::size_t records = load_be16(doc.data() + 76);
  const std::uint16_t compression = load_be16(doc.data() + load_be32(doc.data() + 78));
  Bytes text;
  for (std::size_t i = 1; i < records; ++i) {
    const std::size_t from = load_be32(doc.data() + 78 + 8 * i);
    // The list holds no lengths. A record ends where the next one starts, and the last ends with
    // the file.
    const std::size_t to = i + 1 < records ? load_be32(doc.data() + 78 + 8 * (i + 1)) : doc.size();
    const Bytes record(doc.begin() + from, doc.begin() + to);
    if (compression == 2) {
      const Bytes t = reference::doc_decompress(record);
      text.insert(text.end(), t.begin(), t.end());
    } else {
      Bytes t(65535);
      uLongf size = t.size();
      // Skips the two bytes in front of the zlib stream. uncompress sets size to the length it
      // produced, and only that much of the buffer is used.
      EXPECT_EQ(uncompress(t.data(), &size, record.data() + 2, uLong(record.size() - 2)), Z_OK);
      text.insert(text.end(), t.begin(), t.begin() + size);
    }
  }
  return text;
}

// The stored bytes of each text record of a file, read straight from the
// record list.
std::vector<Bytes> text_records(const Bytes& doc) {
  const std::size_t records = load_be16(doc.data() + 76);
  std::vector<Bytes> out;
  for (std::size_t i = 1; i < records; ++i) {
    const std::size_t from = load_be32(doc.data() + 78 + 8 * i);
    const std::size_t to = i + 1 < records ? load_be32(doc.data() + 78 + 8 * (i + 1)) : doc.size();
    out.emplace_back(doc.begin() + from, doc.begin() + to);
  }
  return out;
}

// Records are compressed in batches, side by side: whatever the count, and
// wherever a batch ends, every Doc record is its own 4096 bytes of text
// compressed by the rule, in its place.
TEST(TextToDoc, EachDocRecordIsItsOwnTextCompressed) {
  // 65 and 130 are one and two more than a multiple of 64, the number of 4096-byte records in
  // 262144 bytes, so the last records fall just past such a stretch.
  for (const std::size_t records : {1, 2, 3, 65, 130}) {
    // The last record shorter than the others, and stretches of noise so
    // that the records differ in shape.
    Bytes text = testsupport::text_like(records * 4096 - 1000, std::uint32_t(records));
    // The first stretch covers bytes 3000 to 5499 and so crosses the boundary at 4096. The step of
    // nine records makes each later one cross a boundary in the same way. The loop condition keeps
    // the copy inside the text; a single record of 3096 bytes gets no noise.
    for (std::size_t at = 3000; at + 2500 < text.size(); at += 9 * 4096) {
      const Bytes noise = testsupport::random_bytes(2500, std::uint32_t(at));
      std::copy(noise.begin(), noise.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const std::vector<Bytes> stored = text_records(encode(text, settings_for(Mode{"doc", true, false, false})));
    ASSERT_EQ(stored.size(), records);
    for (std::size_t i = 0; i < records; ++i) {
      const Bytes piece(text.begin() + static_cast<std::ptrdiff_t>(i * 4096),
                        text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), (i + 1) * 4096)));
      EXPECT_TRUE(stored[i] == reference::doc_compress(piece)) << "record " << i + 1 << " of " << records;
    }
  }
}

// The smallest records (--best): the same text by palmdoc's decoder and by
// the plain decoders, the same record 0, and never a larger file.
TEST(RoundTrip, BestRecordsDecodeToTheSameText) {
  std::vector<std::pair<std::string, Bytes>> texts = texts_of_every_shape();
  // The corpus is optional: without it the test still runs over the made-up texts.
  if (const auto corpus = testsupport::corpus_path()) {
    const Bytes all = read_file(*corpus);
    texts.emplace_back("corpus, first 1 MB", Bytes(all.begin(), all.begin() + std::min<std::size_t>(all.size(), 1 << 20)));
  }
  for (const Mode& m : {Mode{"doc", true, false, false}, Mode{"doc+clean", true, false, true},
                        Mode{"zlib", true, true, false}, Mode{"zlib+clean", true, true, true}}) {
    for (const auto& [name, text] : texts) {
      SCOPED_TRACE(name + " " + m.name);
      const RunSettings plain = settings_for(m);
      RunSettings best = plain;
      best.best = true;
      const Bytes doc = encode(text, best);
      const Bytes default_doc = encode(text, plain);
      const Decoded d = decode(doc);
      ASSERT_TRUE(d.result.ok());
      const Bytes expected = m.strip ? cleaned(text) : text;
      EXPECT_TRUE(d.text == expected);
      EXPECT_TRUE(text_by_plain_decoders(doc) == expected);
      // Has to hold before record 0 is compared: equal counts mean lists of equal length, so
      // record 0 lies at the same offset in both files.
      ASSERT_EQ(load_be16(doc.data() + 76), load_be16(default_doc.data() + 76));
      const std::size_t record0 = load_be32(doc.data() + 78);
      EXPECT_TRUE(Bytes(doc.begin() + record0, doc.begin() + record0 + 16) ==
                  Bytes(default_doc.begin() + record0, default_doc.begin() + record0 + 16));
      // The size is only held to this bound for Doc records; for zlib the test checks the content
      // alone.
      if (!m.zlib) {
        EXPECT_LE(doc.size(), default_doc.size());
      }
    }
  }
}

TEST(RoundTrip, CorpusInEveryCompression) {
  const auto corpus = testsupport::corpus_path();
  if (!corpus) GTEST_SKIP() << "the shared corpus (../shared/corpus/brown.txt) is not beside this checkout";
  const Bytes text = read_file(*corpus);
  for (const Mode& m : {Mode{"stored", false, false, false}, Mode{"doc+clean", true, false, true},
                        Mode{"doc", true, false, false}, Mode{"zlib+clean", true, true, true}}) {
    const RunSettings s = settings_for(m);
    const Decoded d = decode(encode(text, s));
    ASSERT_TRUE(d.result.ok()) << m.name;
    EXPECT_TRUE(d.text == (m.strip ? cleaned(text) : text)) << m.name;
  }
}

// Encodes with the process limited to one processor, so the converter
// works without helper threads.
Bytes encode_on_one_processor(const Bytes& text, const RunSettings& s) {
  cpu_set_t saved;
  EXPECT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // Takes the first processor from the saved mask rather than processor 0, which the process may
    // not be allowed to use.
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  Bytes doc = encode(text, s);
  EXPECT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  return doc;
}

TEST(RoundTrip, LongTextsGiveTheSameBytesOnOneProcessorOrMany) {
  Bytes text = testsupport::text_like(1500000, 21);
  const Bytes noise = testsupport::random_bytes(300000, 22);
  // Noise in the middle of compressible text gives records of very different sizes, so a mistake
  // in their order or offsets would show in the bytes.
  text.insert(text.begin() + 700000, noise.begin(), noise.end());
  for (const Mode& m : {Mode{"stored+clean", false, false, true}, Mode{"doc+clean", true, false, true},
                        Mode{"doc", true, false, false}, Mode{"zlib+clean", true, true, true}}) {
    const RunSettings s = settings_for(m);
    const Bytes many = encode(text, s);
    // The dates are masked because the two conversions may run in different seconds.
    EXPECT_TRUE(masked_dates(many) == masked_dates(encode_on_one_processor(text, s))) << m.name;
    const Decoded d = decode(many);
    ASSERT_TRUE(d.result.ok()) << m.name;
    EXPECT_TRUE(d.text == (m.strip ? cleaned(text) : text)) << m.name;
  }
}

// A file of the given type whose text records hold the given bytes.
Bytes doc_with_records(std::uint16_t type, const std::vector<Bytes>& records) {
  const auto n = static_cast<std::uint32_t>(records.size());
  Bytes doc = header_for(type == 0x0100 ? "zDoc" : "TEXt", static_cast<int>(n + 1));
  // Record 0 must start right after the list, since the parts are joined below without a gap. The
  // text records follow its 16 bytes.
  std::uint32_t offset = static_cast<std::uint32_t>(doc_info_offset(n));
  Bytes list(8 * (n + 1));
  store_be32(list.data(), offset);
  offset += 16;
  for (std::uint32_t i = 0; i < n; ++i) {
    store_be32(list.data() + 8 * (i + 1), offset);
    offset += static_cast<std::uint32_t>(records[i].size());
  }
  Bytes info(16, 0);
  store_be16(info.data(), type);
  doc = concat({doc, list, info});
  for (const auto& r : records) doc.insert(doc.end(), r.begin(), r.end());
  return doc;
}

// Each damaged record gives the text before the fault and the next record starts afresh. A lone
// 0x80 lacks its second byte. 0x05 announces five raw bytes but two follow, so neither is written.
// 0x80 0x10 means distance 16 >> 3 = 2 with only one byte decoded. After a distance of zero the
// "q" is not decoded.
TEST(DocToText, DamagedRecordsYieldOnlyWhatDecodesCleanly) {
  const Bytes good_zlib = hex({0x00, 0x03, 0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27});
  const struct {
    const char* name;
    std::uint16_t type;
    std::vector<Bytes> records;
    std::string text;
    std::vector<std::uint32_t> damaged;
  } cases[] = {
      {"back-reference cut off", 2, {hex({'a', 'b', 0x80}), hex({'c'})}, "abc", {1}},
      {"run cut off", 2, {hex({'x', 0x05, 'y', 'z'}), hex({'d'})}, "xd", {1}},
      {"distance zero", 2, {hex({'a', 'b', 'c', 0x80, 0x00, 'q'})}, "abc", {1}},
      {"distance before the text", 2, {hex({'a', 0x80, 0x10})}, "a", {1}},
      {"zlib garbage", 0x0100, {hex({0x00, 0x03, 1, 2, 3, 4}), good_zlib}, "abc", {1}},
      {"zlib one byte", 0x0100, {good_zlib, hex({0x00})}, "abc", {2}},
      {"empty zlib record", 0x0100, {Bytes{}, good_zlib}, "abc", {}},
      {"sound records", 2, {hex({'a', 0xE2}), Bytes{}, hex({0x02, 0x80, 0x81})}, "a b\x80\x81", {}},
  };
  // The last two cases are sound: an empty zlib record is no text, not damage. 0xE2 stands for a
  // space and 0xE2 ^ 0x80 = "b", and 0x02 lets the next two bytes, 0x80 and 0x81, through
  // unchanged.
  for (const auto& c : cases) {
    const Decoded d = decode(doc_with_records(c.type, c.records));
    EXPECT_EQ(d.result.failure, c.damaged.empty() ? Failure::none : Failure::damaged_records) << c.name;
    EXPECT_EQ(d.text, testsupport::to_bytes(c.text)) << c.name;
    EXPECT_EQ(d.damaged, c.damaged) << c.name;
  }
}

TEST(DocToText, DamagedRecordsAcrossManyBatchesAreReportedInOrder) {
  std::vector<Bytes> records;
  std::string expected;
  // Counts from 1 so that i is also the record's index in the file, as reported in damaged.
  for (int i = 1; i <= 700; ++i) {
    const std::string word = "record " + std::to_string(i) + "\n";
    Bytes r(word.begin(), word.end());
    // The whole word is expected even from a damaged record, because the stray byte comes after
    // it.
    expected += word;
    if (i == 5 || i == 300 || i == 699) {
      r.push_back(0x80);  // a back-reference cut off by the end of the record
    }
    records.push_back(r);
  }
  const Decoded d = decode(doc_with_records(2, records));
  EXPECT_EQ(d.result.failure, Failure::damaged_records);
  EXPECT_EQ(d.damaged, (std::vector<std::uint32_t>{5, 300, 699}));
  EXPECT_EQ(d.text, testsupport::to_bytes(expected));
}

TEST(DocToText, BadRecordListIsAReadingFailureWithNoOutput) {
  // Four broken lists: record 2 starting one byte before record 1, a record starting one byte past
  // the end, a count of 5000 whose list would need 40000 bytes, and a record 0 at offset 1000 in a
  // file of 86 bytes. Unlike damaged text records, these stop the conversion before any text is
  // kept.
  Bytes backwards = doc_with_records(1, {hex({'a', 'b'}), hex({'c'})});
  store_be32(backwards.data() + 78 + 16, load_be32(backwards.data() + 78 + 8) - 1);
  Bytes past_end = doc_with_records(1, {hex({'a', 'b'})});
  store_be32(past_end.data() + 78 + 8, static_cast<std::uint32_t>(past_end.size()) + 1);
  Bytes cut_list = doc_with_records(1, {hex({'a'})});
  store_be16(cut_list.data() + 76, 5000);
  Bytes record0_missing = header_for("TEXt", 1);
  record0_missing.resize(86, 0);
  store_be32(record0_missing.data() + 78, 1000);
  for (const Bytes& doc : {backwards, past_end, cut_list, record0_missing}) {
    const Decoded d = decode(doc);
    EXPECT_EQ(d.result.failure, Failure::reading);
    EXPECT_TRUE(d.text.empty());
  }
}

TEST(DocToText, LastRecordRunsToTheEndOfTheFile) {
  Bytes doc = doc_with_records(1, {hex({'a'}), hex({'b'})});
  // The list is not touched, so the extra byte belongs to the last record and comes out as its
  // text.
  doc.push_back('c');
  EXPECT_EQ(decode(doc).text, testsupport::to_bytes("abc"));
}

TEST(DocToText, TypeAndCompressionAreNotCrossChecked) {
  const Bytes good_zlib = hex({0x00, 0x03, 0x78, 0xDA, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27});
  Bytes doc = doc_with_records(0x0100, {good_zlib});
  // The header now names a Doc file while record 0 still says 0x0100. The text comes out, so the
  // decoder chooses by record 0.
  std::memcpy(doc.data() + 60, "TEXt", 4);
  EXPECT_EQ(decode(doc).text, testsupport::to_bytes("abc"));
  // No header count at all still reads record 0 and yields no text.
  Bytes none = doc_with_records(2, {});
  // The count was 1, for record 0 alone. Its list entry stays in place, which is where the decoder
  // finds it.
  store_be16(none.data() + 76, 0);
  const Decoded d = decode(none);
  EXPECT_TRUE(d.result.ok());
  EXPECT_TRUE(d.text.empty());
}

}  // namespace
