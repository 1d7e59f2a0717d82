// Bookmark names for headings: the plain line where it is unique, more
// compact forms where cutting or repetition would make names clash.
#include "convert/chapter_names.h"

#include <algorithm>
#include <map>

#include "convert/chapter_rule.h"
#include "format/bookmark.h"

namespace palmdoc {

namespace {

// Characters a name does not end with: blanks, and punctuation that leads
// into what a cut has left out.
bool trailing_punctuation(char32_t c) {
  switch (c) {
    case ' ': case '\t': case '.': case ',': case ';': case ':': case '-': case '_': case '(': case '[':
    case '{': case '/': case '\\': case 0x2013: case 0x2014: case 0xAB: case 0x201C: case 0x2018:
    case 0x201E: case 0x2026:
      return true;
    default:
      return false;
  }
}

std::string_view without_trailing_punctuation(std::string_view text) {
  while (!text.empty()) {
    // The start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t n = 0;
    const char32_t c = utf8_character(text, start, n);
    if (start + n != text.size() || !trailing_punctuation(c)) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace

BookmarkNamer::BookmarkNamer(std::string palm_charset) : palm_(palm_charset) {
  if (!palm_charset.empty() && !charset_is_utf8(palm_charset)) {
    convert_ = to_palm_.open("UTF-8", palm_charset, CharsetDirection::encoding) &&
               from_palm_.open(palm_charset, "UTF-8", CharsetDirection::decoding);
  } else if (!palm_charset.empty()) {
    palm_ = CharacterBoundaries("UTF-8");
  }
}

std::string BookmarkNamer::to_palm(std::string_view text) {
  if (!convert_) return std::string(text);
  buffer_.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!to_palm_.convert(bytes, text.size(), buffer_) || !to_palm_.finish(buffer_)) return std::string(text);
  return std::string(buffer_.begin(), buffer_.end());
}

std::string BookmarkNamer::from_palm(std::string_view bytes) {
  if (!convert_) return std::string(bytes);
  buffer_.clear();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!from_palm_.convert(p, bytes.size(), buffer_) || !from_palm_.finish(buffer_)) return std::string(bytes);
  return std::string(buffer_.begin(), buffer_.end());
}

std::string BookmarkNamer::name(std::string_view text) {
  std::string stored = to_palm(text);
  // A text stored as it came is cut between UTF-8 characters when it is
  // UTF-8, and between any bytes otherwise.
  const CharacterBoundaries& boundaries = !convert_ && utf8_valid(stored) ? utf8_ : palm_;
  stored.resize(boundaries.fit(stored, bookmark_name_max));
  // The end is looked at in UTF-8, whatever the Palm set writes the
  // punctuation as; the name goes back to the Palm set shortened.
  const std::string cut = from_palm(stored);
  const std::string_view kept = without_trailing_punctuation(cut);
  if (kept.empty() || kept.size() == cut.size()) return stored;
  return to_palm(kept);
}

namespace {

// A heading with what the names are made of.
struct Named {
  std::string text;            // the line without the underscores of emphasis
  HeadingLine shape;           // views into `text`
  int level = 0;               // its part's place among the others, larger parts lower
  std::vector<std::size_t> above;  // the headings of the parts it lies in, nearest first
  std::string identity;        // its text and the texts of the parts it lies in
  std::vector<std::string> forms;  // its names, plainest first
  std::size_t form = 0;
};

// Below every part: a heading that names no part (a poem's title, a line a
// pattern matched) lies in parts but holds none.
constexpr int no_part_level = 2 * (scene_rank + 1);

// A numeral alone after a titled heading of its rank ("I. A SCANDAL IN
// BOHEMIA", then "I.") numbers the sections within it: it stands half a
// rank lower.
int level_of(const HeadingLine& h, int largest) {
  if (h.rank == 0) return no_part_level;
  if (h.matter) return 2 * largest;
  return 2 * h.rank + (h.keyword.empty() && h.title.empty() ? 1 : 0);
}

// `a` and `b` with a blank between them, or whichever is not empty; a
// prefix that ends in a full stop takes no blank.
std::string spaced(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!a.empty() && !b.empty() && a.back() != '.') out += ' ';
  out += b;
  return out;
}

std::string numeral_as_digits(const HeadingLine& h) {
  return h.in_words ? std::to_string(h.number) : std::string(h.numeral);
}

// `text` without its words of three letters or fewer but the last ("THE
// LIGHT AND THE SEA" gives "LIGHT SEA").
std::string long_words(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(i, end - i);
    if (line_characters(word) > 3 || end == text.size()) out = spaced(out, word);
    i = end + 1;
  }
  return out;
}

// The heading's part, made short: "Ch 21", "Book 2", "XIV", "Ep".
std::string short_part(const Named& n) {
  const HeadingLine& h = n.shape;
  if (h.rank == 0) return n.text;
  const std::string keyword = h.keyword.empty() ? std::string() : keyword_abbreviation(h.keyword);
  return spaced(keyword, h.numeral.empty() ? std::string() : numeral_as_digits(h));
}

// The heading's part as the prefix of the parts below it: "B2", "P1", "Ep",
// "IV." (a numeral alone: "IV.II" is section II of IV).
std::string prefix_of(const Named& n) {
  const HeadingLine& h = n.shape;
  if (h.rank == 0) return std::string(n.text.substr(0, std::min<std::size_t>(n.text.size(), 4)));
  if (h.keyword.empty()) return std::string(h.numeral) + ".";
  if (h.numeral.empty()) return keyword_abbreviation(h.keyword);
  return capital_initial(h.keyword) + std::to_string(h.number);
}

void add_form(Named& n, std::string form) {
  if (n.forms.empty() || n.forms.back() != form) n.forms.push_back(std::move(form));
}

void make_forms(std::vector<Named>& named, BookmarkNamer& namer) {
  for (Named& n : named) {
    const HeadingLine& h = n.shape;
    add_form(n, n.text);
    if (h.rank == 0) {
      // A heading that names no part (a poem's title) is told apart by its
      // long words, then by the parts it lies in.
      add_form(n, long_words(n.text));
      if (!n.above.empty()) add_form(n, spaced(prefix_of(named[n.above.front()]), long_words(n.text)));
      continue;
    }
    if (h.in_words) {
      if (h.numeral_first) {
        add_form(n, spaced(spaced(h.keyword, std::to_string(h.number)), h.title));
      } else {
        const std::size_t at = static_cast<std::size_t>(h.numeral.data() - n.text.data());
        std::string s = n.text.substr(0, at);
        s += std::to_string(h.number);
        s += n.text.substr(at + h.numeral.size());
        add_form(n, std::move(s));
      }
      // A cut inside the number in words would lose the number: the
      // numerals come first then.
      const auto end_of = [&](std::string_view part) {
        return static_cast<std::size_t>(part.data() - n.text.data()) + part.size();
      };
      const std::size_t number_end = std::max(end_of(h.numeral), end_of(h.keyword));
      if (n.forms.size() > 1 && namer.stored_size(n.text.substr(0, number_end)) > bookmark_name_max) n.form = 1;
    }
    const std::string part = short_part(n);
    add_form(n, spaced(part, h.title));
    if (n.above.empty()) continue;
    add_form(n, spaced(prefix_of(named[n.above.front()]), part));
    std::string chain;
    for (auto it = n.above.rbegin(); it != n.above.rend(); ++it) chain += prefix_of(named[*it]);
    add_form(n, spaced(chain, part));
  }
}

// The parts each heading lies in. A part beside the numbered ones (an
// epilogue) stands at the level of the book's largest numbered parts.
void place(std::vector<Named>& named) {
  int largest = chapter_rank;
  for (const Named& n : named) {
    if (n.shape.rank > 0 && !n.shape.matter) largest = std::min(largest, n.shape.rank);
  }
  std::vector<std::size_t> open;  // the parts the next heading may lie in, largest first
  for (std::size_t i = 0; i < named.size(); ++i) {
    Named& n = named[i];
    n.level = level_of(n.shape, largest);
    while (!open.empty() && named[open.back()].level >= n.level) open.pop_back();
    n.above.assign(open.rbegin(), open.rend());
    // A prologue or a preface may hold chapters, but no poem lies in it.
    if (n.shape.rank == 0) {
      std::erase_if(n.above, [&](std::size_t a) { return named[a].shape.matter; });
    }
    n.identity = n.text;
    for (std::size_t a : n.above) n.identity += '\x1F' + named[a].text;
    if (n.level < no_part_level) open.push_back(i);
  }
}

}  // namespace

