// Reflows arbitrary bytes as a text, and a text generated from a seed taken
// from the input's first bytes (short wrapped paragraphs with the marks that
// trouble a reflow), through the stage the encoder runs for --reflow, with
// widths counted in UTF-8 characters and in bytes; read in pieces of varying
// sizes. Stops when reflowing the result again changes it, when a byte that
// is not white space is lost, added or moved, or when the pieces the text
// is read in change the result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/reflow_text.h"
#include "support/memory_text.h"
#include "support/reflow_texts.h"

using namespace palmdoc;

namespace {

std::string reflowed(const std::string& text, bool utf8, std::size_t step) {
  testsupport::MemoryTextSource source(text, false);
  ReflowTextSource stage(source, utf8);
  std::vector<std::uint8_t> buffer(4096);
  std::string out;
  for (std::size_t k = 0;; ++k) {
    const std::size_t want = 1 + (k * step) % buffer.size();
    std::size_t got = 0;
    if (!stage.read_some(buffer.data(), want, got).ok()) __builtin_trap();
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < want) break;
  }
  return out;
}

std::string solid(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') out += c;
  }
  return out;
}

void check(const std::string& text) {
  for (const bool utf8 : {true, false}) {
    const std::string once = reflowed(text, utf8, 977);
    if (reflowed(text, utf8, 4093) != once) __builtin_trap();
    if (solid(once) != solid(text)) __builtin_trap();
    if (reflowed(once, utf8, 131) != once) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(std::string(reinterpret_cast<const char*>(data), size));
  if (size >= 8) {
    std::uint64_t seed = 0;
    std::memcpy(&seed, data, sizeof seed);
    check(testsupport::generated_reflow_text(seed));
  }
  return 0;
}
