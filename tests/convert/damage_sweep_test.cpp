// Every truncation and many single-byte corruptions of valid Doc files.
// Whatever the damage, the decoder must end with one of its documented
// results, create no file when it refuses, and write exactly the text that
// the surviving records decode to: never bytes from outside a record, never
// bytes that no record holds, never the records after the text records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec/zlib_record.h"
#include "format/doc_layout.h"
#include "convert/doc_to_text.h"
#include "convert/text_to_doc.h"
#include "support/test_support.h"

using namespace palmdoc;

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;

// What a decoder that trusts nothing should produce for a file: no text when
// the header, the list or record 0 is unusable, otherwise each record's text
// as far as it decodes. Written plainly from the file layout.
struct Expected {
  bool refused = false;
  Bytes text;
};

Expected plain_decode(const Bytes& doc) {
  Expected e;
  e.refused = true;
  if (doc.size() < 78) return e;
  if (std::memcmp(doc.data() + 60, "TEXt", 4) != 0 && std::memcmp(doc.data() + 60, "zDoc", 4) != 0) return e;
  const bool reader = std::memcmp(doc.data() + 64, "REAd", 4) == 0;
  const std::uint32_t count = load_be16(doc.data() + 76);
  const std::uint32_t listed = count > 0 ? count - 1 : 0;
  if (doc.size() < 78 + 8) return e;
  const std::uint64_t info = load_be32(doc.data() + 78);
  if (info + 16 > doc.size()) return e;
  const std::uint16_t type = load_be16(doc.data() + info);
  const std::uint16_t counted = load_be16(doc.data() + info + 8);
  const bool known = type == 1 || type == 2 || type == 0x0100 || type == 0x0300 || type == 0x0500;
  // Another creator makes a Doc file only with a record 0 that reads as one.
  if (!reader && (!known || counted > listed)) return e;
  if (type != 1 && type != 2 && type != 0x0100) return e;
  // Record 0 counts the text records; 0 means all of them.
  const std::uint32_t records = counted == 0 || counted > listed ? listed : counted;
  const auto end_of = [&](std::uint32_t i) -> std::uint64_t {
    return i < listed ? load_be32(doc.data() + 78 + 8 * (i + 1)) : doc.size();
  };
  const std::uint32_t entries = records < listed ? records + 1 : records;
  if (78 + 8 * (entries + 1ull) > doc.size()) return e;
  for (std::uint32_t i = 1; i <= records; ++i) {
    const std::uint64_t start = load_be32(doc.data() + 78 + 8 * i);
    const std::uint64_t end = end_of(i);
    if (start > end || end > doc.size()) return e;
  }
  e.refused = false;
  for (std::uint32_t i = 1; i <= records; ++i) {
    const std::uint64_t start = load_be32(doc.data() + 78 + 8 * i);
    const std::uint64_t end = end_of(i);
    const std::uint8_t* bytes = doc.data() + start;
    const std::size_t length = static_cast<std::size_t>(end - start);
    if (length == 0) continue;
    if (type == 1) {
      e.text.insert(e.text.end(), bytes, bytes + length);
    } else if (type == 2) {
      Bytes out(doc_decompress_bound(length));
      out.resize(doc_decompress(bytes, length, out.data()).length);
      e.text.insert(e.text.end(), out.begin(), out.end());
    } else {
      Bytes out(zlib_record_max_text);
      out.resize(zlib_decompress_record(bytes, length, out.data()).length);
      e.text.insert(e.text.end(), out.begin(), out.end());
    }
  }
  return e;
}

struct Sweep {
  ScratchDir dir;
  std::string doc_path = dir.file("damaged.pdb");
  std::string text_path = dir.file("out.txt");
  int checked = 0;

  void check(const Bytes& doc, const std::string& what) {
    // A fresh file each time: truncating one in place makes some file
    // systems flush it to disk first.
    std::filesystem::remove(doc_path);
    testsupport::write_file(doc_path, doc);
    std::filesystem::remove(text_path);
    RunSettings settings;
    ConversionReport quiet;
    const ConversionResult r = doc_to_text(settings, doc_path, text_path, quiet);
    ++checked;
    const bool wrote = testsupport::file_exists(text_path);
    switch (r.failure) {
      case Failure::none:
      case Failure::damaged_records:
        ASSERT_TRUE(wrote) << what;
        break;
      case Failure::reading:
      case Failure::not_doc_file:
      case Failure::unknown_compression:
      case Failure::encrypted_document:
        ASSERT_FALSE(wrote) << what;
        break;
      default:
        FAIL() << what << ": unexpected result " << static_cast<int>(r.failure);
    }
    const Expected expected = plain_decode(doc);
    if (r.failure == Failure::encrypted_document) return;  // this decoder may still refuse those
    ASSERT_EQ(expected.refused, !wrote) << what;
    if (wrote) {
      ASSERT_TRUE(testsupport::read_file(text_path) == expected.text) << what;
    }
  }
};

