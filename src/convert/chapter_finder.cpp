// Chapter bookmarks: the finder's line splitting, offsets and window, and
// the stage that shows it the text.
#include "convert/chapter_finder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/chapter_names.h"
#include "convert/chapter_rule.h"
#include "format/doc_layout.h"

namespace palmdoc {

namespace {

// Lines after a possible heading that the built-in rule may look at: enough
// for a heading, its title, an epigraph and the start of the prose.
constexpr std::size_t lookahead_lines = 40;

// Bytes kept of a line: the built-in rule needs no more than a heading's
// length; a pattern is matched against the first 64 KiB of a line.
constexpr std::size_t rule_line_room = 4 * heading_line_limit;
constexpr std::size_t pattern_line_room = 64 * 1024;

// A line this long (in characters) is prose, not a heading, a title or an
// entry of a table of contents.
constexpr std::size_t prose_line_length = 50;

// This many lines after a heading, short as they may be (a paragraph of
// short lines, a stanza, the short speeches of a play), are prose too:
// the entries of a contents page have a title line at most between them.
constexpr std::size_t prose_lines = 3;

// The bytes of a heading's line kept for its name: a name holds 15 bytes,
// and its compact forms take the keyword, the number and the title from
// the start of the line.
constexpr std::size_t found_text_room = 4 * heading_line_limit;

// A line shorter than this (in characters) is a line of verse, a longer one
// a line of prose (a line of verse has up to six feet, some forty
// characters; prose is wrapped at 60 to 78 columns, or not at all); and a
// poem's title is at most this long.
constexpr std::size_t verse_line_length = 60;
constexpr std::size_t poem_title_length = 60;

// The lines after a "*** START OF" line that may hold credits; credits take
// a paragraph or two, and the window's length is added since the start of
// the work is decided that far behind the lines read.
constexpr std::size_t credit_watch_lines = 2 * lookahead_lines;

// A table of contents has ended after this many lines of prose in a row
// (an entry's summary takes one or two), or at a paragraph this long (a
// joined paragraph of --reflow).
constexpr std::size_t contents_prose_lines = 3;
constexpr std::size_t contents_paragraph_length = 200;

constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t form_feed = 0x0C;
constexpr std::uint8_t byte_order_mark[3] = {0xEF, 0xBB, 0xBF};

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

std::uint64_t load_word(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

bool all_ascii(std::string_view s) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) seen |= load_word(s.data() + i);
  for (; i < s.size(); ++i) seen |= static_cast<std::uint8_t>(s[i]);
  return (seen & highs) == 0;
}

// How many bytes from `bytes` on are above 0x0D (no line end or control
// byte), eight at a time. In each word the lowest byte below 0x0E is the
// first to set its high bit in the test: a borrow runs only upwards, from a
// byte that is below 0x0E itself.
std::size_t bytes_above_controls(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const std::uint64_t w = load_word(bytes + i);
    const std::uint64_t low = (w - ones * 0x0E) & ~w & highs;
    if (low != 0) return i + static_cast<std::size_t>(std::countr_zero(low)) / 8;
  }
  while (i < length && bytes[i] > 0x0D) ++i;
  return i;
}

}  // namespace

ChapterFinder::ChapterFinder(bool strip, const ChapterPattern* pattern, std::string palm_charset)
    : strip_(strip),
      pattern_(pattern),
      palm_charset_(std::move(palm_charset)),
      room_(pattern != nullptr ? pattern_line_room : rule_line_room),
      rule_(pattern == nullptr || pattern->adds_to_rule()),
      window_(lookahead_lines + 1) {
  if (!palm_charset_.empty() && !charset_is_utf8(palm_charset_)) {
    convert_lines_ = to_utf8_.open(palm_charset_, "UTF-8", CharsetDirection::decoding);
  }
}

// A line of the stored text in UTF-8: as it is when the text is stored in
// UTF-8 or as it came, converted from the Palm character set otherwise.
std::string_view ChapterFinder::as_text(std::string_view stored) {
  if (!convert_lines_) return stored;
  // ASCII is ASCII in every Palm set: most lines need no conversion.
  line_ascii_ = all_ascii(stored);
  if (line_ascii_) return stored;
  line_text_.assign(stored);
  converted_.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stored.data());
  if (to_utf8_.convert(bytes, stored.size(), converted_) && to_utf8_.finish(converted_)) {
    line_text_.assign(converted_.begin(), converted_.end());
  }
  return line_text_;
}

