// Helpers shared by the codec tests: the codecs' pointer interfaces wrapped
// to take and return byte vectors (each output buffer sized exactly as the
// interface asks, so that a write past it shows under AddressSanitizer). zlib itself serves as the reference for the
// zlib records: every record a test unpacks is also given to uncompress, and
// the two must agree.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/clean_text.h"
#include "codec/doc_compress.h"
#include "codec/doc_decompress.h"
#include "codec/zlib_record.h"
#include "support/test_support.h"

namespace codectest {

using namespace palmdoc;

using testsupport::Bytes;

// The known answers are written in hex: "61 0D 0a" -> {0x61, 0x0D, 0x0A}.
inline Bytes hex(std::string_view text) { return testsupport::from_hex(text); }
inline Bytes bytes(std::string_view text) { return testsupport::to_bytes(text); }

inline std::string show(const Bytes& b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size() && i < 96; ++i) {
    if (i != 0) s += ' ';
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  if (b.size() > 96) s += " ... (" + std::to_string(b.size()) + " bytes)";
  return s;
}

inline Bytes cleaned(const Bytes& text) {
  Bytes out(text.size());
  out.resize(clean_text(text.data(), text.size(), out.data()));
  return out;
}

inline Bytes compressed(const Bytes& text) {
  Bytes out(doc_compress_bound(text.size()));
  out.resize(doc_compress(text.data(), text.size(), out.data()));
  return out;
}

// The text compressed by one of the compressor's paths (see
// codec/doc_compress_paths.h).
using DocCompressPath = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*);
inline Bytes compressed_by(DocCompressPath path, const Bytes& text) {
  Bytes out(doc_compress_bound(text.size()));
  out.resize(path(text.data(), text.size(), out.data()));
  return out;
}

struct Decoded {
  Bytes text;
  bool complete = false;
};

inline Decoded decompressed(const Bytes& record) {
  Bytes out(doc_decompress_bound(record.size()));
  const DocDecompressResult r = doc_decompress(record.data(), record.size(), out.data());
  out.resize(r.length);
  return {out, r.complete};
}

inline Bytes zlib_packed(const Bytes& text) {
  Bytes out(zlib_compress_bound(text.size()));
  out.resize(zlib_compress_record(text.data(), text.size(), out.data()));
  return out;
}

struct Unpacked {
  Bytes text;
  bool ok = false;
};

// What compress2 at level 9 makes of the text, behind the big-endian length.
inline Bytes by_compress2(const Bytes& text) {
  uLongf size = compressBound(uLong(text.size()));
  Bytes out(2 + size);
  EXPECT_EQ(compress2(out.data() + 2, &size, text.data(), uLong(text.size()), 9), Z_OK);
  out.resize(2 + size);
  out[0] = std::uint8_t(text.size() >> 8);
  out[1] = std::uint8_t(text.size());
  return out;
}

// What uncompress accepts, given room for the longest text a record may hold.
inline Unpacked by_uncompress(const Bytes& record) {
  if (record.size() < 2) return {};
  Bytes out(zlib_record_max_text);
  uLongf size = out.size();
  if (uncompress(out.data(), &size, record.data() + 2, uLong(record.size() - 2)) != Z_OK) return {};
  out.resize(size);
  return {out, true};
}

// The record unpacked by the codec, checked against uncompress.
inline Unpacked zlib_unpacked(const Bytes& record) {
  Bytes out(zlib_record_max_text);
  const ZlibDecompressResult r = zlib_decompress_record(record.data(), record.size(), out.data());
  out.resize(r.length);
  const Unpacked reference = by_uncompress(record);
  EXPECT_EQ(r.ok, reference.ok) << "zlib and the codec disagree on whether the record is damaged: " << show(record);
  EXPECT_EQ(out, reference.text) << "zlib and the codec unpack different text: " << show(record);
  return {out, r.ok};
}

// Every occurrence of every name in a text, as (end position, name), in
// text order: each name on its own with memmem, at every start. The plain
// reference for the searches over many names.
using Hits = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

inline Hits plain_search(const std::string& text, const std::vector<std::string>& names) {
  Hits hits;
  for (std::uint32_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    if (name.empty()) continue;
    for (std::size_t from = 0; from + name.size() <= text.size();) {
      const void* hit = memmem(text.data() + from, text.size() - from, name.data(), name.size());
      if (hit == nullptr) break;
      const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      hits.emplace_back(at + name.size(), k);
      from = at + 1;
    }
  }
  std::sort(hits.begin(), hits.end());
  return hits;
}

}  // namespace codectest