std::vector<std::string> heading_names(const std::vector<std::string>& lines, BookmarkNamer& namer) {
  std::vector<Named> named(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    named[i].text = std::string(without_emphasis(lines[i]));
    if (named[i].text.empty()) named[i].text = lines[i];
    named[i].shape = read_heading(named[i].text);
  }
  place(named);
  make_forms(named, namer);

  // The last resort, which no clash survives: the heading's place among
  // the headings, before its plainest form.
  for (std::size_t i = 0; i < named.size(); ++i) {
    add_form(named[i], spaced(std::to_string(i + 1), named[i].forms.back()));
  }

  std::vector<std::string> names(named.size());
  // Each round gives the headings whose names clash with those of other
  // headings their next form; the forms run out after a few rounds.
  for (;;) {
    std::map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t i = 0; i < named.size(); ++i) {
      names[i] = namer.name(named[i].forms[named[i].form]);
      by_name[names[i]].push_back(i);
    }
    bool changed = false;
    for (const auto& clash : by_name) {
      const std::vector<std::size_t>& members = clash.second;
      if (members.size() < 2) continue;
      const bool same = std::all_of(members.begin(), members.end(), [&](std::size_t i) {
        return named[i].identity == named[members.front()].identity;
      });
      if (same) continue;
      for (std::size_t i : members) {
        if (named[i].form + 1 < named[i].forms.size()) {
          ++named[i].form;
          changed = true;
        }
      }
    }
    if (!changed) return names;
  }
}

}  // namespace palmdoc
