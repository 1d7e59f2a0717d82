// Texts made up for the reflow's property tests and its fuzz target: short
// hard-wrapped paragraphs at varying widths, with the marks that trouble a
// reflow mixed in (ellipses, asterisks, dashes, numbered items, bracketed
// words, a few words beyond ASCII), verse-like and list-like blocks, form
// feeds and a mix of LF and CR LF line ends. The same seed gives the same text on every machine: the
// choices come from a small generator of our own, not from <random>, whose
// distributions differ between standard libraries.
//
// Header-only, so that the fuzz target (built without the test support
// library) can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class TextChoices {
 public:
  explicit TextChoices(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  // A number in [0, n).
  std::size_t below(std::size_t n) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return n == 0 ? 0 : static_cast<std::size_t>((state_ * 0x2545F4914F6CDD1Dull) >> 33) % n;
  }
  bool one_in(std::size_t n) { return below(n) == 0; }

 private:
  std::uint64_t state_;
};

inline const std::vector<std::string>& reflow_words() {
  static const std::vector<std::string> words = {
      "the",     "harbour", "lay",     "quiet",   "under",   "a",        "low",     "sky",    "when",
      "first",   "boats",   "came",    "back",    "from",    "banks",    "their",   "decks",  "heavy",
      "with",    "nets",    "and",     "crews",   "too",     "tired",    "to",      "sing",   "along",
      "quay",    "women",   "waited",  "baskets", "counting", "hulls",   "as",      "they",   "rounded",
      "breakwater", "nobody", "spoke", "until",   "last",    "of",       "them",    "was",    "in",
      "Marta",   "kept",    "lamp",    "window",  "every",   "night",    "week",    "though", "her",
      "brother", "laughed", "at",      "for",     "it",      "He",       "said",    "sea",    "did",
      "not",     "care",    "lamps",   "schoolmaster", "walked", "down", "water",   "hands",  "behind",
      "his",     "I",       "A",       "Tomas",   "chapel",  "chestnut", "tree",    "ferry",  "letter",
      // Words beyond ASCII: UTF-8 (two and three bytes a character), and
      // a Latin-1 byte that is not UTF-8, so that a line may count its
      // characters or its bytes.
      "caf\xC3\xA9", "\xD0\xBC\xD0\xBE\xD1\x80\xD0\xB5", "\xC3\x89" "cole", "\xE6\xB8\xAF", "na\xEFve",
  };
  return words;
}

// One word, sometimes dressed as the troublesome texts dress them.
inline std::string reflow_word(TextChoices& c) {
  std::string w = reflow_words()[c.below(reflow_words().size())];
  switch (c.below(14)) {
    case 0: return w + "...";
    case 1: return "*" + w + "*";
    case 2: return w + "--";
    case 3: return "(" + w + ")";
    case 4: return "[" + w + "]";
    case 5: return w + ",";
    case 6: return w + ".";
    case 7: return w + "....";
    case 8: return "--" + w;
    default: return w;
  }
}

// Words wrapped greedily at `width` columns.
inline std::vector<std::string> wrap_words(const std::vector<std::string>& words, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty() && line.size() + 1 + w.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += line.empty() ? w : " " + w;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The lines of one block of the generated text.
inline std::vector<std::string> reflow_block_lines(TextChoices& c, std::size_t width) {
  std::vector<std::string> lines;
  switch (c.below(8)) {
    case 0: {  // numbered or marked items
      const std::size_t n = 2 + c.below(4);
      for (std::size_t k = 0; k < n; ++k) {
        std::string mark;
        switch (c.below(4)) {
          case 0: mark = std::to_string(k + 1) + ". "; break;
          case 1: mark = std::to_string(k + 1) + ") "; break;
          case 2: mark = "* "; break;
          default: mark = "- "; break;
        }
        std::vector<std::string> words;
        const std::size_t count = 2 + c.below(20);
        for (std::size_t i = 0; i < count; ++i) words.push_back(reflow_word(c));
        const std::vector<std::string> item = wrap_words(words, width - mark.size());
        for (std::size_t i = 0; i < item.size(); ++i) {
          lines.push_back((i == 0 ? mark : std::string(c.one_in(2) ? mark.size() : 0, ' ')) + item[i]);
        }
      }
      return lines;
    }
    case 1: {  // short lines with capitals, like verse
      const std::size_t n = 2 + c.below(6);
      for (std::size_t k = 0; k < n; ++k) {
        std::string line;
        const std::size_t count = 2 + c.below(8);
        for (std::size_t i = 0; i < count; ++i) {
          if (i > 0) line += ' ';
          line += reflow_word(c);
        }
        if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
        if (c.one_in(3)) line = std::string("  ") + line;
        lines.push_back(line);
      }
      return lines;
    }
    case 2:  // a heading
      lines.push_back(c.one_in(2) ? "CHAPTER " + std::to_string(1 + c.below(30)) : "[" + reflow_word(c) + "]");
      if (c.one_in(2)) return lines;
      [[fallthrough]];
    default: {  // a short wrapped paragraph
      std::vector<std::string> words;
      const std::size_t count = 4 + c.below(45);
      for (std::size_t i = 0; i < count; ++i) words.push_back(reflow_word(c));
      words[0][0] = static_cast<char>(words[0][0] >= 'a' && words[0][0] <= 'z' ? words[0][0] - 'a' + 'A' : words[0][0]);
      for (const std::string& l : wrap_words(words, width)) lines.push_back(l);
      if (c.one_in(6)) lines[0] = "    " + lines[0];
      return lines;
    }
  }
}

// A whole text: blocks between blank lines (sometimes none), form feeds,
// mixed line ends.
inline std::string generated_reflow_text(std::uint64_t seed) {
  TextChoices c(seed);
  const std::size_t width = 40 + c.below(40);
  const std::size_t blocks = 3 + c.below(25);
  const bool crlf_mix = c.one_in(2);
  std::string text;
  auto end = [&] { return crlf_mix && c.one_in(2) ? "\r\n" : "\n"; };
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t w = c.one_in(4) ? width - c.below(10) : width;
    for (const std::string& l : reflow_block_lines(c, w)) text += l + end();
    switch (c.below(10)) {
      case 0: break;                                   // the next block follows at once
      case 1: text += std::string("\f") + end(); break;  // a page break
      case 2: text += "\f"; break;                      // a form feed opening the next line
      case 3: text += std::string(end()) + end(); break;
      default: text += end(); break;
    }
  }
  return text;
}

}  // namespace testsupport
