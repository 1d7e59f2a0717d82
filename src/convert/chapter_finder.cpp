// Chapter bookmarks: the finder's line splitting, offsets and window, and
// the stage that shows it the text.
#include "convert/chapter_finder.h"

#include <algorithm>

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

// A block of this many lines without a heading among them is prose too
// (a paragraph of short lines, a stanza).
constexpr std::size_t prose_block_lines = 3;

constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t form_feed = 0x0C;
constexpr std::uint8_t byte_order_mark[3] = {0xEF, 0xBB, 0xBF};

}  // namespace

ChapterFinder::ChapterFinder(bool strip, const ChapterPattern* pattern, std::string palm_charset)
    : strip_(strip),
      pattern_(pattern),
      palm_charset_(std::move(palm_charset)),
      room_(pattern != nullptr ? pattern_line_room : rule_line_room),
      rule_(pattern == nullptr || pattern->adds_to_rule()) {
  if (!palm_charset_.empty() && !charset_is_utf8(palm_charset_)) {
    convert_lines_ = to_utf8_.open(palm_charset_, "UTF-8", CharsetDirection::decoding);
  }
}

// A line of the stored text in UTF-8: as it is when the text is stored in
// UTF-8 or as it came, converted from the Palm character set otherwise.
const std::string& ChapterFinder::as_text(std::string_view stored) {
  line_text_.assign(stored);
  if (!convert_lines_) return line_text_;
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
    std::size_t j = i + 1;
    while (j < length && bytes[j] > 0x0D) ++j;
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

void ChapterFinder::add(const std::string& trimmed, std::uint32_t offset) {
  found_.push_back({heading_bookmark_name(trimmed, palm_charset_), offset});
}

void ChapterFinder::line_end() {
  const std::string_view trimmed = trim_blanks(current_);
  // The pattern sees the whole line, the rule the line without its blanks.
  const std::string_view full = current_blank_ ? std::string_view{} : std::string_view{as_text(current_)};
  const bool matched = pattern_ != nullptr && !current_blank_ && pattern_->matches(full);
  if (!rule_) {
    if (matched) add(std::string(trimmed), static_cast<std::uint32_t>(current_offset_));
  } else if (!body_ended_) {
    Line line;
    line.blank = current_blank_;
    line.whole = current_whole_;
    line.offset = static_cast<std::uint32_t>(current_offset_);
    line.matched = matched;
    const std::string_view text = trim_blanks(full);
    const std::size_t characters = line_characters(text);
    line.long_line = !current_whole_ || characters >= prose_line_length;
    line.short_line = current_whole_ && characters <= heading_line_limit;
    if (!current_blank_) line.stored = std::string(trimmed);
    if (current_whole_ && !current_blank_) {
      line.text = std::string(text);
      line.rank = heading_rank(text);
      line.marker = static_cast<int>(body_marker(text));
    }
    window_.push_back(std::move(line));
    while (window_.size() > lookahead_lines) decide_front();
  }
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
}

// Settles the first line of the window: a marker of the body, or a heading
// or not.
void ChapterFinder::decide_front() {
  const Line& line = window_.front();
  if (line.marker == static_cast<int>(BodyMarker::body_ends)) {
    // The licence follows; nothing after this line is the book's.
    body_ended_ = true;
    window_.clear();
    return;
  }
  if (line.marker == static_cast<int>(BodyMarker::body_starts)) {
    // What came before was the header.
    found_.clear();
    after_blank_ = true;
    window_.pop_front();
    return;
  }
  if (line.matched || (line.rank > 0 && after_blank_ && is_heading(0))) add(line.stored, line.offset);
  after_blank_ = line.blank;
  window_.pop_front();
}

// Whether the line at `i` of the window, which reads like a heading and
// follows a blank line, stands like one: a blank line or one short title
// line and a blank line after it, and then prose before any other heading.
// A heading of a smaller part right after it ("BOOK I", then "CHAPTER I")
// counts as prose when that one is a heading itself. Beyond the window the
// text is taken for prose as long as it goes on.
bool ChapterFinder::is_heading(std::size_t i) const {
  const Line& heading = window_[i];
  std::size_t j = i + 1;
  if (j >= window_.size()) return !finished_;
  if (!window_[j].blank) {
    const Line& title = window_[j];
    if (!title.short_line || title.rank > 0 || title.marker != 0) return false;
    ++j;
    if (j >= window_.size()) return !finished_;
    if (!window_[j].blank) return false;
  }
  std::size_t block = 0;
  for (std::size_t k = j; k < window_.size(); ++k) {
    const Line& line = window_[k];
    if (line.blank) {
      block = 0;
      continue;
    }
    if (line.marker != 0) return false;
    if (line.rank > 0) return block == 0 && line.rank > heading.rank && is_heading(k);
    if (line.long_line || ++block >= prose_block_lines) return true;
  }
  return !finished_;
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
  if (records + finder_.bookmarks().size() > max_text_records) return failed(Failure::too_large, text_path_);
  return {};
}

}  // namespace palmdoc
