// Doc record compression (the "TEXt" compression type 2): a byte-oriented
// LZ77 with literals, back-references of 3 to 10 bytes up to 2047 bytes back,
// one-byte space pairs and counted raw runs. See doc_compress.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/record_buffer.h"

namespace palmdoc {

// The largest record the compressor takes (its first pass writes at most two
// bytes per input byte into a 9000-byte block).
inline constexpr std::size_t doc_compress_max_input = 4500;

// Room the compressor's output needs for `length` input bytes.
inline constexpr std::size_t doc_compress_bound(std::size_t length) { return 2 * length; }

// Compresses `length` bytes from `text` into `out`, which holds at least
// doc_compress_bound(length) bytes; returns the compressed length. The output
// is fully determined by the input. The converter's records are at most
// doc_compress_max_input bytes; longer texts are compressed by the same rule.
// Allocates nothing.
std::size_t doc_compress(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// A record to compress, and the block its compressed bytes go to: at least
// doc_compress_bound(length) bytes, apart from any other record's block.
struct DocRecordToCompress {
  const std::uint8_t* text = nullptr;
  std::size_t length = 0;
  std::uint8_t* out = nullptr;
};

// Compresses two records, each to exactly what doc_compress gives, by
// turns: a token of one, then a token of the other. One processor works on
// both searches at once and finishes sooner than compressing them one after
// the other. Sets the two compressed lengths. Allocates nothing (its two
// indexes, about 100 KB, are on the stack).
void doc_compress_two(const DocRecordToCompress& first, const DocRecordToCompress& second,
                      std::size_t& first_length, std::size_t& second_length);

// Compresses `length` bytes from `text` into `out` (which holds at least
// doc_compress_bound(length) bytes) into the fewest bytes the format allows:
// an optimal parse over literals, space pairs, raw runs and back-references,
// never longer than doc_compress's output and decoded by the same decoder.
// Returns the compressed length. Texts longer than doc_compress_max_input
// are compressed by doc_compress instead. Allocates nothing (its working
// arrays, about 66 KB, are on the stack).
std::size_t doc_compress_best(const std::uint8_t* text, std::size_t length, std::uint8_t* out);

// Compresses the bytes in use of `record` (at most doc_compress_max_input).
void doc_compress(RecordBuffer& record);

// No token expands to more than five times its stored size (a two-byte
// back-reference yields at most ten bytes; a one-byte space pair two).
inline constexpr std::size_t doc_max_expansion = 5;
inline constexpr std::size_t doc_decompress_bound(std::size_t length) { return doc_max_expansion * length; }

struct DocDecompressResult {
  std::size_t length = 0;  // text bytes written
  bool complete = true;    // false: decoding stopped at a damaged token
};

// Decodes the tokens of a compressed record into `out`, which holds at least
// doc_decompress_bound(length) bytes. Decoding stops at the first token that
// is cut off by the end of the record or whose back-reference has distance 0
// or reaches before the start of the text; what was decoded before it stays.
// Bytes of `out` past the decoded text may be overwritten. Allocates nothing.
DocDecompressResult doc_decompress(const std::uint8_t* record, std::size_t length,
                                   std::uint8_t* out);

// A record to decode, and the block its text goes to: at least
// doc_decompress_bound(length) bytes, apart from any other record's block.
struct DocRecordToDecode {
  const std::uint8_t* record = nullptr;
  std::size_t length = 0;
  std::uint8_t* out = nullptr;
};

// Decodes two records, each exactly as doc_decompress decodes it, by turns:
// each token waits on the one before it in its own record only, so one
// processor works on both at once and finishes sooner than decoding them
// one after the other. Allocates nothing.
void doc_decompress_two(const DocRecordToDecode& first, const DocRecordToDecode& second,
                        DocDecompressResult& first_result, DocDecompressResult& second_result);

// Decodes the bytes in use of `record`; returns false when the record was
// damaged (the buffer then holds the text decoded before the damage).
bool doc_decompress(RecordBuffer& record);

// Decodes a record too large to hold at once, piece by piece, to the text
// doc_decompress gives for the whole record. A back-reference reaches at
// most 2047 bytes back, so only that much text is kept between pieces, and
// a token cut by the end of a piece (at most nine bytes) waits for the next.
// Memory: about six times the largest piece.
class DocPieceDecoder {
 public:
  // Decodes the next `length` bytes of the record; `last` for the piece
  // that ends it. Afterwards text() holds the text that became complete,
  // valid until the next call. False once a damaged token stopped the
  // decoding: the text before it is the record's last, and later pieces
  // yield nothing.
  bool add(const std::uint8_t* piece, std::size_t length, bool last);

  const std::uint8_t* text() const { return buffer_.data() + text_start_; }
  std::size_t text_length() const { return text_end_ - text_start_; }

 private:
  static constexpr std::size_t history = 2047;
  std::vector<std::uint8_t> buffer_;  // up to `history` bytes of earlier text, then this piece's
  std::vector<std::uint8_t> input_;   // the bytes carried over, then the piece
  std::uint8_t carried_[9] = {};
  std::size_t carried_length_ = 0;
  std::uint64_t decoded_ = 0;  // text bytes decoded before this piece
  std::size_t text_start_ = 0;
  std::size_t text_end_ = 0;
  bool damaged_ = false;
};

}  // namespace palmdoc