void ChapterFinder::feed(const std::uint8_t* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    // Line ends and control bytes one at a time, and so a line up to its
    // first non-blank character; the rest of a line in one piece.
    if (bytes[i] <= 0x0D || pending_cr_ || current_blank_) {
      take(bytes[i++], raw_++);
      continue;
    }
    const std::size_t j = i + 1 + bytes_above_controls(bytes + i + 1, length - i - 1);
    rest_of_line(bytes + i, j - i);
    i = j;
  }
}

// Bytes of a line after its first non-blank character, with no line end or
// control byte among them.
void ChapterFinder::rest_of_line(const std::uint8_t* bytes, std::size_t length) {
  const std::size_t room = room_ - std::min(room_, current_.size());
  current_.append(reinterpret_cast<const char*>(bytes), std::min(room, length));
  if (length > room) current_whole_ = false;
  raw_ += length;
  if (strip_) stored_ += length;
}

// One byte of the text as it goes to the records. Lines end as cleanup ends
// them (CR LF, a lone CR, LF, a form feed), with or without cleanup; the
// offsets count the bytes cleanup keeps, or every byte without it.
void ChapterFinder::take(std::uint8_t c, std::uint64_t raw_offset) {
  if (pending_cr_) {
    pending_cr_ = false;
    // CR LF, or a lone CR: one line feed once cleaned.
    if (strip_) ++stored_;
    line_end();
    if (c == line_feed) return;
  }
  if (c == carriage_return) {
    pending_cr_ = true;
    return;
  }
  if (c == line_feed || c == form_feed) {
    if (strip_) ++stored_;
    line_end();
    return;
  }
  // Cleanup drops these; without it they stay in the text but in no name.
  if (c <= 0x08) return;
  character(c, strip_ ? stored_ : raw_offset);
  if (strip_) ++stored_;
}

void ChapterFinder::character(std::uint8_t c, std::uint64_t offset) {
  // A byte-order mark before the first line is no part of it.
  if (first_line_ && current_.empty() && bom_seen_ < sizeof byte_order_mark && c == byte_order_mark[bom_seen_]) {
    ++bom_seen_;
    return;
  }
  if (current_blank_ && c != ' ' && c != '\t') {
    current_blank_ = false;
    current_offset_ = offset;
  }
  if (current_.size() < room_) {
    current_.push_back(static_cast<char>(c));
  } else {
    current_whole_ = false;
  }
}

ChapterFinder::Line& ChapterFinder::LineWindow::next_slot() {
  Line& line = slots_[(head_ + count_) % slots_.size()];
  std::string text = std::move(line.text);
  text.clear();
  line = Line();
  line.text = std::move(text);
  return line;
}

// The line just ended, as the window keeps it, into `line` (a slot with no
// text).
void ChapterFinder::read_line(std::string_view full, Line& line) {
  line.blank = current_blank_;
  line.whole = current_whole_;
  line.offset = static_cast<std::uint32_t>(current_offset_);
  line.blanks_before = blank_run_;
  const std::string_view text = trim_blanks(full);
  line.characters = line_ascii_ ? text.size() : line_characters(text);
  line.long_line = !current_whole_ || line.characters >= prose_line_length;
  line.short_line = current_whole_ && line.characters <= heading_line_limit;
  if (current_blank_ || !current_whole_) return;
  line.marker = static_cast<int>(body_marker(text));
  line.entry = is_contents_entry(text);
  // Credits follow the start of the body closely; only the lines near it
  // are looked at for them.
  if (line.marker == static_cast<int>(BodyMarker::body_starts)) credit_lines_ = credit_watch_lines;
  if (credit_lines_ > 0) {
    --credit_lines_;
    line.credit = is_credit_line(text);
  }
  // Only a short line can be a heading, a title or a contents title; a
  // long one is kept for an entry's words only.
  if (line.short_line || line.entry) line.text.assign(text.substr(0, found_text_room));
  if (!line.short_line) return;
  if (!line.entry) {
    const HeadingLine heading = read_heading(text);
    line.rank = heading.rank;
    line.numeral_alone = heading.rank > 0 && heading.keyword.empty() && heading.title.empty();
  }
  line.capitals = all_capitals(text);
  line.contents_title = is_contents_title(text);
}

