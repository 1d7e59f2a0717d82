// Plain implementation of the Doc compression rules; see the header.
#include "doc_compress_reference.h"

#include <algorithm>


namespace reference {

// Greedy: each position takes its longest match at once and jumps past it, without weighing what a
// shorter match or a literal would allow later.
std::vector<Token> choose_tokens(const Bytes& text) {
  const std::size_t n = text.size();
  std::vector<Token> tokens;
  std::size_t p = 0;
  while (p < n) {
    // A match may not cover the last byte of the record.
    const std::size_t max_length = std::min<std::size_t>(10, n - p - 1);
    const std::size_t window_start = p > 2047 ? p - 2047 : 0;
    std::size_t best_length = 0;
    std::size_t best_x = 0;
    // The source may run past p, as the text there is already known. In abcabcabc at p = 3, x = 0
    // matches 5 bytes, giving length 5 at distance 3.
    for (std::size_t x = window_start; x < p; ++x) {
      std::size_t common = 0;
      while (common < max_length && text[x + common] == text[p + common]) ++common;
      if (common > best_length) {  // strictly longer: ties keep the earliest x
        best_length = common;
        best_x = x;
      }
    }
    // The length is stored as length - 3 in three bits, so a shorter match has no encoding.
    if (best_length >= 3) {
      tokens.push_back(Token{best_length, p - best_x, 0});
      p += best_length;
    } else {
      tokens.push_back(Token{0, 0, text[p]});
      p += 1;
    }
  }
  return tokens;
}

static bool needs_escape(std::uint8_t b) { return (b >= 0x01 && b <= 0x08) || b >= 0x80; }

Bytes first_pass(const std::vector<Token>& tokens) {
  Bytes out;
  bool space_pending = false;
  for (const Token& t : tokens) {
    if (t.length != 0) {
      if (space_pending) out.push_back(0x20);
      space_pending = false;
      // Distance 3 and length 5 give 0x8000 | 0x18 | 2 = 0x801A, written as 80 1A.
      const unsigned v = 0x8000u | unsigned(t.distance << 3) | unsigned(t.length - 3);
      out.push_back(std::uint8_t(v >> 8));
      out.push_back(std::uint8_t(v));
      continue;
    }
    const std::uint8_t b = t.byte;
    if (space_pending) {
      space_pending = false;
      if (b >= 0x40 && b <= 0x7F) {
        out.push_back(std::uint8_t(b ^ 0x80));
      } else if (needs_escape(b)) {
        out.insert(out.end(), {0x20, 0x01, b});
      } else {
        // A second space lands here too: both are written and none stays pending, so 20 20 41 does
        // not become 20 C1.
        out.insert(out.end(), {0x20, b});
      }
    } else if (b == 0x20) {
      space_pending = true;
    } else if (needs_escape(b)) {
      out.insert(out.end(), {0x01, b});
    } else {
      out.push_back(b);
    }
  }
  if (space_pending) out.push_back(0x20);
  return out;
}

// Walks whole tokens, because the second byte of a back-reference can itself be 0x01: distance 32
// with length 4 is 81 01. The input must not end inside a token.
Bytes merge_raw_runs(const Bytes& in) {
  Bytes out;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i];
    if (b >= 0x80 && b <= 0xBF) {
      out.push_back(in[i]);
      out.push_back(in[i + 1]);
      i += 2;
    } else if (b == 0x01) {
      Bytes run{in[i + 1]};
      i += 2;
      while (i < in.size() && in[i] == 0x01 && run.size() < 8) {
        run.push_back(in[i + 1]);
        i += 2;
      }
      out.push_back(std::uint8_t(run.size()));
      out.insert(out.end(), run.begin(), run.end());
    } else {
      out.push_back(b);
      i += 1;
    }
  }
  return out;
}

Bytes doc_compress(const Bytes& text) { return merge_raw_runs(first_pass(choose_tokens(text))); }

std::size_t smallest_size(const Bytes& text) {
  const std::size_t n = text.size();
  std::vector<std::size_t> cost(n + 1, 0);  // bytes for text[p, n)
  // Runs backwards so that the costs of all later positions are ready; an empty text skips the
  // loop and returns 0.
  for (std::size_t p = n; p-- > 0;) {
    std::size_t longest = 0;
    // Unlike choose_tokens, a match here may reach the end of the text, so abcabc costs 5 bytes
    // where doc_compress writes 6.
    for (std::size_t x = p > 2047 ? p - 2047 : 0; x < p; ++x) {
      std::size_t common = 0;
      while (common < 10 && p + common < n && text[x + common] == text[p + common]) ++common;
      longest = std::max(longest, common);
    }
    const std::uint8_t b = text[p];
    std::size_t best = 2 + cost[p + 1];  // a raw run of one byte
    if (!needs_escape(b)) best = std::min(best, 1 + cost[p + 1]);
    if (b == 0x20 && p + 1 < n && text[p + 1] >= 0x40 && text[p + 1] <= 0x7F) best = std::min(best, 1 + cost[p + 2]);
    for (std::size_t k = 2; k <= 8 && p + k <= n; ++k) best = std::min(best, 1 + k + cost[p + k]);
    // Shorter lengths are tried as well, since stopping early can leave a cheaper remainder.
    for (std::size_t k = 3; k <= longest; ++k) best = std::min(best, 2 + cost[p + k]);
    cost[p] = best;
  }
  return cost[0];
}

Bytes doc_decompress(const Bytes& record) {
  Bytes out;
  std::size_t i = 0;
  while (i < record.size()) {
    const std::uint8_t b = record[i++];
    if (b >= 0x01 && b <= 0x08) {
      for (unsigned k = 0; k < b; ++k) out.push_back(record[i++]);
    } else if (b < 0x80) {
      out.push_back(b);
    } else if (b >= 0xC0) {
      out.push_back(0x20);
      out.push_back(std::uint8_t(b ^ 0x80));
    } else {
      const unsigned v = (unsigned(b) << 8) | record[i++];
      const std::size_t distance = (v >> 3) & 0x7FF;
      const std::size_t length = (v & 7) + 3;
      // out.size() grows with each push, so the source moves along and can read bytes this copy
      // has just written: a, then distance 1 and length 10, gives eleven a's. The distance must
      // lie between 1 and the current output size.
      for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    }
  }
  return out;
}

}  // namespace reference
