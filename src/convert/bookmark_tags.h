// Bookmark tags: how bookmarks travel inside a text, so that a decoded book
// can be edited and converted again with its bookmarks. Two notations:
//
// - An inline tag "<* name *>" stands where the bookmark points, that is
//   just before the byte at its offset. It holds no line break, and its name
//   runs to the first " *>".
// - End tags: the text may end with tags "<name>", separated only by white
//   space, each on one line. Each sets a bookmark named `name` at every
//   place where `name` occurs in the rest of the text.
//
// A tag's name holds at most bookmark_tag_name_limit bytes (longer ones are
// text); the bookmark keeps as many of its first 15 bytes as make whole
// characters.
//
// A break "<*>" is removed and sets no bookmark. It keeps the text on its two
// sides from being read as a tag together, and after the last end tag it ends
// them: the end tags are the ones after the last break. It is how a decoded
// text keeps its own bytes: the decoder writes a break between the '<' and
// the '*' of every "<*" of the stored text, and one at the end when the text
// would otherwise end like end tags. So encoding the decoded text again gives
// the same stored text and bookmarks, whatever the text holds (a name that
// holds a line break or " *>", which no tag can carry, aside).
//
// When decoding, BookmarkTagSink writes each bookmark's tag into the text on
// its way out: in offset order (ties in file order), a bookmark whose offset
// lies past the end of the text at the end.
//
// When encoding, BookmarkTagSource takes the tags out of the text on its way
// to the records and keeps the bookmarks they set. Their offsets count the
// stored text: the text without its tags and, when the records are cleaned,
// after cleanup, so that a reader's "go to bookmark" lands where the tag
// stood. End tag names are looked for in the stored text too, as the reader
// shows it, all of them in one pass whatever their number, and only where a
// character of the Palm character set begins.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "charset/character_boundaries.h"
#include "codec/name_finder.h"
#include "format/bookmark.h"
#include "io/text_sink.h"
#include "io/text_source.h"

namespace palmdoc {

inline constexpr char inline_tag_open[] = "<* ";
inline constexpr char inline_tag_close[] = " *>";
inline constexpr char bookmark_tag_break[] = "<*>";
inline constexpr std::size_t bookmark_tag_name_limit = 255;

// "<* name *>"
std::string inline_tag(const std::string& name);

class BookmarkTagSink final : public TextSink {
 public:
  BookmarkTagSink(TextSink& next, const std::vector<Bookmark>& bookmarks);

  bool write(const struct iovec* pieces, int count) override;
  bool finish() override;

 private:
  TextSink& next_;
  std::vector<std::uint32_t> offsets_;  // ascending
  std::vector<std::string> tags_;       // the tag of each offset
  std::size_t next_tag_ = 0;
  std::uint64_t position_ = 0;          // text bytes passed on so far
  bool after_open_ = false;             // the last text byte passed on was '<'
  std::vector<struct iovec> out_;
  std::vector<std::uint8_t> tail_;      // the last bytes written
  std::uint64_t written_ = 0;           // bytes written, tags included

  std::size_t next_break(const std::uint8_t* bytes, std::size_t length, std::size_t from) const;
  bool pass_on();
};

class BookmarkTagSource final : public TextSource {
 public:
  // `strip`: the records are cleaned, so offsets count the cleaned text.
  // `text_path` names the text when there are too many records.
  // `record_size`: the text bytes of a text record, for counting records.
  // `palm_charset`: the character set of the stored text (empty: bytes as
  // they are).
  BookmarkTagSource(TextSource& inner, bool strip, std::string text_path, std::size_t record_size = 4096,
                    std::string_view palm_charset = {});

  // Finds the end tags, reading the end of the text before its front. A
  // text that cannot be read at an offset is first copied aside, but only
  // as far as the text records can hold it: a longer one fails with
  // too_large at once.
  ConversionResult open();

  // The text's length without its tags is known only at its end.
  bool sized() const override { return false; }
  std::uint64_t size() const override { return 0; }
  ConversionResult read_some(std::uint8_t* out, std::size_t length, std::size_t& got) override;

  // The bookmarks the tags set, in offset order (ties: inline tags in text
  // order, then end tags in their order), once the text is read to its end.
  std::vector<Bookmark> bookmarks() const;

 private:
  struct Mark {
    std::uint64_t position = 0;  // in the text without its tags
    std::uint32_t group = 0;     // 0 inline, 1 end tag
    std::uint32_t tag = 0;       // which end tag
    std::uint64_t sequence = 0;  // order within the group
    std::string name;            // an inline tag's; an end tag's is end_names_[tag]
  };
  struct Placed {
    std::uint32_t offset = 0;
    Mark mark;
  };

  ConversionResult find_end_tags();
  ConversionResult pull();
  void take(std::uint8_t c);
  void take_run(const std::uint8_t* bytes, std::size_t length);
  ConversionResult search_end_names(const std::uint8_t* stored, std::size_t length);
  bool over_record_limit() const;
  std::uint64_t processed_end() const { return ready_start_ + ready_.size(); }
  ConversionResult place_marks(std::uint64_t end, bool line_feed_follows, bool at_end);

  TextSource& inner_;
  bool strip_;
  std::string text_path_;
  std::size_t record_size_;
  OwnedFile spool_;              // the text copied aside, when it cannot be read at an offset
  std::uint64_t size_ = 0;       // of the text with its tags
  std::uint64_t body_end_ = 0;   // where the end tags begin
  std::uint64_t raw_read_ = 0;
  std::vector<std::string> end_names_;
  // The end tag names, all looked for at once in the stored text as it is
  // handed out, and the stored bytes searched so far.
  std::unique_ptr<NameFinder> finder_;
  std::uint64_t searched_ = 0;
  // Where characters begin in the stored text; for a multibyte set, whether
  // each of the last stored bytes began one (from the byte at began_start_
  // on, as far back as a name reaches).
  CharacterBoundaries boundaries_;
  std::vector<std::uint8_t> began_;
  std::uint64_t began_start_ = 0;
  // A CR handed out last is cleaned by the byte after it, so one byte of
  // the text is always held back until the text ends.
  std::size_t holdback_ = 1;
  std::vector<std::uint8_t> raw_;
  std::string partial_;          // a possible inline tag, held until it closes or cannot
  // The text without its tags, from ready_start_ on; up to delivered_ it has
  // been handed out already.
  std::vector<std::uint8_t> ready_;
  std::uint64_t ready_start_ = 0;
  std::uint64_t delivered_ = 0;
  bool finished_ = false;
  std::vector<Mark> pending_;    // marks not yet placed
  std::uint64_t inline_count_ = 0;
  std::uint64_t cleaned_ = 0;    // cleaned bytes handed out so far
  std::vector<std::uint8_t> scratch_;
  std::vector<Placed> placed_;
};

}  // namespace palmdoc
