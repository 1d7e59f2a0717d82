// Chapter bookmarks found in the text itself. The stage sits last before the
// record cutter (after the bookmark tags are taken out) and passes the text
// on unchanged; on the way it splits the text into lines, counts where each
// lies in the stored text (after cleanup, when the records are cleaned), and
// sets a bookmark at the first non-blank character of every heading.
//
// A heading is either a line that the user's pattern (chapter_pattern.h)
// matches, or, without one, a line that the built-in rule takes for a
// heading (chapter_rule.h) where it stands: after a blank line or at the
// start of the book's body; then a blank line, or one short title line and
// a blank line; and then prose before another heading, since that is what
// tells a chapter's heading from an entry of the table of contents, which
// is followed by the next entry. Deciding that needs the lines after a
// heading, so the finder holds a window of the last few dozen lines (each
// cut to its first few hundred bytes): its memory stays the same however
// long the text. In a Project Gutenberg text only the body between the
// header and the licence counts.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "charset/charset_convert.h"
#include "convert/chapter_pattern.h"
#include "convert/conversion.h"
#include "format/bookmark.h"
#include "io/text_source.h"

namespace palmdoc {

class ChapterFinder {
 public:
  // `strip`: the records are cleaned, so offsets count the cleaned text.
  // `pattern`: null for the built-in rule alone. `palm_charset` is the
  // character set of the text as stored, empty when it is stored as it
  // came; the rule and the pattern read each line in UTF-8, converted from
  // it, and it says where a name may be cut.
  ChapterFinder(bool strip, const ChapterPattern* pattern, std::string palm_charset);

  void feed(const std::uint8_t* bytes, std::size_t length);
  // The text has ended; idempotent.
  void finish();

  // The bookmarks found, in offset order (so far, before finish()).
  const std::vector<Bookmark>& bookmarks() const { return found_; }

 private:
  struct Line {
    std::string text;           // trimmed, in UTF-8, when it fits the room kept for a line
    std::string stored;         // the same, as the text stores it
    std::uint32_t offset = 0;   // of its first non-blank character in the stored text
    bool blank = true;
    bool whole = true;          // the line fitted the room kept
    bool long_line = false;     // as long as a line of prose
    bool short_line = false;    // short enough to be a heading or its title
    int rank = 0;               // heading_rank, 0 when none
    int marker = 0;             // a BodyMarker
    bool matched = false;       // the pattern matches it
  };

  void take(std::uint8_t c, std::uint64_t raw_offset);
  void character(std::uint8_t c, std::uint64_t offset);
  void rest_of_line(const std::uint8_t* bytes, std::size_t length);
  void line_end();
  void decide_front();
  bool is_heading(std::size_t i) const;
  void add(const std::string& trimmed, std::uint32_t offset);
  const std::string& as_text(std::string_view stored);

  bool strip_;
  const ChapterPattern* pattern_;
  std::string palm_charset_;
  std::size_t room_;            // bytes kept of each line
  bool rule_;                   // the built-in rule finds headings
  bool convert_lines_ = false;  // the stored text is not UTF-8: lines are converted to be read
  CharsetConverter to_utf8_;
  std::vector<std::uint8_t> converted_;
  std::string line_text_;

  std::uint64_t raw_ = 0;       // bytes fed
  std::uint64_t stored_ = 0;    // bytes cleanup keeps of them
  bool pending_cr_ = false;
  bool finished_ = false;

  // The line being read.
  std::string current_;
  bool current_whole_ = true;
  bool current_blank_ = true;
  std::uint64_t current_offset_ = 0;
  std::size_t bom_seen_ = 0;    // bytes of a byte-order mark at the very start
  bool first_line_ = true;

  // The built-in rule's window, and where it stands.
  std::deque<Line> window_;
  bool after_blank_ = true;     // the line before the window's first was blank, or the body starts there
  bool body_ended_ = false;

  std::vector<Bookmark> found_;
};

// The stage: hands the text on as it is and shows it to the finder. Its
// length is known at the end only, like the bookmark tags' stage, so the
// bookmarks follow the text records. Fails with too_large as soon as the
// text's records and the bookmarks found pass the record limit.
class ChapterSource final : public TextSource {
 public:
  ChapterSource(TextSource& inner, ChapterFinder& finder, std::size_t record_size, std::string text_path);

  bool sized() const override { return false; }
  std::uint64_t size() const override { return 0; }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override;

 private:
  TextSource& inner_;
  ChapterFinder& finder_;
  std::size_t record_size_;
  std::string text_path_;
  std::uint64_t passed_ = 0;
};

}  // namespace palmdoc
