// Chapter bookmarks found in the text itself. The stage sits last before the
// record cutter (after the bookmark tags are taken out) and passes the text
// on unchanged; on the way it splits the text into lines, counts where each
// lies in the stored text (after cleanup, when the records are cleaned), and
// sets a bookmark at the first non-blank character of every heading. Each
// line is read in UTF-8, converted from the Palm character set the text is
// stored in, so that the rule and a user's pattern see the text's own
// characters.
//
// A heading is either a line that the user's pattern (chapter_pattern.h)
// matches, or a line that the built-in rule takes for a heading
// (chapter_rule.h) where it stands: after a blank line or at the start of
// the book's body; then a blank line, or one short title line and a blank
// line; and then prose before another heading, since that is what tells a
// chapter's heading from an entry of the table of contents, which is
// followed by the next entry (or by an entry that carries a page number).
// After a contents title ("CONTENTS"), nothing is a heading until the first
// entry of the contents comes again, the start of the body, or until a run
// of prose shows the contents are over: a heading listed in the contents
// gets its bookmark in the body only. (Contents that run to the end of the
// text were none: what they held back are headings after all.)
//
// In a book that is mostly verse, the title of each poem is a heading too:
// a short line in capitals, or after two blank lines, then a blank line
// and a stanza. Whether the book is mostly verse is known at its end, so
// such titles wait there.
//
// Deciding needs the lines after a heading, so the finder holds a window of
// the last few dozen lines (each cut to its first few hundred bytes): its
// memory stays the same however long the text, but for the headings found.
// In a Project Gutenberg text only the body between the header and the
// licence counts; the finder notes where the work starts (the first line
// after the "*** START OF" line and the credits under it) and where the
// licence does, and can set a bookmark at each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
  // it, and names are stored in it.
  ChapterFinder(bool strip, const ChapterPattern* pattern, std::string palm_charset);

  // Sets bookmarks at the start of the work and of the licence of a Project
  // Gutenberg text too: "Start" and "Licence".
  void mark_frame() { mark_frame_ = true; }

  void feed(const std::uint8_t* bytes, std::size_t length);
  // The text has ended; idempotent.
  void finish();

  // The bookmarks, in offset order; known after finish().
  const std::vector<Bookmark>& bookmarks() const { return bookmarks_; }
  // The bookmarks the text has given so far, at least (a poem's title waits
  // for the end); what the record limit is checked against on the way.
  std::size_t found_so_far() const { return found_.size(); }

  // In a Project Gutenberg text, the offset of the first line of the work;
  // none without the "*** START OF" line. Known after finish().
  std::optional<std::uint32_t> work_start() const { return work_start_; }

  // A heading found: its line, trimmed, in UTF-8 (its first few hundred
  // bytes), and its offset.
  struct Found {
    std::string text;
    std::uint32_t offset = 0;
  };

 private:
  struct Line {
    std::string text;           // trimmed, in UTF-8, when it fits the room kept for a line and is short, an entry or matched
    std::uint32_t offset = 0;   // of its first non-blank character in the stored text
    std::size_t characters = 0;
    std::size_t blanks_before = 0;  // blank lines right before it
    bool blank = true;
    bool whole = true;          // the line fitted the room kept
    bool long_line = false;     // as long as a line of prose
    bool short_line = false;    // short enough to be a heading or its title
    bool capitals = false;      // every letter a capital
    bool entry = false;         // a contents entry that carries a page number
    bool contents_title = false;
    bool credit = false;        // opens the credits under a Gutenberg header
    int rank = 0;               // heading_rank, 0 when none
    bool numeral_alone = false; // a heading that is a numeral alone ("IV.")
    int marker = 0;             // a BodyMarker
    bool matched = false;       // the pattern matches it
  };
  // The lines the rule looks ahead at, oldest first, in slots that are
  // used again (with the room their text had), so that a line costs no
  // allocation once the window is full.
  class LineWindow {
   public:
    explicit LineWindow(std::size_t capacity) : slots_(capacity) {}
    // A slot after the last line, as a line with no text; the line counts
    // once committed.
    Line& next_slot();
    void commit() { ++count_; }
    void pop_front() {
      head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
      --count_;
    }
    const Line& front() const { return slots_[head_]; }
    const Line& operator[](std::size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { count_ = 0; }

   private:
    std::vector<Line> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
  };
  void take(std::uint8_t c, std::uint64_t raw_offset);
  void character(std::uint8_t c, std::uint64_t offset);
  void rest_of_line(const std::uint8_t* bytes, std::size_t length);
  void line_end();
  void read_line(std::string_view full, Line& line);
  void decide_front();
  void follow_contents(const Line& line);
  void end_contents();
  bool is_heading(std::size_t i) const;
  bool is_poem_title(std::size_t i) const;
  std::string_view as_text(std::string_view stored);
  void name_bookmarks();

  bool strip_;
  const ChapterPattern* pattern_;
  std::string palm_charset_;
  std::size_t room_;            // bytes kept of each line
  bool rule_;                   // the built-in rule finds headings
  bool mark_frame_ = false;
  bool convert_lines_ = false;  // the stored text is not UTF-8: lines are converted to be read
  CharsetConverter to_utf8_;
  std::vector<std::uint8_t> converted_;
  std::string line_text_;
  bool line_ascii_ = false;     // the line just ended is ASCII (known when it was converted to be read)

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
  std::size_t blank_run_ = 0;   // blank lines before the line being read
  std::size_t credit_lines_ = 0;  // lines still to be looked at for credits

  // The built-in rule's window, and where it stands.
  LineWindow window_;
  bool after_blank_ = true;     // the line before the window's first was blank, or the body starts there
  bool body_ended_ = false;
  // A table of contents being passed: its first entry, and the lines of
  // prose in a row since the last entry.
  bool in_contents_ = false;
  std::string first_entry_;
  std::size_t contents_prose_ = 0;
  // The Gutenberg frame: the work's first line looked for, credits passed.
  bool seeking_work_ = false;
  bool in_credits_ = false;
  std::optional<std::uint32_t> work_start_;
  std::optional<std::uint32_t> licence_start_;
  // The characters of the body in short lines and in long ones: whether the
  // book is mostly verse.
  std::uint64_t verse_characters_ = 0;
  std::uint64_t prose_characters_ = 0;
  bool drama_ = false;          // acts or scenes were found

  std::vector<Found> found_;
  std::vector<Found> poem_titles_;
  std::vector<Found> held_;         // headings within a contents page, until it ends
  std::vector<Found> held_poems_;
  std::vector<Found> listed_;       // what ended contents held back: headings unless the body repeats them
  std::vector<Found> listed_poems_;
  std::vector<Bookmark> bookmarks_;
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
