// Zlib records (compression type 0x0100 and the base of the encrypted types):
// the text length as two big-endian bytes, then one complete zlib stream of
// the text made by compress2 at level 9.
#pragma once

#include <cstddef>
#include <cstdint>


namespace palmdoc {

// The longest text a zlib record can announce in its two-byte prefix, and so
// the most a record may inflate to.
inline constexpr std::size_t zlib_record_max_text = 65535;

// Room a zlib record of `length` text bytes needs (prefix and stream).
std::size_t zlib_compress_bound(std::size_t length);

// Packs `length` text bytes (at most zlib_record_max_text) into `out`, which
// holds zlib_compress_bound(length) bytes. Returns the record length, or 0 when
// zlib failed (a packed record is never shorter than 2 bytes). The bytes are
// exactly those of compress2 at level 9. Each thread sets up zlib's working
// memory on its first call and reuses it on later ones.
std::size_t zlib_compress_record(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// Packs like zlib_compress_record, as small as libdeflate makes it (level 12,
// its slowest and smallest): a valid zlib stream of the same text that any
// inflater reads, but not compress2's bytes. Returns 0 when neither library
// could pack the text (as zlib_compress_record). Each thread sets up libdeflate's
// working memory (about 1 MB) on its first call.
std::size_t zlib_compress_record_best(const std::uint8_t* text, std::size_t length, std::uint8_t* out);


struct ZlibDecompressResult {
  std::size_t length = 0;  // text bytes written
  bool ok = false;         // false: the record is damaged and yields no text
};

// Inflates a zlib record of `length` bytes into `out`, which holds
// zlib_record_max_text bytes. A record shorter than 2 bytes, a stream that
// does not inflate cleanly, or text longer than zlib_record_max_text is
// damaged; it then yields no text at all.
ZlibDecompressResult zlib_decompress_record(const std::uint8_t* record, std::size_t length,
                                    std::uint8_t* out);


}  // namespace palmdoc
