// The reflow stage of the encoder: joins the lines of hard-wrapped
// paragraphs (reflow.h decides which breaks) on the text's way to cleanup,
// the bookmark tags and the records.
//
// It streams. The text is taken block by block (a run of non-blank lines);
// only the first 256 KB are held before anything is passed on, so that the
// wrap width is known from the start. A block longer than 4096 lines or
// 1 MB is decided in pieces, and a line longer than 1 MB is passed on as it
// comes and keeps its line ends; so memory stays flat whatever the text.
//
// Line ends: any run of CRs followed by a LF is one line end (texts
// converted twice end their lines with CR CR LF), and every line end the
// stage writes is a LF. A CR elsewhere is a byte of its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/reflow.h"
#include "io/text_source.h"

namespace palmdoc {

class ReflowTextSource final : public TextSource {
 public:
  // `utf8`: widths count UTF-8 characters (see reflow.h).
  ReflowTextSource(TextSource& inner, bool utf8);

  bool sized() const override { return false; }
  std::uint64_t size() const override { return 0; }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override;

  // Line breaks between two non-blank lines, joined and kept; complete once
  // the text is read to its end.
  std::uint64_t joined() const { return joined_; }
  std::uint64_t kept() const { return kept_; }

 private:
  ConversionResult pull();
  void take(const std::uint8_t* bytes, std::size_t length);
  void end_line(bool terminated);
  void note_width(std::size_t width, bool blank);
  void prime();
  void place_line(const std::string& line, bool terminated);
  void decide_block(bool all);
  void start_passing();
  void emit(const char* bytes, std::size_t length) { out_.insert(out_.end(), bytes, bytes + length); }

  TextSource& inner_;
  bool utf8_;
  ReflowWidths widths_;
  std::vector<std::uint8_t> chunk_;
  std::vector<std::uint8_t> out_;
  std::size_t taken_ = 0;
  bool ended_ = false;

  std::string line_;             // the line being read
  std::size_t crs_ = 0;          // CRs read and not yet known to end a line
  bool passing_ = false;         // a line too long to hold is passed on as it comes
  std::size_t passed_ = 0;       // its bytes so far
  bool previous_open_ = false;   // the last line was non-blank; its width waits for what follows
  std::size_t previous_width_ = 0;

  bool primed_ = false;
  std::vector<std::string> window_;  // the lines held until the wrap width is known
  std::size_t window_bytes_ = 0;

  std::string block_;                // the current block's lines, back to back
  std::vector<std::size_t> ends_;    // where each of them ends in block_
  std::vector<std::size_t> block_widths_;
  bool last_terminated_ = true;      // the block's last line had a line end
  std::vector<std::string_view> views_;
  std::vector<ReflowBreak> breaks_;

  std::uint64_t joined_ = 0;
  std::uint64_t kept_ = 0;
};

}  // namespace palmdoc
