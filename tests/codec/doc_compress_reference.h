// A deliberately plain Doc compressor, used only to check the fast one.
//
// Each rule of the format is written out as directly as it can be stated, in
// three separate steps, with no attention to speed:
//   1. choose_tokens: for every position, the longest earlier occurrence of
//      3 to min(10, L - p - 1) bytes within the 2047 bytes before it (the
//      occurrence may run into p itself), the farthest back one on ties;
//      otherwise a literal.
//   2. first_pass: literals under the pending-space rule (space pairs) and
//      the escape rule (0x01 b for bytes that would read as tokens),
//      back-references as two bytes.
//   3. merge_raw_runs: adjacent escapes merged into counted runs of up to 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace reference {

using testsupport::Bytes;

struct Token {
  std::size_t length = 0;    // 0: a literal; 3 to 10: a back-reference
  std::size_t distance = 0;  // back-references only
  std::uint8_t byte = 0;     // literals only
};

std::vector<Token> choose_tokens(const Bytes& text);
Bytes first_pass(const std::vector<Token>& tokens);
Bytes merge_raw_runs(const Bytes& first_pass_output);
Bytes doc_compress(const Bytes& text);

// The fewest bytes any valid record of the text can have: a shortest path
// over literals, space pairs, raw runs of 1 to 8 bytes and back-references
// of 3 to 10 bytes up to 2047 back (which may cover the last byte), with
// every match found by trying every earlier position.
std::size_t smallest_size(const Bytes& text);

// Plain token-by-token decoder of well-formed records.
Bytes doc_decompress(const Bytes& record);

}  // namespace reference
