// Helpers shared by the codec tests: hex literals for known answers, and the
// codecs' pointer interfaces wrapped to take and return byte vectors (each
// output buffer sized exactly as the interface asks, so that a write past it
// shows under AddressSanitizer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/clean_text.h"
#include "codec/doc_compress.h"
#include "codec/zlib_record.h"

namespace codectest {

using Bytes = std::vector<std::uint8_t>;

// "61 0D 0a" -> {0x61, 0x0D, 0x0A}; blanks are ignored.
inline Bytes hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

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
  Bytes out(zlib_pack_bound(text.size()));
  out.resize(zlib_pack_record(text.data(), text.size(), out.data()));
  return out;
}

struct Unpacked {
  Bytes text;
  bool ok = false;
};

inline Unpacked zlib_unpacked(const Bytes& record) {
  Bytes out(zlib_record_max_text);
  const ZlibUnpackResult r = zlib_unpack_record(record.data(), record.size(), out.data());
  out.resize(r.length);
  return {out, r.ok};
}

}  // namespace codectest