void ChapterFinder::line_end() {
  // The pattern sees the whole line, the rule the line without its blanks.
  // Whether it is ASCII is known only when it is converted to be read.
  line_ascii_ = false;
  const std::string_view full = current_blank_ ? std::string_view{} : as_text(current_);
  const bool matched = pattern_ != nullptr && !current_blank_ && pattern_->matches(full);
  if (!rule_) {
    if (matched) {
      found_.push_back({std::string(trim_blanks(full).substr(0, found_text_room)),
                        static_cast<std::uint32_t>(current_offset_)});
    }
  } else if (!body_ended_) {
    Line& line = window_.next_slot();
    read_line(full, line);
    line.matched = matched;
    if (matched && line.text.empty()) line.text.assign(trim_blanks(full).substr(0, found_text_room));
    window_.commit();
    while (window_.size() > lookahead_lines) decide_front();
  }
  blank_run_ = current_blank_ ? blank_run_ + 1 : 0;
  current_.clear();
  current_whole_ = true;
  current_blank_ = true;
  first_line_ = false;
}

void ChapterFinder::finish() {
  if (finished_) return;
  finished_ = true;
  if (pending_cr_) {
    pending_cr_ = false;
    if (strip_) ++stored_;
    line_end();
  } else if (!current_.empty() || !current_blank_) {
    line_end();
  }
  while (!window_.empty()) decide_front();
  name_bookmarks();
}

// Settles the first line of the window: a marker of the body, the start of
// the work, a line of a contents page, or a heading or not.
void ChapterFinder::decide_front() {
  const Line& line = window_.front();
  if (line.marker == static_cast<int>(BodyMarker::body_ends)) {
    // The licence follows; nothing after this line is the book's.
    if (work_start_) licence_start_ = line.offset;
    body_ended_ = true;
    window_.clear();
    return;
  }
  if (line.marker == static_cast<int>(BodyMarker::body_starts)) {
    // What came before was the header.
    found_.clear();
    poem_titles_.clear();
    held_.clear();
    held_poems_.clear();
    listed_.clear();
    listed_poems_.clear();
    verse_characters_ = prose_characters_ = 0;
    drama_ = false;
    in_contents_ = false;
    seeking_work_ = true;
    in_credits_ = false;
    work_start_.reset();
    after_blank_ = true;
    window_.pop_front();
    return;
  }
  if (seeking_work_) {
    if (line.blank) {
      in_credits_ = false;
    } else if (in_credits_ || line.credit) {
      in_credits_ = true;
    } else {
      work_start_ = line.offset;
      seeking_work_ = false;
    }
  }
  if (!line.blank) (line.characters < verse_line_length ? verse_characters_ : prose_characters_) += line.characters;
  follow_contents(line);
  if (!line.contents_title) {
    // Within a contents page, what looks like a heading is held back: it is
    // an entry once the body starts, and a heading only if the contents
    // never end.
    if (line.matched || (line.rank > 0 && after_blank_ && is_heading(0))) {
      (in_contents_ ? held_ : found_).push_back({line.text, line.offset});
      drama_ = drama_ || (!in_contents_ && (line.rank == act_rank || line.rank == scene_rank));
    } else if (line.rank == 0 && after_blank_ && is_poem_title(0)) {
      (in_contents_ ? held_poems_ : poem_titles_).push_back({line.text, line.offset});
    }
  }
  after_blank_ = line.blank;
  window_.pop_front();
}

namespace {

// A contents entry and a heading name the same part when the words of one
// begin with all the words of the other ("chapter i" and "chapter i the
// storm").
// The heading of a contents page's column of page numbers.
bool is_column_title(const std::string& key) {
  for (const char* title : {"page", "pages", "pag", "p", "seite", "pagina", "pagine", "стр", "страница"}) {
    if (key == title) return true;
  }
  return false;
}

bool same_part(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  return longer.compare(0, shorter.size(), shorter) == 0 &&
         (longer.size() == shorter.size() || longer[shorter.size()] == ' ');
}

}  // namespace