Bytes make_doc(const Bytes& text, bool compress, bool zlib) {
  ScratchDir dir;
  testsupport::write_file(dir.file("in.txt"), text);
  RunSettings s;
  s.compression = zlib ? CompressionType::zlib : compress ? CompressionType::doc : CompressionType::stored;
  s.clean = false;
  if (zlib) s.record_size = 8192;
  ConversionReport quiet;
  EXPECT_TRUE(text_to_doc(s, "Sweep", dir.file("in.txt"), dir.file("out.pdb"), quiet).ok());
  return testsupport::read_file(dir.file("out.pdb"));
}

void sweep(const Bytes& doc) {
  Sweep s;
  for (std::size_t length = 0; length <= doc.size(); ++length) {
    s.check(Bytes(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(length)),
            "truncated to " + std::to_string(length));
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (std::size_t at = 0; at < doc.size(); ++at) {
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(doc[at] ^ 0x81)}) {
      if (value == doc[at]) continue;
      Bytes damaged = doc;
      damaged[at] = value;
      s.check(damaged, "byte " + std::to_string(at) + " set to " + std::to_string(value));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(s.checked, static_cast<int>(doc.size()));
}

// Two records each, the second short, with repeats, spaces and escapes.
Bytes sweep_text(std::size_t length) {
  Bytes text = testsupport::text_like(length, 11);
  for (std::size_t i = 100; i < text.size(); i += 397) text[i] = static_cast<std::uint8_t>(0x80 + i % 100);
  return text;
}

// An encrypted file opened with its password: every record is authenticated,
// so whatever the damage, the decoder either refuses the file and writes
// nothing, or writes exactly the original text (the damage hit a field that
// holds nothing of the text, such as the title or a record's clear prefix).
TEST(DamageSweep, EncryptedFileYieldsTheTextOrNothing) {
  const Bytes text = sweep_text(8192 + 500);
  ScratchDir dir;
  testsupport::write_file(dir.file("in.txt"), text);
  RunSettings s;
  s.clean = false;
  s.compression = CompressionType::zlib_password;
  s.record_size = 8192;
  s.iterations = 1;
  key_text_assign(s.key_text, "sweep password", 14);
  ConversionReport quiet;
  ASSERT_TRUE(text_to_doc(s, "Sweep", dir.file("in.txt"), dir.file("enc.pdb"), quiet).ok());
  const Bytes doc = testsupport::read_file(dir.file("enc.pdb"));

  int opened = 0;
  auto check = [&](const Bytes& damaged, const std::string& what) {
    std::filesystem::remove(dir.file("d.pdb"));
    testsupport::write_file(dir.file("d.pdb"), damaged);
    std::filesystem::remove(dir.file("out.txt"));
    const ConversionResult r = doc_to_text(s, dir.file("d.pdb"), dir.file("out.txt"), quiet);
    const bool wrote = testsupport::file_exists(dir.file("out.txt"));
    if (r.failure == Failure::none || r.failure == Failure::damaged_records) {
      // Damaged only when record 0 counts more records than there are.
      if (r.failure == Failure::none) ++opened;
      ASSERT_TRUE(wrote && testsupport::read_file(dir.file("out.txt")) == text) << what;
    } else {
      ASSERT_FALSE(wrote) << what;
      ASSERT_TRUE(r.failure == Failure::wrong_key || r.failure == Failure::salts_differ ||
                  r.failure == Failure::reading || r.failure == Failure::not_doc_file || r.failure == Failure::unknown_compression ||
                  r.failure == Failure::needs_hotsync_name || r.failure == Failure::encrypted_document)
          << what << ": " << static_cast<int>(r.failure);
    }
  };
  for (std::size_t length = 0; length < doc.size(); ++length) {
    check(Bytes(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(length)), "truncated to " + std::to_string(length));
    if (HasFatalFailure()) return;
  }
  for (std::size_t at = 0; at < doc.size(); ++at) {
    Bytes damaged = doc;
    damaged[at] ^= 0x5A;
    check(damaged, "byte " + std::to_string(at) + " changed");
    if (HasFatalFailure()) return;
  }
  // The title and dates at least hold nothing of the text.
  EXPECT_GT(opened, 32);
}

TEST(DamageSweep, DocCompressedFile) { sweep(make_doc(sweep_text(4096 + 700), true, false)); }

TEST(DamageSweep, ZlibFile) { sweep(make_doc(sweep_text(8192 + 900), true, true)); }

TEST(DamageSweep, StoredFile) { sweep(make_doc(sweep_text(1500), false, false)); }

}  // namespace
