// The reflow stage of the encoder: joins the lines of hard-wrapped
// paragraphs (reflow.h decides which breaks) on the text's way to cleanup,
// the bookmark tags and the records.
//
// It streams, a section at a time. A section ends before the first blank
// line, or line that begins with white space, once the section holds 64 Ki
// bytes that are not white space; when the text ends within another 16 Ki
// such bytes, the section runs to the end instead. The section is decided
// whole, with its own statistics, and passed on. Where a section ends
// depends only on the blank lines, the lines' first bytes and the count of
// bytes that are not white space, none of which the reflow changes, so that
// a second reflow cuts its sections at the same places and finds each one
// already reflowed; the line break before a section's first line is kept.
//
// Memory stays flat: a section that finds no such line within 1 Mi bytes
// that are not white space ends at its next line anyway (its last line
// then opens the next section, so the break between them is still
// decided), and a line longer than 1 MB is passed on as it comes, keeping
// its line ends. Only these two, a run of 1 Mi bytes without a blank or
// indented line and a line of more than 1 MB (or a paragraph joined into
// one), can make a second reflow differ from the first.
//
// Line ends: any run of CRs followed by a LF is one line end (texts
// converted twice end their lines with CR CR LF), and every line end the
// stage writes is a LF. A CR elsewhere is a byte of its line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/reflow.h"
#include "io/text_source.h"
#include "io/text_stage.h"

namespace palmdoc {

class ReflowTextSource final : public TextStage<std::string> {
 public:
  // `utf8`: widths count UTF-8 characters (see reflow.h).
  ReflowTextSource(TextSource& inner, bool utf8);

  // Line breaks between two non-blank lines, joined and kept; complete once
  // the text is read to its end.
  std::uint64_t joined() const { return joined_; }
  std::uint64_t kept() const { return kept_; }

 private:
  ConversionResult make(const std::uint8_t* bytes, std::size_t length, bool last) override;
  void take(const std::uint8_t* bytes, std::size_t length);
  void append_to_line(std::string_view bytes);
  void end_line(bool terminated);
  void pass_section(std::size_t count, bool carry_last);
  bool decide_again(std::size_t count, std::size_t base);
  void describe_written(std::size_t count, std::size_t base);
  void count_breaks(std::size_t count, std::size_t passed, bool carry_last);
  void drop_passed(std::size_t passed);
  void write_section(std::size_t count, std::size_t& last_start);
  void pass_all();
  void start_passing();
  void emit(const char* bytes, std::size_t length) { made_.append(bytes, length); }
  // Whether held line i is joined to the line above it.
  bool joined_above(std::size_t i) const { return i == 0 ? first_joined_ : breaks_[i - 1] != ReflowBreak::keep; }

  bool utf8_;

  std::size_t crs_ = 0;          // CRs read and not yet known to end a line
  bool passing_ = false;         // a line too long to hold is passed on as it comes

  // The lines held: their bytes back to back (the line being read after
  // them, from line_start_), where each ends in held_, and the bytes that
  // are not white space up to each one's end.
  std::string held_;
  std::size_t held_base_ = 0;    // where the first held line starts; the bytes before it are passed on
  std::size_t line_start_ = 0;
  std::vector<std::size_t> held_ends_;
  std::vector<ReflowLine> held_lines_;  // as they came; their text is pointed at when they are decided
  std::vector<std::uint64_t> held_solid_;
  bool held_last_terminated_ = true;
  std::size_t cut_ = 0;          // where the section ends, when found (0: not yet)
  bool first_joined_ = false;    // the first held line is joined to the line passed on before it

  // The decisions' working space: the section's lines and breaks, and the
  // lines of the section as written (the first held line of each, and
  // where each starts in made_).
  std::vector<std::string_view> views_;
  std::vector<ReflowBreak> breaks_;
  std::vector<ReflowLine> written_;
  std::vector<std::size_t> written_first_;
  std::vector<std::size_t> written_start_;
  std::vector<ReflowBreak> written_breaks_;

  std::uint64_t joined_ = 0;
  std::uint64_t kept_ = 0;
};

}  // namespace palmdoc