// Passing a table of contents: it starts at its title, notes its first
// entry, and ends where that entry comes again as a heading (the body
// starts there) or where prose shows it has ended.
void ChapterFinder::follow_contents(const Line& line) {
  if (line.contents_title) {
    if (in_contents_) end_contents();
    in_contents_ = true;
    first_entry_.clear();
    contents_prose_ = 0;
    return;
  }
  if (!in_contents_ || line.blank) return;
  const bool entry = line.rank > 0 || line.entry;
  if (entry || (line.short_line && first_entry_.empty())) {
    const std::string key = heading_key(line.text);
    if (key.empty() || (first_entry_.empty() && is_column_title(key))) return;
    contents_prose_ = 0;
    if (first_entry_.empty()) {
      first_entry_ = key;
      return;
    }
  }
  if (!first_entry_.empty() && !line.entry && line.short_line && same_part(heading_key(line.text), first_entry_)) {
    // The first entry again: the body starts here.
    end_contents();
    return;
  }
  if (entry) return;
  if (!line.long_line) {
    contents_prose_ = 0;
  } else if (++contents_prose_ >= contents_prose_lines || line.characters >= contents_paragraph_length) {
    end_contents();
  }
}

// The contents have ended where the body starts. What they held back is
// decided at the end of the text: an entry that the body has again as a
// heading is the contents' own; anything else (a preface the contents do
// not list) is a heading.
void ChapterFinder::end_contents() {
  in_contents_ = false;
  listed_.insert(listed_.end(), held_.begin(), held_.end());
  listed_poems_.insert(listed_poems_.end(), held_poems_.begin(), held_poems_.end());
  held_.clear();
  held_poems_.clear();
}

namespace {

// The headings of `listed` that none of `found` after it repeats.
std::vector<ChapterFinder::Found> unrepeated(const std::vector<ChapterFinder::Found>& listed,
                                             const std::vector<ChapterFinder::Found>& found) {
  std::vector<ChapterFinder::Found> kept;
  for (const ChapterFinder::Found& l : listed) {
    const std::string key = heading_key(l.text);
    const bool repeated = std::any_of(found.begin(), found.end(), [&](const ChapterFinder::Found& f) {
      return f.offset > l.offset && same_part(heading_key(f.text), key);
    });
    if (!repeated) kept.push_back(l);
  }
  return kept;
}

void by_offset(std::vector<ChapterFinder::Found>& found) {
  std::stable_sort(found.begin(), found.end(),
                   [](const ChapterFinder::Found& a, const ChapterFinder::Found& b) { return a.offset < b.offset; });
}

}  // namespace

// Whether the line at `i` of the window, which reads like a heading and
// follows a blank line, stands like one: a blank line or one short title
// line and a blank line after it, and then prose before any other heading
// or contents entry. A heading of a smaller part after it ("BOOK I", then
// "CHAPTER I", perhaps with an epigraph between; "I. A SCANDAL IN
// BOHEMIA", then the numeral alone of its first section) counts as prose
// when that one is a heading itself.
// Beyond the window the text is taken for prose as long as it goes on.
bool ChapterFinder::is_heading(std::size_t i) const {
  const Line& heading = window_[i];
  std::size_t j = i + 1;
  if (j >= window_.size()) return !finished_;
  if (!window_[j].blank) {
    const Line& title = window_[j];
    if (!title.short_line || title.rank > 0 || title.marker != 0 || title.entry || title.contents_title) {
      return false;
    }
    ++j;
    if (j >= window_.size()) return !finished_;
    if (!window_[j].blank) return false;
  }
  std::size_t lines = 0;
  bool after_blank = true;
  for (std::size_t k = j; k < window_.size(); ++k) {
    const Line& line = window_[k];
    if (line.blank) {
      after_blank = true;
      continue;
    }
    if (line.marker != 0 || line.entry || line.contents_title) return false;
    if (line.rank > 0) {
      const bool smaller = line.rank > heading.rank || (line.numeral_alone && !heading.numeral_alone);
      return after_blank && smaller && is_heading(k);
    }
    if (line.long_line || ++lines >= prose_lines) return true;
    after_blank = false;
  }
  return !finished_;
}

// Whether the line at `i`, after a blank line, is the title of a poem: a
// short line that does not start with a small letter or end as a clause
// does, in capitals (not ending in a full stop, as a speaker's name in a
// play does) or after two blank lines; then a blank line and a stanza of
// two lines or more, none longer than a heading, most of them short.
bool ChapterFinder::is_poem_title(std::size_t i) const {
  const Line& title = window_[i];
  if (!title.whole || title.blank || title.marker != 0 || title.entry || title.contents_title ||
      title.characters > poem_title_length || starts_small(title.text)) {
    return false;
  }
  const char last = title.text.back();
  if (last == ',' || last == ';' || last == ':' || last == '-') return false;
  if (!(title.blanks_before >= 2 || (title.capitals && last != '.'))) return false;
  std::size_t j = i + 1;
  if (j >= window_.size() || !window_[j].blank) return false;
  while (j < window_.size() && window_[j].blank) ++j;
  std::size_t lines = 0, short_lines = 0;
  for (; j < window_.size() && !window_[j].blank; ++j) {
    const Line& verse = window_[j];
    if (verse.rank > 0 || verse.marker != 0 || verse.entry || !verse.short_line) return false;
    ++lines;
    short_lines += verse.characters < verse_line_length ? 1 : 0;
  }
  return lines >= 2 && 2 * short_lines >= lines;
}

// The bookmarks from what was found: the headings, the poems' titles when
// the book is mostly verse (and no play), named together; and the frame of
// a Gutenberg text when asked for.
void ChapterFinder::name_bookmarks() {
  // Contents that never ended were no contents.
  found_.insert(found_.end(), held_.begin(), held_.end());
  poem_titles_.insert(poem_titles_.end(), held_poems_.begin(), held_poems_.end());
  held_.clear();
  held_poems_.clear();
  const std::vector<Found> listed = unrepeated(listed_, found_);
  found_.insert(found_.end(), listed.begin(), listed.end());
  by_offset(found_);
  const std::vector<Found> listed_poems = unrepeated(listed_poems_, poem_titles_);
  poem_titles_.insert(poem_titles_.end(), listed_poems.begin(), listed_poems.end());
  by_offset(poem_titles_);
  std::vector<Found> all = found_;
  std::size_t chapters = 0;
  for (const Found& f : found_) chapters += heading_rank(f.text) >= chapter_rank ? 1u : 0u;
  const bool poems = !drama_ && poem_titles_.size() >= 2 && verse_characters_ > prose_characters_ &&
                     poem_titles_.size() * 2 >= chapters;
  if (poems) {
    all.insert(all.end(), poem_titles_.begin(), poem_titles_.end());
    by_offset(all);
  }
  std::vector<std::string> lines;
  lines.reserve(all.size());
  for (const Found& f : all) lines.push_back(f.text);
  BookmarkNamer namer(palm_charset_);
  const std::vector<std::string> names = heading_names(lines, namer);
  bookmarks_.clear();
  if (mark_frame_ && work_start_) bookmarks_.push_back({"Start", *work_start_});
  for (std::size_t k = 0; k < all.size(); ++k) bookmarks_.push_back({names[k], all[k].offset});
  if (mark_frame_ && licence_start_) bookmarks_.push_back({"Licence", *licence_start_});
  std::stable_sort(bookmarks_.begin(), bookmarks_.end(),
                   [](const Bookmark& a, const Bookmark& b) { return a.offset < b.offset; });
}

ChapterSource::ChapterSource(TextSource& inner, ChapterFinder& finder, std::size_t record_size,
                             std::string text_path)
    : inner_(inner), finder_(finder), record_size_(record_size), text_path_(std::move(text_path)) {}

ConversionResult ChapterSource::read_some(std::uint8_t* out, std::size_t length, std::size_t& got) {
  got = 0;
  if (ConversionResult r = inner_.read_some(out, length, got); !r.ok()) return r;
  finder_.feed(out, got);
  passed_ += got;
  if (got < length) finder_.finish();
  // Every bookmark is a record of its own, after the text records.
  const std::uint64_t records = (passed_ + record_size_ - 1) / record_size_;
  if (records + finder_.found_so_far() > max_text_records) return failed(Failure::too_large, text_path_);
  return {};
}

}  // namespace palmdoc
